// The conversation with one client; see session.h.
#include "session.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <vector>

#include "bytes.h"
#include "charset.h"
#include "datetime.h"
#include "login.h"
#include "procedures.h"
#include "script.h"
#include "tokens.h"

namespace tds {
namespace {

bool isCharacter(TypeFamily f) {
    return f == TypeFamily::Char || f == TypeFamily::NChar || f == TypeFamily::Large;
}

std::string textOf(const Value& v) {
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
bool convertForVariable(const ColumnType& type, Value& v, Failure& failure) {
    if (v.isNull()) return true;
    const TypeRow& row = typeRow(type.type);
    const std::string name(row.name);
    if (isCharacter(row.family)) {
        std::string text = textOf(v);
        if (row.family != TypeFamily::Large && type.length > 0) {
            // Cut at the declared length in characters, never inside one.
            size_t chars = 0, at = 0;
            while (at < text.size() && chars < static_cast<size_t>(type.length)) {
                ++at;
                while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
                    ++at;
                ++chars;
            }
            text.resize(at);
        }
        v = Value::ofText(std::move(text));
        return true;
    }
    if (row.family == TypeFamily::DateTime) {
        if (v.kind != Value::Kind::Text) return true;
        auto dt = parseDateTime(v.bytes);
        if (!dt) {
            failure = {241, 16,
                       "Conversion failed when converting date and/or time from character "
                       "string."};
            return false;
        }
        v = Value::ofText(canonicalText(*dt));
        return true;
    }
    if (row.family == TypeFamily::Binary) return true;
    if (v.kind == Value::Kind::Text) {
        const std::string& t = v.bytes;
        char* end = nullptr;
        errno = 0;
        if (row.family == TypeFamily::Integer) {
            const long long n = std::strtoll(t.c_str(), &end, 10);
            while (end && *end == ' ') ++end;
            if (t.empty() || !end || *end != '\0' || errno != 0) {
                failure = {245, 16,
                           "Conversion failed when converting the varchar value '" + t +
                               "' to data type " + name + "."};
                return false;
            }
            v = Value::ofInteger(n);
        } else {
            const double d = std::strtod(t.c_str(), &end);
            while (end && *end == ' ') ++end;
            if (t.empty() || !end || *end != '\0') {
                failure = {8114, 16, "Error converting data type varchar to " + name + "."};
                return false;
            }
            v = Value::ofReal(d);
        }
    }
    if (row.family == TypeFamily::Integer && v.kind == Value::Kind::Real)
        v = Value::ofInteger(static_cast<int64_t>(v.real));
    if (row.family == TypeFamily::Float && v.kind == Value::Kind::Integer)
        v = Value::ofReal(static_cast<double>(v.integer));
    return true;
}

}  // namespace

Session::Session(int fd, const ServerConfig& config, uint16_t spid)
    : channel_(fd),
      config_(config),
      spid_(spid),
      reply_(channel_),
      database_(config, spid, reply_),
      scriptPlayer_(channel_, reply_) {
    channel_.setSpid(spid);
}

std::string_view Session::batchText(std::string_view payload) const {
    // From TDS 7.2 on the text follows ALL_HEADERS, which opens with its length.
    if (!isTds72Plus(reply_.version())) return payload;
    ByteReader r(payload);
    const uint32_t headers = r.u32();
    return r.ok() && headers <= payload.size() ? payload.substr(headers) : std::string_view();
}

void Session::run() {
    if (!login()) return;
    uint8_t type = 0;
    std::string payload;
    while (!channel_.closed() && channel_.readMessage(type, payload)) {
        if (type == kAttention) {
            reply_.done(kDoneAttention, 0, 0);
            reply_.finish();
        } else if (type == kSqlBatch) {
            batch(ucs2ToUtf8(batchText(payload)));
        } else {
            reply_.error(16, "Only SQL batches are supported by this server.", true);
            reply_.finish();
        }
    }
}

bool Session::login() {
    uint8_t type = 0;
    std::string payload;
    if (!channel_.readMessage(type, payload)) return false;
    if (type == kPrelogin) {
        reply_.buffer() = preloginReply();
        if (!reply_.finish() || !channel_.readMessage(type, payload)) return false;
    }
    auto req = type == kLogin7 ? parseLogin7(payload) : std::nullopt;
    if (!req) return false;
    reply_.setVersion(negotiatedVersion(req->tdsVersion));
    bool knownDb = req->database.empty() || lower(req->database) == lower(config_.dbName) ||
                   lower(req->database) == "master";
    if (req->user != config_.user || req->password != config_.password)
        return refuseLogin(18456, 14, "Login failed for user '" + req->user + "'.");
    if (!knownDb)
        return refuseLogin(4060, 11,
                           "Cannot open database \"" + req->database +
                               "\" requested by the login. The login failed.");
    if (!config_.dbPath.empty() && !database_.open())
        return refuseLogin(4060, 11, "Cannot open the server's database.");
    int packetSize = req->packetSize >= 512 && req->packetSize <= 32767
                         ? static_cast<int>(req->packetSize)
                         : 4096;
    std::string& out = reply_.buffer();
    const TdsVersion version = reply_.version();
    putEnvChange(out, 1, config_.dbName, "master");
    putMessage(out, version, false, 5701, 2, 0,
               "Changed database context to '" + config_.dbName + "'.");
    putEnvChange(out, 2, "us_english", "");
    putMessage(out, version, false, 5703, 1, 0, "Changed language setting to us_english.");
    putCollationChange(out);
    putEnvChange(out, 4, std::to_string(packetSize), std::to_string(channel_.packetSize()));
    putLoginAck(out, version);
    reply_.done(kDoneFinal, 0, 0);
    bool ok = reply_.finish();
    channel_.setPacketSize(packetSize);
    return ok;
}

bool Session::refuseLogin(int32_t number, uint8_t severity, const std::string& text) {
    reply_.error(number, text, true, severity);
    reply_.finish();
    return false;
}

void Session::batch(const std::string& sql) {
    if (config_.verbose) std::fprintf(stderr, "batch: %s\n", sql.c_str());
    std::vector<Token> tokens;
    std::string lexError;
    if (!tokenize(sql, tokens, lexError)) {
        reply_.error(105, lexError, true, 15);
    } else {
        std::vector<Statement> statements = splitBatch(tokens);
        bool native = true;
        for (const auto& s : statements)
            native = native && (s.kind == Statement::Kind::Set || s.kind == Statement::Kind::Use);
        const ScriptEntry* entry = nullptr;
        if (!native && config_.script) entry = config_.script->match(sql);
        std::vector<Node> nodes;
        CompileError compileError;
        if (entry) {
            scriptPlayer_.play(*entry, options_.textSize);
        } else if (statements.empty()) {
            reply_.done(kDoneFinal, 0, 0);
        } else if (!native && !database_.isOpen()) {
            reply_.error(50000, "No script entry answers this batch.", true);
        } else if (!compileBatch(tokens, nodes, compileError)) {
            reply_.error(compileError.number, compileError.text, true, compileError.severity);
        } else {
            // The whole batch is compiled before any of it runs.
            Failure failure;
            bool refused = false;
            for (const Node& n : nodes) {
                if (database_.isOpen() && syntaxError(n, failure)) {
                    reply_.error(failure.number, failure.text, true, failure.severity);
                    refused = true;
                    break;
                }
            }
            Variables vars;
            for (size_t i = 0; i < nodes.size() && !refused; ++i) {
                if (run(nodes[i], vars) != Flow::Next) break;
            }
            if (!reply_.answered()) reply_.done(kDoneFinal, 0, 0);
        }
    }
    database_.endBatch();
    if (channel_.closed()) return;
    if (channel_.attentionSeen()) {
        reply_.done(kDoneAttention, 0, 0);
        channel_.clearAttention();
    }
    reply_.finish();
}

bool Session::syntaxError(const Node& n, Failure& failure) {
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
            if (database_.syntaxError(n.statement, options_, failure)) return true;
            break;
        case Node::Kind::If:
        case Node::Kind::While:
            if (database_.syntaxError(n.statement, options_, failure)) return true;
            break;
        case Node::Kind::CreateProcedure: {
            // A procedure is checked as a batch of its own when it is created.
            std::set<std::string> declared;
            for (const auto& p : n.procedure->parameters) declared.insert(p.name);
            std::vector<Node> body;
            CompileError ignored;
            compileBatch(n.procedure->body, body, ignored, declared);
            for (const Node& child : body) {
                if (syntaxError(child, failure)) return true;
            }
            break;
        }
        default:
            break;
    }
    for (const Node& child : n.children) {
        if (syntaxError(child, failure)) return true;
    }
    return false;
}

Statement Session::withSystemValues(const Statement& s) const {
    Statement out = s;
    for (Token& t : out.tokens) {
        if (t.kind != Token::Kind::Variable) continue;
        const std::string name = upper(t.text);
        long long value = 0;
        if (name == "@@ROWCOUNT")
            value = rowCount_;
        else if (name == "@@ERROR")
            value = lastError_;
        else if (name == "@@TRANCOUNT")
            value = database_.tranCount();
        else
            continue;
        t = Token{Token::Kind::Number, std::to_string(value), {}, t.spaceBefore};
    }
    return out;
}

void Session::noteResult() {
    lastError_ = reply_.lastError();
    rowCount_ = lastError_ ? 0 : reply_.lastRows();
    reply_.clearLastError();
}

Session::Flow Session::run(const Node& n, Variables& vars) {
    auto flowOf = [](Outcome o) { return o == Outcome::Stop ? Flow::Stop : Flow::Next; };
    switch (n.kind) {
        case Node::Kind::Statement: {
            const auto& t = n.statement.tokens;
            if (t.size() >= 2 && (t[0].isWord("EXEC") || t[0].isWord("EXECUTE")) &&
                isNamePart(t[1])) {
                // The procedure's name is the last part of a dotted name.
                size_t nameAt = 1;
                while (nameAt + 2 < t.size() && t[nameAt + 1].isOp(".") &&
                       isNamePart(t[nameAt + 2]))
                    nameAt += 2;
                if (auto procedure = ProcedureStore::instance().find(t[nameAt].text)) {
                    Statement call = n.statement;
                    call.tokens.erase(call.tokens.begin() + 1,
                                      call.tokens.begin() + static_cast<std::ptrdiff_t>(nameAt));
                    return execute(*procedure, withSystemValues(call), vars);
                }
            }
            const Outcome o = statement(withSystemValues(n.statement), false, &vars);
            noteResult();
            return flowOf(o);
        }
        case Node::Kind::Block:
            for (const Node& child : n.children) {
                const Flow f = run(child, vars);
                if (f != Flow::Next) return f;
            }
            return Flow::Next;
        case Node::Kind::If:
        case Node::Kind::While:
            for (;;) {
                std::vector<Value> row;
                uint32_t rows = 0;
                bool failed = false;
                if (database_.evaluate(withSystemValues(n.statement), options_, vars, row, rows,
                                       failed) == Outcome::Stop ||
                    channel_.attentionSeen())
                    return Flow::Stop;
                if (failed) return Flow::Next;
                const bool holds =
                    !row.empty() && row[0].kind == Value::Kind::Integer && row[0].integer == 1;
                const Node* branch = holds ? &n.children[0]
                                     : n.children.size() > 1 && n.kind == Node::Kind::If
                                         ? &n.children[1]
                                         : nullptr;
                if (!branch) return Flow::Next;
                const Flow f = run(*branch, vars);
                if (n.kind == Node::Kind::If) return f;
                if (f == Flow::Break) return Flow::Next;
                if (f == Flow::Stop || f == Flow::Return) return f;
                if (reply_.stopRequested()) return Flow::Stop;
            }
        case Node::Kind::Break:
            return Flow::Break;
        case Node::Kind::Continue:
            return Flow::Continue;
        case Node::Kind::Return:
            return Flow::Return;
        case Node::Kind::Declare:
            vars[n.variable] = Variable{n.type, Value::null()};
            return Flow::Next;
        case Node::Kind::Assign:
        case Node::Kind::SelectAssign: {
            std::vector<Value> row;
            uint32_t rows = 0;
            bool failed = false;
            if (database_.evaluate(withSystemValues(n.statement), options_, vars, row, rows,
                                   failed) == Outcome::Stop)
                return Flow::Stop;
            if (failed) {
                noteResult();
                return Flow::Next;
            }
            const std::vector<std::string> single{n.variable};
            const auto& targets = n.kind == Node::Kind::Assign ? single : n.targets;
            // SET takes NULL when the expression gives no row; SELECT keeps
            // the old values.
            if (n.kind == Node::Kind::Assign && rows == 0) row.assign(1, Value::null());
            if (rows > 0 || n.kind == Node::Kind::Assign) {
                for (size_t i = 0; i < targets.size() && i < row.size(); ++i) {
                    Variable& v = vars[targets[i]];
                    Failure failure;
                    if (!convertForVariable(v.type, row[i], failure)) {
                        reply_.error(failure.number, failure.text, false, failure.severity);
                        noteResult();
                        return flowOf(reply_.proceed());
                    }
                    v.value = std::move(row[i]);
                }
            }
            if (n.kind == Node::Kind::SelectAssign) reply_.done(kDoneCount, 0xC1, rows);
            lastError_ = 0;
            rowCount_ = n.kind == Node::Kind::Assign ? 1 : rows;
            reply_.clearLastError();
            return flowOf(reply_.proceed());
        }
        case Node::Kind::SelectInto: {
            const Outcome o =
                database_.selectInto(n.target, withSystemValues(n.statement), options_, vars);
            noteResult();
            return flowOf(o);
        }
        case Node::Kind::WaitFor:
            // Sends what is ready first (a waiting DONE with its "more" bit, as
            // the batch goes on); an attention ends the wait.
            reply_.buffer();
            if (!reply_.sendPending() || !channel_.waitWatching(n.delayMs)) return Flow::Stop;
            return Flow::Next;
        case Node::Kind::Print: {
            std::vector<Value> row;
            uint32_t rows = 0;
            bool failed = false;
            if (database_.evaluate(withSystemValues(n.statement), options_, vars, row, rows,
                                   failed) == Outcome::Stop)
                return Flow::Stop;
            if (!failed && !row.empty())
                putMessage(reply_.buffer(), reply_.version(), false, 0, 1, 0, textOf(row[0]));
            noteResult();
            return flowOf(reply_.proceed());
        }
        case Node::Kind::CreateProcedure:
            if (!ProcedureStore::instance().add(n.procedure))
                reply_.error(
                    2714,
                    "There is already an object named '" + n.procedure->name + "' in the database.",
                    false);
            else
                reply_.done(kDoneFinal, 0, 0);
            noteResult();
            return flowOf(reply_.proceed());
        case Node::Kind::DropProcedure:
            if (!ProcedureStore::instance().remove(n.text))
                reply_.error(3701,
                             "Cannot drop the procedure '" + n.text +
                                 "', because it does not exist or you do not have permission.",
                             false, 11);
            else
                reply_.done(kDoneFinal, 0, 0);
            noteResult();
            return flowOf(reply_.proceed());
        case Node::Kind::BeginTran:
            return flowOf(database_.beginTransaction());
        case Node::Kind::Commit:
            return flowOf(database_.commitTransaction());
        case Node::Kind::Rollback:
            return flowOf(database_.rollbackTransaction());
        case Node::Kind::Refuse:
            reply_.error(n.error, n.text, false, 16);
            noteResult();
            return flowOf(reply_.proceed());
    }
    return Flow::Next;
}

Session::Flow Session::execute(const Procedure& procedure, const Statement& call, Variables& vars) {
    auto refuse = [this](int32_t number, const std::string& text) {
        reply_.error(number, text, false, 16);
        noteResult();
        return reply_.proceed() == Outcome::Stop ? Flow::Stop : Flow::Next;
    };
    if (nesting_ >= 32)
        return refuse(217,
                      "Maximum stored procedure, function, trigger, or view nesting level "
                      "exceeded (limit 32).");
    // The arguments after the name: "value" or "@parameter = value", split
    // at commas outside parentheses.
    const auto& t = call.tokens;
    std::vector<std::pair<size_t, size_t>> arguments;
    size_t start = 2;
    int depth = 0;
    for (size_t i = 2; i <= t.size(); ++i) {
        if (i < t.size() && t[i].isOp("(")) ++depth;
        if (i < t.size() && t[i].isOp(")")) --depth;
        if (i < t.size() && !(depth == 0 && t[i].isOp(","))) continue;
        if (i > start) arguments.emplace_back(start, i);
        start = i + 1;
    }
    if (arguments.size() > procedure.parameters.size())
        return refuse(
            8144, "Procedure or function " + procedure.name + " has too many arguments specified.");
    std::vector<std::vector<Token>> given(procedure.parameters.size());
    for (size_t a = 0; a < arguments.size(); ++a) {
        auto [b, e] = arguments[a];
        size_t index = a;
        if (e - b >= 3 && t[b].kind == Token::Kind::Variable && t[b + 1].isOp("=")) {
            index = procedure.parameters.size();
            for (size_t p = 0; p < procedure.parameters.size(); ++p)
                if (procedure.parameters[p].name == lower(t[b].text)) index = p;
            if (index == procedure.parameters.size())
                return refuse(
                    8145, t[b].text + " is not a parameter for procedure " + procedure.name + ".");
            b += 2;
        }
        if (e > b && (t[e - 1].isWord("OUTPUT") || t[e - 1].isWord("OUT"))) --e;
        given[index].assign(t.begin() + static_cast<std::ptrdiff_t>(b),
                            t.begin() + static_cast<std::ptrdiff_t>(e));
    }
    // Each value is worked out by the database, as a bound SELECT, in the
    // caller's variables.
    Variables locals;
    for (size_t p = 0; p < procedure.parameters.size(); ++p) {
        const Procedure::Parameter& parameter = procedure.parameters[p];
        const std::vector<Token>& value = given[p].empty() ? parameter.defaultValue : given[p];
        if (value.empty())
            return refuse(201, "Procedure or function '" + procedure.name +
                                   "' expects parameter '" + parameter.name +
                                   "', which was not supplied.");
        Statement select{Statement::Kind::Select, {Token{Token::Kind::Word, "SELECT", {}, false}}};
        for (const Token& token : value) {
            Token copy = token;
            if (copy.kind == Token::Kind::Variable && copy.text.rfind("@@", 0) != 0)
                copy.text = lower(copy.text);
            select.tokens.push_back(std::move(copy));
        }
        select.tokens[1].spaceBefore = true;
        std::vector<Value> row;
        uint32_t rows = 0;
        bool failed = false;
        if (database_.evaluate(select, options_, vars, row, rows, failed) == Outcome::Stop)
            return Flow::Stop;
        if (failed || row.empty()) {
            noteResult();
            return Flow::Next;
        }
        Failure failure;
        if (!convertForVariable(parameter.type, row[0], failure))
            return refuse(failure.number, failure.text);
        locals[parameter.name] = Variable{parameter.type, std::move(row[0])};
    }
    std::set<std::string> declared;
    for (const auto& parameter : procedure.parameters) declared.insert(parameter.name);
    std::vector<Node> body;
    CompileError compileError;
    if (!compileBatch(procedure.body, body, compileError, declared))
        return refuse(compileError.number, compileError.text);
    ++nesting_;
    reply_.enterProcedure();
    Flow flow = Flow::Next;
    for (const Node& node : body) {
        flow = run(node, locals);
        if (flow != Flow::Next) break;
    }
    --nesting_;
    if (flow == Flow::Stop) return flow;
    reply_.leaveProcedure(0, false);
    return reply_.proceed() == Outcome::Stop ? Flow::Stop : Flow::Next;
}

Outcome Session::statement(const Statement& s, bool last, const Variables* vars) {
    switch (s.kind) {
        case Statement::Kind::Set:
            return setOption(s, last);
        case Statement::Kind::Use:
            return useDatabase(s, last);
        default:
            return database_.answer(s, last, options_, vars);
    }
}

Outcome Session::setOption(const Statement& s, bool last) {
    const auto& t = s.tokens;
    if (t.size() >= 3 && t[1].isWord("TEXTSIZE") && t[2].kind == Token::Kind::Number) {
        long long n = std::atoll(t[2].text.c_str());
        options_.textSize = n <= 0 ? 4096 : n;
    } else if (t.size() >= 3 && t[1].isWord("FMTONLY")) {
        options_.formatOnly = t[2].isWord("ON");
    } else if (t.size() >= 3 && t[1].isWord("QUOTED_IDENTIFIER")) {
        options_.quotedIdentifier = t[2].isWord("ON");
    } else if (t.size() >= 3 && t[1].isWord("NOCOUNT")) {
        options_.noCount = t[2].isWord("ON");
        reply_.setNoCount(options_.noCount);
    }
    reply_.done(Reply::more(last), 0, 0);
    return reply_.proceed();
}

Outcome Session::useDatabase(const Statement& s, bool last) {
    std::string name = s.tokens.size() >= 2 ? s.tokens[1].text : "";
    if (lower(name) != lower(config_.dbName) && lower(name) != "master") {
        reply_.error(
            911,
            "Database '" + name + "' does not exist. Make sure that the name is entered correctly.",
            last);
        return reply_.proceed();
    }
    putEnvChange(reply_.buffer(), 1, config_.dbName, config_.dbName);
    putMessage(reply_.buffer(), reply_.version(), false, 5701, 1, 0,
               "Changed database context to '" + config_.dbName + "'.");
    reply_.done(Reply::more(last), 0, 0);
    return reply_.proceed();
}

}  // namespace tds
