// The conversation with one client; see session.h.
#include "tools/tdsserver/session.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

#include "tools/tdsserver/bytes.h"
#include "tools/tdsserver/charset.h"
#include "tools/tdsserver/date_time.h"
#include "tools/tdsserver/login.h"
#include "tools/tdsserver/procedures.h"
#include "tools/tdsserver/script.h"
#include "tools/tdsserver/tokens.h"

namespace tds {
namespace {

// Carries one client through login and then through batch after batch until the channel closes.
// Batch tokenizes the SQL and either lets a script entry answer it or compiles it into nodes,
// which are syntax-checked together and then walked by the recursive Run. Variables pass down by
// reference, while Flow carries BREAK, RETURN and stops back up. Statements answer through the
// shared reply_, from which NoteResult takes the error number and row count that WithSystemValues
// puts into later statements. Login has to come first, as it sets the protocol version used to
// encode messages and read batches.
bool IsCharacter(TypeFamily f) {
    return f == TypeFamily::Char || f == TypeFamily::NChar || f == TypeFamily::Large;
}

// Fifteen significant digits keep binary noise out of the text, so 0.1 prints as 0.1. Kinds other
// than integer and real give their stored bytes.
std::string TextOf(const Value& v) {
    if (v.kind == Value::Kind::Integer) return std::to_string(v.integer);
    if (v.kind == Value::Kind::Real) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", v.real);
        return buf;
    }
    return v.bytes;
}

// A value converted to a variable's declared type, or the conversion error
// SQL Server gives.
bool ConvertForVariable(const ColumnType& type, Value& v, Failure& failure) {
    // NULL fits every type and stays NULL. From here on v is changed on success, and failure is
    // filled in just where the result is false.
    if (v.IsNull()) return true;
    const TypeRow& row = TypeRowOf(type.type);
    const std::string name(row.name);
    if (IsCharacter(row.family)) {
        std::string text = TextOf(v);
        if (row.family != TypeFamily::Large && type.length > 0) {
            // Cut at the declared length in characters, never inside one.
            std::size_t chars = 0, at = 0;
            while (at < text.size() && chars < static_cast<std::size_t>(type.length)) {
                ++at;
                // UTF-8 continuation bytes have the form 10xxxxxx and belong to the character
                // before them. With a length of 2, the three bytes 6E C3 A9 count as two
                // characters and are all kept.
                while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
                    ++at;
                ++chars;
            }
            text.resize(at);
        }
        v = Value::OfText(std::move(text));
        return true;
    }
    if (row.family == TypeFamily::DateTime) {
        // A value that is not text passes unchanged; text is parsed and stored again in canonical
        // form, so that equal moments written differently become equal texts.
        if (v.kind != Value::Kind::Text) return true;
        auto dt = ParseDateTime(v.bytes);
        if (!dt) {
            failure = {241, 16,
                       "Conversion failed when converting date and/or time from character "
                       "string."};
            return false;
        }
        v = Value::OfText(CanonicalText(*dt));
        return true;
    }
    if (row.family == TypeFamily::Binary) return true;
    if (v.kind == Value::Kind::Text) {
        const std::string& t = v.bytes;
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old value would
        // look like an overflow here.
        errno = 0;
        if (row.family == TypeFamily::Integer) {
            const long long n = std::strtoll(t.c_str(), &end, 10);
            while (end && *end == ' ') ++end;
            // Trailing spaces are accepted and other leftovers are not: "12 " gives 12, while
            // "12a" stops at the a and fails with 245, as do an empty text and a number beyond 64
            // bits.
            if (t.empty() || !end || *end != '\0' || errno != 0) {
                failure = {245, 16,
                           "Conversion failed when converting the varchar value '" + t +
                               "' to data type " + name + "."};
                return false;
            }
            v = Value::OfInteger(n);
        } else {
            const double d = std::strtod(t.c_str(), &end);
            while (end && *end == ' ') ++end;
            if (t.empty() || !end || *end != '\0') {
                failure = {8114, 16, "Error converting data type varchar to " + name + "."};
                return false;
            }
            v = Value::OfReal(d);
        }
    }
    // The cast cuts toward zero: 2.9 becomes 2 and -2.9 becomes -2. Text was already turned into a
    // number above, so these two steps see numbers that came in as such.
    if (row.family == TypeFamily::Integer && v.kind == Value::Kind::Real)
        v = Value::OfInteger(static_cast<std::int64_t>(v.real));
    if (row.family == TypeFamily::Float && v.kind == Value::Kind::Integer)
        v = Value::OfReal(static_cast<double>(v.integer));
    return true;
}

}  // namespace

// The database and the script player get the same reply_, so whatever answers a batch writes into
// one stream in order.
Session::Session(int fd, const ServerConfig& config, std::uint16_t spid)
    : channel_(fd),
      config_(config),
      reply_(channel_),
      database_(config, spid, reply_),
      scriptPlayer_(channel_, reply_) {
    channel_.SetSpid(spid);
}

std::string_view Session::BatchText(std::string_view payload) const {
    // From TDS 7.2 on the text follows ALL_HEADERS, which opens with its length.
    if (!IsTds72Plus(reply_.Version())) return payload;
    // The length counts its own four bytes, so with 22 in front the text starts at byte 22. A
    // payload too short for its headers gives an empty text. The result is a view into payload and
    // must not outlive it.
    ByteReader r(payload);
    const std::uint32_t headers = r.U32();
    return r.Ok() && headers <= payload.size() ? payload.substr(headers) : std::string_view();
}

void Session::Run() {
    if (!Login()) return;
    std::uint8_t type = 0;
    std::string payload;
    while (!channel_.Closed() && channel_.ReadMessage(type, payload)) {
        // An attention read here arrived between batches and is acknowledged on its own; one that
        // comes in while a batch runs is acknowledged at the end of Batch.
        if (type == kAttention) {
            reply_.Done(kDoneAttention, 0, 0);
            reply_.Finish();
        } else if (type == kSqlBatch) {
            Batch(Ucs2ToUtf8(BatchText(payload)));
        } else {
            // Other message types are answered with an error and the connection stays open.
            reply_.Error(16, "Only SQL batches are supported by this server.", true);
            reply_.Finish();
        }
    }
}

// Handles an optional prelogin exchange and then the login message. False ends the session, either
// without an answer, when reading or parsing fails, or after RefuseLogin has sent the reason.
bool Session::Login() {
    std::uint8_t type = 0;
    std::string payload;
    if (!channel_.ReadMessage(type, payload)) return false;
    if (type == kPrelogin) {
        reply_.Buffer() = PreloginReply();
        if (!reply_.Finish() || !channel_.ReadMessage(type, payload)) return false;
    }
    auto req = type == kLogin7 ? ParseLogin7(payload) : std::nullopt;
    if (!req) return false;
    // Set before anything else is written, because refusals are encoded for the negotiated version
    // too.
    reply_.SetVersion(NegotiatedVersion(req->tdsVersion));
    // A login may leave the database out, or name master or the configured one in any case. The
    // result is used after the credentials are checked, so a wrong password is reported first.
    bool knownDb = req->database.empty() || Lower(req->database) == Lower(config_.dbName) ||
                   Lower(req->database) == "master";
    if (req->user != config_.user || req->password != config_.password)
        return RefuseLogin(18456, 14, "Login failed for user '" + req->user + "'.");
    if (!knownDb)
        return RefuseLogin(4060, 11,
                           "Cannot open database \"" + req->database +
                               "\" requested by the login. The login failed.");
    // Without a database path nothing is opened, and batches then depend on the script.
    if (!config_.dbPath.empty() && !database_.Open())
        return RefuseLogin(4060, 11, "Cannot open the server's database.");
    // A requested size outside 512 to 32767 falls back to 4096: 100 gives 4096, while 8192 is
    // taken as asked.
    int packetSize = req->packetSize >= 512 && req->packetSize <= 32767
                         ? static_cast<int>(req->packetSize)
                         : 4096;
    std::string& out = reply_.Buffer();
    const TdsVersion version = reply_.Version();
    PutEnvChange(out, 1, config_.dbName, "master");
    PutMessage(out, version, false, 5701, 2, 0,
               "Changed database context to '" + config_.dbName + "'.");
    PutEnvChange(out, 2, "us_english", "");
    PutMessage(out, version, false, 5703, 1, 0, "Changed language setting to us_english.");
    PutCollationChange(out);
    PutEnvChange(out, 4, std::to_string(packetSize), std::to_string(channel_.PacketSize()));
    PutLoginAck(out, version);
    reply_.Done(kDoneFinal, 0, 0);
    bool ok = reply_.Finish();
    // Changed after the reply has gone out, since the client learns of the new size from this very
    // reply and reads it at the old one.
    channel_.SetPacketSize(packetSize);
    return ok;
}

// Returns false in every case so that Login can end with it in one statement.
bool Session::RefuseLogin(std::int32_t number, std::uint8_t severity, const std::string& text) {
    reply_.Error(number, text, true, severity);
    reply_.Finish();
    return false;
}

void Session::Batch(const std::string& sql) {
    if (config_.verbose) std::fprintf(stderr, "batch: %s\n", sql.c_str());
    std::vector<Token> tokens;
    std::string lexError;
    if (!Tokenize(sql, tokens, lexError)) {
        reply_.Error(105, lexError, true, 15);
    } else {
        std::vector<Statement> statements = SplitBatch(tokens);
        // A batch of SET and USE alone is not offered to the script, so a broad pattern cannot
        // swallow options that the session has to record. With no statements at all native stays
        // true as well, and the batch gets a plain DONE.
        bool native = true;
        for (const auto& s : statements)
            native = native && (s.kind == Statement::Kind::Set || s.kind == Statement::Kind::Use);
        const ScriptEntry* entry = nullptr;
        if (!native && config_.script) entry = config_.script->Match(sql);
        std::vector<Node> nodes;
        CompileError compileError;
        // The script comes first, and the database sees the batch when no entry matched. Without
        // an open database, native batches still compile and run, as the session answers SET and
        // USE itself.
        if (entry) {
            scriptPlayer_.Play(*entry, options_.textSize);
        } else if (statements.empty()) {
            reply_.Done(kDoneFinal, 0, 0);
        } else if (!native && !database_.IsOpen()) {
            reply_.Error(50000, "No script entry answers this batch.", true);
        } else if (!CompileBatch(tokens, nodes, compileError)) {
            reply_.Error(compileError.number, compileError.text, true, compileError.severity);
        } else {
            // The whole batch is compiled before any of it runs.
            Failure failure;
            bool refused = false;
            // Every node is checked before the first one runs, so a syntax error in the last
            // statement keeps the earlier ones from taking effect.
            for (const Node& n : nodes) {
                if (database_.IsOpen() && SyntaxError(n, failure)) {
                    reply_.Error(failure.number, failure.text, true, failure.severity);
                    refused = true;
                    break;
                }
            }
            // Variables live for one batch: the map starts empty here and is gone at its end.
            Variables vars;
            for (std::size_t i = 0; i < nodes.size() && !refused; ++i) {
                // Any flow but Next ends the batch here, so a RETURN at the top level skips the
                // remaining nodes.
                if (Run(nodes[i], vars) != Flow::Next) break;
            }
            // A batch can run without writing an answer, for instance one that just declares
            // variables, and the client still waits for a DONE.
            if (!reply_.Answered()) reply_.Done(kDoneFinal, 0, 0);
        }
    }
    // Runs on every path, also after the client has gone, which is why it stands before the check
    // for a closed channel.
    database_.EndBatch();
    if (channel_.Closed()) return;
    // The acknowledgement follows whatever the batch had already written. The mark is then
    // cleared, or it would stop the next batch too.
    if (channel_.AttentionSeen()) {
        reply_.Done(kDoneAttention, 0, 0);
        channel_.ClearAttention();
    }
    reply_.Finish();
}

// Checks a node and everything below it without running it; true means that failure holds the
// first error found. The session carries out SET and USE itself, so the database is not asked
// about them.
bool Session::SyntaxError(const Node& n, Failure& failure) {
    switch (n.kind) {
        case Node::Kind::Statement:
            if (n.statement.kind == Statement::Kind::Set ||
                n.statement.kind == Statement::Kind::Use)
                return false;
            [[fallthrough]];
        case Node::Kind::Assign:
        case Node::Kind::SelectAssign:
        case Node::Kind::SelectInto:
        case Node::Kind::Print:
            if (database_.SyntaxError(n.statement, options_, failure)) return true;
            break;
        case Node::Kind::If:
        case Node::Kind::While:
            if (database_.SyntaxError(n.statement, options_, failure)) return true;
            break;
        case Node::Kind::CreateProcedure: {
            // A procedure is checked as a batch of its own when it is created.
            std::set<std::string> declared;
            // The parameters count as declared, or the body's uses of them would be taken for
            // unknown variables.
            for (const auto& p : n.procedure->parameters) declared.insert(p.name);
            std::vector<Node> body;
            CompileError ignored;
            // A compile error is not reported at this point: Execute compiles the body again on
            // each call and refuses the call with that error.
            CompileBatch(n.procedure->body, body, ignored, declared);
            for (const Node& child : body) {
                if (SyntaxError(child, failure)) return true;
            }
            break;
        }
        default:
            break;
    }
    // Reaches the statements inside blocks, branches and loops, whether or not they would run.
    for (const Node& child : n.children) {
        if (SyntaxError(child, failure)) return true;
    }
    return false;
}

// failed means that the statement went wrong, while stopped means that the whole batch must end.
// Callers unpack the result by position as row, rows, failed, stopped, so the order of its members
// matters.
Session::Evaluation Session::Evaluate(const Statement& s, const Variables& vars) {
    Evaluation e;
    e.stopped = database_.Evaluate(s, options_, vars, e.row, e.rows, e.failed) == Outcome::Stop;
    return e;
}

// Replaces the system variables by number tokens in a copy: after error 245, "@@ERROR <> 0"
// becomes "245 <> 0". The node keeps its variables, so a WHILE condition gets fresh values on
// every pass. Other variables stay in place and are bound from vars.
Statement Session::WithSystemValues(const Statement& s) const {
    Statement out = s;
    for (Token& t : out.tokens) {
        if (t.kind != Token::Kind::Variable) continue;
        const std::string name = Upper(t.text);
        long long value = 0;
        if (name == "@@ROWCOUNT")
            value = rowCount_;
        else if (name == "@@ERROR")
            value = lastError_;
        else if (name == "@@TRANCOUNT")
            value = database_.TranCount();
        else
            continue;
        t = Token{Token::Kind::Number, std::to_string(value), {}, t.spaceBefore};
    }
    return out;
}

// Moves the outcome of the statement just run from reply_ into the values behind @@ERROR and
// @@ROWCOUNT; a failed statement counts as 0 rows. The error is cleared in reply_ so that it is
// not taken for the next statement's.
void Session::NoteResult() {
    lastError_ = reply_.LastError();
    rowCount_ = lastError_ ? 0 : reply_.LastRows();
    reply_.ClearLastError();
}

// Runs one node and tells the caller how to go on: Next continues, Break and Continue travel up to
// the nearest WHILE, Return ends the procedure or batch, and Stop ends everything. An SQL error
// normally gives Next, so the statements after it still run.
Session::Flow Session::Run(const Node& n, Variables& vars) {
    auto flowOf = [](Outcome o) { return o == Outcome::Stop ? Flow::Stop : Flow::Next; };
    switch (n.kind) {
        case Node::Kind::Statement: {
            const auto& t = n.statement.tokens;
            if (t.size() >= 2 && (t[0].IsWord("EXEC") || t[0].IsWord("EXECUTE")) &&
                IsNamePart(t[1])) {
                // The procedure's name is the last part of a dotted name.
                std::size_t nameAt = 1;
                while (nameAt + 2 < t.size() && t[nameAt + 1].IsOp(".") &&
                       IsNamePart(t[nameAt + 2]))
                    nameAt += 2;
                if (auto procedure = ProcedureStore::Instance().Find(t[nameAt].text)) {
                    Statement call = n.statement;
                    // Cuts the qualifiers so that the name is token 1 and the arguments start at
                    // token 2, as Execute expects. In "EXEC dbo.GetItem 5" nameAt is 3, and
                    // erasing tokens 1 and 2 leaves "EXEC GetItem 5".
                    call.tokens.erase(call.tokens.begin() + 1,
                                      call.tokens.begin() + static_cast<std::ptrdiff_t>(nameAt));
                    return Execute(*procedure, WithSystemValues(call), vars);
                }
            }
            // An EXEC of a name that the store does not know also ends up here and is left to the
            // database.
            const Outcome o = RunStatement(WithSystemValues(n.statement), false, &vars);
            NoteResult();
            return flowOf(o);
        }
        case Node::Kind::Block:
            for (const Node& child : n.children) {
                const Flow f = Run(child, vars);
                // The flow goes up unchanged, so a BREAK within a block leaves the loop around it.
                if (f != Flow::Next) return f;
            }
            return Flow::Next;
        case Node::Kind::If:
        case Node::Kind::While:
            // IF and WHILE share this loop; IF leaves it after one pass at the latest.
            for (;;) {
                const auto [row, rows, failed, stopped] =
                    Evaluate(WithSystemValues(n.statement), vars);
                // Tested on each pass, so the client can end a loop that would otherwise run
                // forever.
                if (stopped || channel_.AttentionSeen()) return Flow::Stop;
                if (failed) return Flow::Next;
                // The condition arrives as a value in the first column, and just the integer 1
                // holds. NULL, 0 or no row takes the ELSE branch of an IF, if it has one, and ends
                // a WHILE.
                const bool holds =
                    !row.empty() && row[0].kind == Value::Kind::Integer && row[0].integer == 1;
                const Node* branch = holds ? &n.children[0]
                                     : n.children.size() > 1 && n.kind == Node::Kind::If
                                         ? &n.children[1]
                                         : nullptr;
                if (!branch) return Flow::Next;
                const Flow f = Run(*branch, vars);
                // An IF passes on whatever its branch gave, including a BREAK meant for a WHILE
                // further out. For a WHILE, Next and Continue both fall through to the next test
                // of the condition.
                if (n.kind == Node::Kind::If) return f;
                if (f == Flow::Break) return Flow::Next;
                if (f == Flow::Stop || f == Flow::Return) return f;
                if (reply_.StopRequested()) return Flow::Stop;
            }
        case Node::Kind::Break:
            return Flow::Break;
        case Node::Kind::Continue:
            return Flow::Continue;
        case Node::Kind::Return:
            return Flow::Return;
        case Node::Kind::Declare:
            // The declared type is kept beside the value, as later assignments convert to it.
            vars[n.variable] = Variable{n.type, Value::Null()};
            return Flow::Next;
        case Node::Kind::Assign:
        case Node::Kind::SelectAssign: {
            // Both forms read the old variables while they are evaluated and store afterwards, so
            // SELECT @a = @b, @b = @a swaps the two.
            auto [row, rows, failed, stopped] = Evaluate(WithSystemValues(n.statement), vars);
            if (stopped) return Flow::Stop;
            if (failed) {
                NoteResult();
                return Flow::Next;
            }
            const std::vector<std::string> single{n.variable};
            const auto& targets = n.kind == Node::Kind::Assign ? single : n.targets;
            // SET takes NULL when the expression gives no row; SELECT keeps
            // the old values.
            if (n.kind == Node::Kind::Assign && rows == 0) row.assign(1, Value::Null());
            if (rows > 0 || n.kind == Node::Kind::Assign) {
                for (std::size_t i = 0; i < targets.size() && i < row.size(); ++i) {
                    Variable& v = vars[targets[i]];
                    Failure failure;
                    // A failed conversion ends the assignment at this target; targets before it
                    // keep their new values.
                    if (!ConvertForVariable(v.type, row[i], failure)) {
                        reply_.Error(failure.number, failure.text, false, failure.severity);
                        NoteResult();
                        return flowOf(reply_.Proceed());
                    }
                    v.value = std::move(row[i]);
                }
            }
            if (n.kind == Node::Kind::SelectAssign) reply_.Done(kDoneCount, 0xC1, rows);
            // Set directly instead of through NoteResult, because SET counts as one row though it
            // writes no DONE with a count.
            lastError_ = 0;
            rowCount_ = n.kind == Node::Kind::Assign ? 1 : rows;
            reply_.ClearLastError();
            return flowOf(reply_.Proceed());
        }
        case Node::Kind::SelectInto: {
            const Outcome o =
                database_.SelectInto(n.target, WithSystemValues(n.statement), options_, vars);
            NoteResult();
            return flowOf(o);
        }
        case Node::Kind::WaitFor:
            // Sends what is ready first (a waiting DONE with its "more" bit, as
            // the batch goes on); an attention ends the wait.
            reply_.Buffer();
            if (!reply_.SendPending() || !channel_.WaitWatching(n.delayMs)) return Flow::Stop;
            return Flow::Next;
        case Node::Kind::Print: {
            auto [row, rows, failed, stopped] = Evaluate(WithSystemValues(n.statement), vars);
            if (stopped) return Flow::Stop;
            // A failed expression, or one without a row, prints nothing; NoteResult then records
            // the error, if there was one.
            if (!failed && !row.empty())
                PutMessage(reply_.Buffer(), reply_.Version(), false, 0, 1, 0, TextOf(row[0]));
            NoteResult();
            return flowOf(reply_.Proceed());
        }
        case Node::Kind::CreateProcedure:
            if (!ProcedureStore::Instance().Add(n.procedure))
                reply_.Error(
                    2714,
                    "There is already an object named '" + n.procedure->name + "' in the database.",
                    false);
            else
                reply_.Done(kDoneFinal, 0, 0);
            NoteResult();
            return flowOf(reply_.Proceed());
        case Node::Kind::DropProcedure:
            if (!ProcedureStore::Instance().Remove(n.text))
                reply_.Error(3701,
                             "Cannot drop the procedure '" + n.text +
                                 "', because it does not exist or you do not have permission.",
                             false, 11);
            else
                reply_.Done(kDoneFinal, 0, 0);
            NoteResult();
            return flowOf(reply_.Proceed());
        case Node::Kind::BeginTran:
            return flowOf(database_.BeginTransaction());
        case Node::Kind::Commit:
            return flowOf(database_.CommitTransaction());
        case Node::Kind::Rollback:
            return flowOf(database_.RollbackTransaction());
        case Node::Kind::Refuse:
            // The compiler left an error in place of this statement. It is sent when control gets
            // here, and the batch goes on after it.
            reply_.Error(n.error, n.text, false, 16);
            NoteResult();
            return flowOf(reply_.Proceed());
    }
    return Flow::Next;
}

// Calls a stored procedure: matches arguments to parameters, evaluates them in the caller's
// variables, and runs the body with variables of its own. A refused call sends an error and gives
// Next, so the caller's batch continues.
Session::Flow Session::Execute(const Procedure& procedure, const Statement& call, Variables& vars) {
    auto refuse = [this](std::int32_t number, const std::string& text) {
        reply_.Error(number, text, false, 16);
        NoteResult();
        return reply_.Proceed() == Outcome::Stop ? Flow::Stop : Flow::Next;
    };
    // nesting_ counts the calls already running, so 32 levels can run and the 33rd is refused.
    // This also ends a procedure that calls itself without limit.
    if (nesting_ >= 32)
        return refuse(217,
                      "Maximum stored procedure, function, trigger, or view nesting level "
                      "exceeded (limit 32).");
    // The arguments after the name: "value" or "@parameter = value", split
    // at commas outside parentheses.
    const auto& t = call.tokens;
    std::vector<std::pair<std::size_t, std::size_t>> arguments;
    std::size_t start = 2;
    int depth = 0;
    // Runs one step past the last token so that the end closes the final argument like a comma.
    // "EXEC p 1, @b = f(2,3)" has 12 tokens and gives the ranges [2,3) and [4,12); the comma
    // inside the parentheses does not split.
    for (std::size_t i = 2; i <= t.size(); ++i) {
        if (i < t.size() && t[i].IsOp("(")) ++depth;
        if (i < t.size() && t[i].IsOp(")")) --depth;
        if (i < t.size() && !(depth == 0 && t[i].IsOp(","))) continue;
        if (i > start) arguments.emplace_back(start, i);
        start = i + 1;
    }
    if (arguments.size() > procedure.parameters.size())
        return refuse(
            8144, "Procedure or function " + procedure.name + " has too many arguments specified.");
    // One slot per parameter, empty when no argument was given for it. The check above keeps a
    // positional index within this vector.
    std::vector<std::vector<Token>> given(procedure.parameters.size());
    for (std::size_t a = 0; a < arguments.size(); ++a) {
        auto [b, e] = arguments[a];
        std::size_t index = a;
        if (e - b >= 3 && t[b].kind == Token::Kind::Variable && t[b + 1].IsOp("=")) {
            // The parameter count serves as "not found". The argument's name is lowered before the
            // comparison, so parameter names have to be stored in lower case.
            index = procedure.parameters.size();
            for (std::size_t p = 0; p < procedure.parameters.size(); ++p)
                if (procedure.parameters[p].name == Lower(t[b].text)) index = p;
            if (index == procedure.parameters.size())
                return refuse(
                    8145, t[b].text + " is not a parameter for procedure " + procedure.name + ".");
            b += 2;
        }
        // OUTPUT or OUT is not part of the value and would break the SELECT built from it below.
        if (e > b && (t[e - 1].IsWord("OUTPUT") || t[e - 1].IsWord("OUT"))) --e;
        given[index].assign(t.begin() + static_cast<std::ptrdiff_t>(b),
                            t.begin() + static_cast<std::ptrdiff_t>(e));
    }
    // Each value is worked out by the database, as a bound SELECT, in the
    // caller's variables.
    Variables locals;
    for (std::size_t p = 0; p < procedure.parameters.size(); ++p) {
        const Procedure::Parameter& parameter = procedure.parameters[p];
        // A missing argument takes the default; a parameter with neither is refused with error
        // 201.
        const std::vector<Token>& value = given[p].empty() ? parameter.defaultValue : given[p];
        if (value.empty())
            return refuse(201, "Procedure or function '" + procedure.name +
                                   "' expects parameter '" + parameter.name +
                                   "', which was not supplied.");
        Statement select{Statement::Kind::Select, {Token{Token::Kind::Word, "SELECT", {}, false}}};
        for (const Token& token : value) {
            // Variable names are lowered to match the keys in vars, except those that begin with
            // @@.
            Token copy = token;
            if (copy.kind == Token::Kind::Variable && copy.text.rfind("@@", 0) != 0)
                copy.text = Lower(copy.text);
            select.tokens.push_back(std::move(copy));
        }
        // Keeps the first token of the value apart from SELECT when the tokens are joined into
        // text, as in SELECT 5.
        select.tokens[1].spaceBefore = true;
        auto [row, rows, failed, stopped] = Evaluate(select, vars);
        if (stopped) return Flow::Stop;
        if (failed || row.empty()) {
            NoteResult();
            return Flow::Next;
        }
        Failure failure;
        if (!ConvertForVariable(parameter.type, row[0], failure))
            return refuse(failure.number, failure.text);
        // Kept apart from vars, so the body sees its parameters and its own declarations but none
        // of the caller's variables.
        locals[parameter.name] = Variable{parameter.type, std::move(row[0])};
    }
    std::set<std::string> declared;
    for (const auto& parameter : procedure.parameters) declared.insert(parameter.name);
    std::vector<Node> body;
    CompileError compileError;
    if (!CompileBatch(procedure.body, body, compileError, declared))
        return refuse(compileError.number, compileError.text);
    // The level goes up for the body alone, and each way out of the loop below passes the matching
    // decrement.
    ++nesting_;
    reply_.EnterProcedure();
    Flow flow = Flow::Next;
    for (const Node& node : body) {
        flow = Run(node, locals);
        if (flow != Flow::Next) break;
    }
    --nesting_;
    // After a stop nothing more is written for the procedure. RETURN, by contrast, ends the body
    // alone: the reply is closed as usual and the caller goes on with Next.
    if (flow == Flow::Stop) return flow;
    reply_.LeaveProcedure(0, false);
    return reply_.Proceed() == Outcome::Stop ? Flow::Stop : Flow::Next;
}

// SET and USE change or report the state of the session and are answered here; the rest goes to
// the database with the current options and variables.
Outcome Session::RunStatement(const Statement& s, bool last, const Variables* vars) {
    switch (s.kind) {
        case Statement::Kind::Set:
            return SetOption(s, last);
        case Statement::Kind::Use:
            return UseDatabase(s, last);
        default:
            return database_.Answer(s, last, options_, vars);
    }
}

// Records the options that affect later answers. Other SET statements are accepted with a plain
// DONE and change nothing, so clients that send their usual settings on connecting do not fail.
Outcome Session::SetOption(const Statement& s, bool last) {
    const auto& t = s.tokens;
    if (t.size() >= 3 && t[1].IsWord("TEXTSIZE") && t[2].kind == Token::Kind::Number) {
        long long n = std::atoll(t[2].text.c_str());
        // Zero or less selects the default: SET TEXTSIZE 0 gives 4096.
        options_.textSize = n <= 0 ? 4096 : n;
    } else if (t.size() >= 3 && t[1].IsWord("FMTONLY")) {
        options_.formatOnly = t[2].IsWord("ON");
    } else if (t.size() >= 3 && t[1].IsWord("QUOTED_IDENTIFIER")) {
        options_.quotedIdentifier = t[2].IsWord("ON");
    } else if (t.size() >= 3 && t[1].IsWord("NOCOUNT")) {
        options_.noCount = t[2].IsWord("ON");
        // reply_ is told as well as options_, so both have to change together.
        reply_.SetNoCount(options_.noCount);
    }
    reply_.Done(Reply::More(last), 0, 0);
    return reply_.Proceed();
}

// Accepts the configured name and master, in any case, and reports the configured database for
// both, so nothing is really switched. Any other name gives error 911 and leaves the session as it
// was.
Outcome Session::UseDatabase(const Statement& s, bool last) {
    std::string name = s.tokens.size() >= 2 ? s.tokens[1].text : "";
    if (Lower(name) != Lower(config_.dbName) && Lower(name) != "master") {
        reply_.Error(
            911,
            "Database '" + name + "' does not exist. Make sure that the name is entered correctly.",
            last);
        return reply_.Proceed();
    }
    PutEnvChange(reply_.Buffer(), 1, config_.dbName, config_.dbName);
    PutMessage(reply_.Buffer(), reply_.Version(), false, 5701, 1, 0,
               "Changed database context to '" + config_.dbName + "'.");
    reply_.Done(Reply::More(last), 0, 0);
    return reply_.Proceed();
}

}  // namespace tds
