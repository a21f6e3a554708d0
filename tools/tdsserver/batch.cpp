// The batch compiler; see batch.h.
#include "tools/tdsserver/batch.h"

#include <cctype>
#include <set>

namespace tds {
namespace {

// Compiles the tokens of a batch into a tree of Nodes, without running anything. Batch reads one
// statement after another; CompileStatement chooses by the first word and calls itself for blocks
// and for the bodies of IF and WHILE. Statements need no separator, so the words listed here
// decide where a simple statement or a condition ends. Conditions and expressions become small
// SELECT statements, and other statements keep their tokens with a few dialect changes. The
// methods share the read position i_, the set of declared variables and one error, and the first
// failure ends the compilation.
bool StartsStatement(const Token& t) {
    static constexpr std::string_view kStarts[] = {
        "SELECT", "INSERT",  "UPDATE",   "DELETE",   "SET",       "USE",     "CREATE",
        "DROP",   "ALTER",   "DECLARE",  "PRINT",    "BEGIN",     "END",     "IF",
        "ELSE",   "WHILE",   "BREAK",    "CONTINUE", "RETURN",    "COMMIT",  "ROLLBACK",
        "EXEC",   "EXECUTE", "TRUNCATE", "GRANT",    "RAISERROR", "WAITFOR", "SAVE"};
    for (auto s : kStarts) {
        if (t.IsWord(s)) return true;
    }
    return false;
}

// A recursive descent over the tokens with one read position. A method that succeeds leaves i_
// just after what it consumed; one that returns false has normally filled error_, and i_ is then
// of no further use.
class Compiler {
  public:
    Compiler(const std::vector<Token>& tokens, CompileError& error,
             const std::set<std::string>& declared)
        : t_(tokens), error_(error), declared_(declared) {}

    // "SELECT 1 SELECT 2" gives two nodes although nothing separates them. After a failure, nodes
    // still holds the statements compiled before it, so a caller has to look at the result first.
    bool Batch(std::vector<Node>& nodes) {
        while (SkipSemicolons()) {
            Node n;
            if (!CompileStatement(n)) return false;
            nodes.push_back(std::move(n));
        }
        return true;
    }

  private:
    // Answers false so that a caller can write "return Fail(...)". Severity 15 is used for all
    // errors here except the unknown data type, which passes 16.
    bool Fail(std::int32_t number, std::string text, std::uint8_t severity = 15) {
        error_ = CompileError{number, severity, std::move(text)};
        return false;
    }
    // An index past the last token is allowed and is reported as the end of the batch. Error 156
    // is kept for the words in StartsStatement; another word, such as FROM, gets 102 like an
    // operator or a literal.
    bool SyntaxNear(std::size_t at) {
        if (at >= t_.size()) return Fail(102, "Incorrect syntax near the end of the batch.");
        const Token& t = t_[at];
        if (t.kind == Token::Kind::Word && StartsStatement(t))
            return Fail(156, "Incorrect syntax near the keyword '" + Upper(t.text) + "'.");
        return Fail(102, "Incorrect syntax near '" + t.text + "'.");
    }
    // Skips semicolons; false at the end of the batch.
    bool SkipSemicolons() {
        while (i_ < t_.size() && t_[i_].IsOp(";")) ++i_;
        // False sets no error, because the end of the batch is normal for Batch; callers that
        // still need a statement report it themselves.
        return i_ < t_.size();
    }
    // False past the last token, so callers need no bounds check of their own.
    bool At(std::string_view word) const { return i_ < t_.size() && t_[i_].IsWord(word); }

    // The end of the simple statement that starts at begin: the next word at
    // depth 0 that starts another one, where the statement cannot go on.
    std::size_t StatementEnd(std::size_t begin) const {
        // The first token decides which later keywords still belong to the statement: SET after
        // UPDATE, or SELECT after INSERT. It is not itself tested as an end, so the result is at
        // least begin + 1 and the compiler moves forward.
        const Token& first = t_[begin];
        int depth = 0, cases = 0;
        bool setSeen = false, selectSeen = first.IsWord("SELECT"), valuesSeen = false;
        for (std::size_t i = begin + 1; i < t_.size(); ++i) {
            const Token& t = t_[i];
            const Token& prev = t_[i - 1];
            if (t.IsOp("(")) ++depth;
            if (t.IsOp(")")) --depth;
            // Keywords inside parentheses belong to a subquery or an argument list. The closing
            // parenthesis has already lowered the depth, so it is itself looked at as depth 0.
            if (depth > 0) continue;
            if (t.IsOp(";")) return i;
            if (t.IsWord("CASE")) ++cases;
            // This END closes a CASE, not a block. Without the count, "SELECT CASE WHEN a = 1 THEN
            // 2 ELSE 3 END FROM t" would be cut at ELSE.
            if (t.IsWord("END") && cases > 0) {
                --cases;
                continue;
            }
            if (cases > 0 || t.kind != Token::Kind::Word) continue;
            if (t.IsWord("VALUES")) valuesSeen = true;
            if (!StartsStatement(t)) continue;
            // One SET belongs to an UPDATE or ALTER; a second one starts a new statement. "UPDATE
            // t SET a = 1 SET @b = 2" therefore ends before the second SET.
            if (t.IsWord("SET") && (first.IsWord("UPDATE") || first.IsWord("ALTER")) && !setSeen) {
                setSeen = true;
                continue;
            }
            // ON DELETE and ON UPDATE are the actions of a foreign key, not statements.
            if ((t.IsWord("DELETE") || t.IsWord("UPDATE")) && prev.IsWord("ON")) continue;
            // The IF of DROP TABLE IF EXISTS and DROP VIEW IF EXISTS goes on with the statement.
            if (t.IsWord("IF") && (prev.IsWord("TABLE") || prev.IsWord("VIEW"))) continue;
            if (t.IsWord("SELECT")) {
                if (prev.IsWord("UNION") || prev.IsWord("ALL") || prev.IsWord("EXCEPT") ||
                    prev.IsWord("INTERSECT") || prev.IsWord("AS"))
                    continue;
                // INSERT takes its rows from one SELECT or from VALUES. In "INSERT t SELECT a FROM
                // u SELECT 1" the first SELECT is kept and the second ends the statement; after
                // VALUES, the first SELECT already does.
                if (first.IsWord("INSERT") && !selectSeen && !valuesSeen) {
                    selectSeen = true;
                    continue;
                }
            }
            return i;
        }
        return t_.size();
    }

    // Variables are known from their DECLARE on, in the order of the text.
    bool CheckVariables(std::size_t begin, std::size_t end) {
        // EXEC's "@parameter = value" names the procedure's parameter.
        const bool call = t_[begin].IsWord("EXEC") || t_[begin].IsWord("EXECUTE");
        // Names that begin with @@ are the server's own and need no DECLARE. In "EXEC p @a = @b"
        // only @b is checked, because the "=" after @a marks it as a parameter name.
        for (std::size_t k = begin; k < end; ++k) {
            const Token& t = t_[k];
            if (t.kind != Token::Kind::Variable || t.text.rfind("@@", 0) == 0) continue;
            if (call && k + 1 < end && t_[k + 1].IsOp("=")) continue;
            // The set holds lower-case names, so @Total and @total are one variable; the message
            // keeps the spelling of the batch.
            if (!declared_.count(Lower(t.text)))
                return Fail(137, "Must declare the scalar variable \"" + t.text + "\".");
        }
        return true;
    }

    // Tokens as the database reads them: variables in lower case, #names as
    // quoted names, and CREATE TABLE #name as a temporary table of the
    // connection.
    std::vector<Token> Prepared(std::size_t begin, std::size_t end) const {
        // Works on copies, so t_ keeps the original spelling for error messages and for a
        // procedure's body.
        std::vector<Token> out;
        for (std::size_t k = begin; k < end; ++k) {
            Token t = t_[k];
            if (t.kind == Token::Kind::Variable && t.text.rfind("@@", 0) != 0)
                t.text = Lower(t.text);
            // The size test leaves a lone # as it is. This comes before the CREATE TABLE test
            // below, which looks for a Name and would miss a #name that was still a Word.
            if (t.kind == Token::Kind::Word && t.text.size() > 1 && t.text[0] == '#')
                t.kind = Token::Kind::Name;
            out.push_back(std::move(t));
        }
        // INSERT t and DELETE t: the INTO and FROM that the dialect leaves out.
        if (out.size() >= 2 && out[0].IsWord("INSERT") && !out[1].IsWord("INTO"))
            out.insert(out.begin() + 1, Token{Token::Kind::Word, "INTO", {}, true});
        // "DELETE t WHERE a = 1" becomes "DELETE FROM t WHERE a = 1"; a statement that already has
        // its FROM is left alone.
        if (out.size() >= 2 && out[0].IsWord("DELETE") && !out[1].IsWord("FROM"))
            out.insert(out.begin() + 1, Token{Token::Kind::Word, "FROM", {}, true});
        if (out.size() >= 3 && out[0].IsWord("CREATE") && out[1].IsWord("TABLE") &&
            out[2].kind == Token::Kind::Name && out[2].text[0] == '#')
            out.insert(out.begin() + 1, Token{Token::Kind::Word, "TEMP", {}, true});
        // SQLite's type names take numbers in parentheses only: varchar(max)
        // is declared as "varchar max", which the column types read as max.
        if (out.size() >= 2 && out[0].IsWord("CREATE")) {
            // For "varchar ( max )" the opening parenthesis is overwritten with max and the next
            // two tokens are erased, so four tokens become two. The size is read again on each
            // pass because the vector shrinks.
            for (std::size_t k = 1; k + 2 < out.size(); ++k) {
                if (out[k - 1].kind == Token::Kind::Word && out[k].IsOp("(") &&
                    out[k + 1].IsWord("MAX") && out[k + 2].IsOp(")")) {
                    out[k] = Token{Token::Kind::Word, "max", {}, true};
                    out.erase(out.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                              out.begin() + static_cast<std::ptrdiff_t>(k) + 3);
                }
            }
        }
        return out;
    }

    // Select is the kind that Simple looks at again: it sends the statement on to SelectList.
    static Statement::Kind KindOf(const Token& first) {
        if (first.IsWord("SELECT")) return Statement::Kind::Select;
        if (first.IsWord("SET")) return Statement::Kind::Set;
        if (first.IsWord("USE")) return Statement::Kind::Use;
        return Statement::Kind::Other;
    }

    // SELECT CASE WHEN condition THEN 1 ELSE 0 END, for IF and WHILE.
    bool Condition(Node& n) {
        const std::size_t begin = i_;
        int depth = 0, cases = 0;
        std::size_t end = begin;
        for (; end < t_.size(); ++end) {
            const Token& t = t_[end];
            if (t.IsOp("(")) ++depth;
            if (t.IsOp(")")) --depth;
            // Lets EXISTS (SELECT ...) stay inside the condition instead of being taken for the
            // body.
            if (depth > 0) continue;
            if (t.IsWord("CASE")) ++cases;
            if (t.IsWord("END") && cases > 0) {
                --cases;
                continue;
            }
            if (cases == 0 && StartsStatement(t)) break;
        }
        // Nothing before the body means there is no condition, and reaching the end of the batch
        // means there is no body; both are syntax errors.
        if (end == begin || end >= t_.size()) return SyntaxNear(end);
        if (!CheckVariables(begin, end)) return false;
        auto word = [](const char* w) { return Token{Token::Kind::Word, w, {}, true}; };
        std::vector<Token> tokens{word("SELECT"), word("CASE"), word("WHEN"),
                                  Token{Token::Kind::Op, "(", {}, true}};
        for (Token& t : Prepared(begin, end)) tokens.push_back(std::move(t));
        tokens.push_back(Token{Token::Kind::Op, ")", {}, false});
        for (const char* w : {"THEN", "1", "ELSE", "0", "END"}) {
            Token t = word(w);
            if (w[0] == '1' || w[0] == '0') t.kind = Token::Kind::Number;
            tokens.push_back(std::move(t));
        }
        n.statement = Statement{Statement::Kind::Select, std::move(tokens)};
        i_ = end;
        return true;
    }

    // Needs i_ on a token, so callers go through SkipSemicolons first. The order of the tests
    // matters: the special forms of BEGIN, SET, CREATE and DROP are picked out before Simple takes
    // whatever is left.
    bool CompileStatement(Node& n) {
        const Token& t = t_[i_];
        if (t.IsWord("BEGIN")) {
            // BEGIN TRAN has to be told apart first, or it would open a block that waits for an
            // END.
            if (i_ + 1 < t_.size() &&
                (t_[i_ + 1].IsWord("TRAN") || t_[i_ + 1].IsWord("TRANSACTION")))
                return Transaction(n, Node::Kind::BeginTran, 2);
            ++i_;
            n.kind = Node::Kind::Block;
            for (;;) {
                if (!SkipSemicolons())
                    return Fail(102, "Incorrect syntax near the end of the batch.");
                // Tested before a child is compiled, so "BEGIN END" gives an empty block and the
                // END of an inner block is consumed by the inner call.
                if (At("END")) break;
                Node child;
                if (!CompileStatement(child)) return false;
                n.children.push_back(std::move(child));
            }
            ++i_;
            return true;
        }
        if (t.IsWord("COMMIT")) return Transaction(n, Node::Kind::Commit, 1);
        if (t.IsWord("ROLLBACK")) return Transaction(n, Node::Kind::Rollback, 1);
        if (t.IsWord("IF") || t.IsWord("WHILE")) {
            n.kind = t.IsWord("IF") ? Node::Kind::If : Node::Kind::While;
            ++i_;
            if (!Condition(n)) return false;
            Node body;
            const bool loop = n.kind == Node::Kind::While;
            // Raised only while the body is compiled, and lowered again whether or not that
            // succeeds. BREAK and CONTINUE are accepted while the count is above 0, also deep
            // inside blocks and IFs of the loop.
            loops_ += loop ? 1 : 0;
            const bool parsed = SkipSemicolons() && CompileStatement(body);
            loops_ -= loop ? 1 : 0;
            // No error number means that the batch ended where the body should begin, since
            // SkipSemicolons reports nothing. An error from inside the body is passed on
            // unchanged.
            if (!parsed) return error_.number ? false : SyntaxNear(i_);
            n.children.push_back(std::move(body));
            const std::size_t afterBody = i_;
            // Semicolons may stand between the body and ELSE. With nested IFs the inner call gets
            // here first, so an ELSE belongs to the nearest IF. The first child is the body and
            // the second, if present, the ELSE branch.
            if (n.kind == Node::Kind::If && SkipSemicolons() && At("ELSE")) {
                ++i_;
                Node otherwise;
                if (!SkipSemicolons() || !CompileStatement(otherwise))
                    return error_.number ? false : SyntaxNear(i_);
                n.children.push_back(std::move(otherwise));
            } else {
                // No ELSE followed, so the semicolons skipped while looking for it are given back.
                i_ = afterBody;
            }
            return true;
        }
        if (t.IsWord("BREAK") || t.IsWord("CONTINUE") || t.IsWord("RETURN")) {
            // RETURN has to stand alone: the end of the batch, a semicolon or a new statement may
            // follow, but "RETURN 1" is a syntax error near '1'.
            if (t.IsWord("RETURN") && i_ + 1 < t_.size() && !StartsStatement(t_[i_ + 1]) &&
                !t_[i_ + 1].IsOp(";"))
                return SyntaxNear(i_ + 1);
            if (!t.IsWord("RETURN") && loops_ == 0)
                return Fail(135,
                            "Cannot use a BREAK statement outside the scope of a WHILE "
                            "statement.");
            n.kind = t.IsWord("BREAK")      ? Node::Kind::Break
                     : t.IsWord("CONTINUE") ? Node::Kind::Continue
                                            : Node::Kind::Return;
            ++i_;
            return true;
        }
        // The END of a block and the ELSE of an IF are consumed where those are compiled, so one
        // that arrives here has nothing to belong to.
        if (t.IsWord("END") || t.IsWord("ELSE")) return SyntaxNear(i_);
        if (t.IsWord("DECLARE")) return Declare(n);
        if (t.IsWord("WAITFOR")) return WaitFor(n);
        if (t.IsWord("PRINT")) {
            ++i_;
            if (!Expression(n, false)) return false;
            // Set after Expression, which marks the node as an Assign.
            n.kind = Node::Kind::Print;
            return true;
        }
        // "SET @a = 1" is an assignment; an option such as SET NOCOUNT ON, or a name with @@, goes
        // on to Simple.
        if (t.IsWord("SET") && i_ + 1 < t_.size() && t_[i_ + 1].kind == Token::Kind::Variable &&
            t_[i_ + 1].text.rfind("@@", 0) != 0)
            return Assign(n);
        if (t.IsWord("CREATE") && i_ + 1 < t_.size() &&
            (t_[i_ + 1].IsWord("PROCEDURE") || t_[i_ + 1].IsWord("PROC")))
            return CreateProcedure(n);
        if (t.IsWord("DROP") && i_ + 2 < t_.size() &&
            (t_[i_ + 1].IsWord("PROCEDURE") || t_[i_ + 1].IsWord("PROC"))) {
            i_ += 2;
            if (!IsNamePart(t_[i_])) return SyntaxNear(i_);
            n.kind = Node::Kind::DropProcedure;
            while (i_ + 2 < t_.size() && t_[i_ + 1].IsOp(".") && IsNamePart(t_[i_ + 2])) i_ += 2;
            // The loop above has moved i_ to the last part of a qualified name: dbo.p is kept as
            // p. CreateProcedure shortens names in the same way, so the two agree.
            n.text = t_[i_++].text;
            return true;
        }
        return Simple(n);
    }

    // The data type of a parameter or variable, "[AS] int" or "[AS]
    // varchar(20)", read from i_ on; `ordinal` counts the declarations
    // of the list for the message of a type that does not exist.
    bool DeclaredType(std::size_t ordinal, ColumnType& type) {
        if (At("AS")) ++i_;
        const std::size_t typeBegin = i_;
        if (i_ >= t_.size() || t_[i_].kind != Token::Kind::Word) return SyntaxNear(i_);
        ++i_;
        if (i_ < t_.size() && t_[i_].IsOp("(")) {
            while (i_ < t_.size() && !t_[i_].IsOp(")")) ++i_;
            if (i_ >= t_.size()) return SyntaxNear(i_);
            ++i_;
        }
        auto declared = ParseDeclaration(RenderTokens(t_, typeBegin, i_));
        if (!declared)
            return Fail(2715,
                        "Column, parameter, or variable #" + std::to_string(ordinal) +
                            ": Cannot find data type " + t_[typeBegin].text + ".",
                        16);
        type = *declared;
        return true;
    }

    // CREATE PROCEDURE name [(] @p type [= literal] [OUTPUT], ... [)] AS body:
    // the body runs to the end of the batch and is compiled now, not run.
    bool CreateProcedure(Node& n) {
        i_ += 2;
        if (i_ >= t_.size() || !IsNamePart(t_[i_])) return SyntaxNear(i_);
        auto procedure = std::make_shared<Procedure>();
        while (i_ + 2 < t_.size() && t_[i_ + 1].IsOp(".") && IsNamePart(t_[i_ + 2])) i_ += 2;
        procedure->name = t_[i_++].text;
        const bool parenthesised = i_ < t_.size() && t_[i_].IsOp("(");
        if (parenthesised) ++i_;
        std::set<std::string> parameters;
        // A list without parameters is accepted, with or without parentheses, because the loop
        // then runs zero times.
        while (i_ < t_.size() && t_[i_].kind == Token::Kind::Variable) {
            Procedure::Parameter p;
            p.name = Lower(t_[i_++].text);
            if (!DeclaredType(procedure->parameters.size() + 1, p.type)) return false;
            if (i_ < t_.size() && t_[i_].IsOp("=")) {
                ++i_;
                const std::size_t valueBegin = i_;
                // A negative default is two tokens, as in "-5", and both go into defaultValue.
                // Apart from the sign, one number, string or NULL is allowed, not an expression.
                if (i_ < t_.size() && t_[i_].IsOp("-")) ++i_;
                if (i_ >= t_.size() ||
                    (t_[i_].kind != Token::Kind::Number && t_[i_].kind != Token::Kind::String &&
                     !t_[i_].IsWord("NULL")))
                    return SyntaxNear(i_);
                ++i_;
                p.defaultValue = Prepared(valueBegin, i_);
            }
            if (At("OUTPUT") || At("OUT")) ++i_;
            parameters.insert(p.name);
            procedure->parameters.push_back(std::move(p));
            if (i_ < t_.size() && t_[i_].IsOp(",")) ++i_;
        }
        if (parenthesised) {
            if (i_ >= t_.size() || !t_[i_].IsOp(")")) return SyntaxNear(i_);
            ++i_;
        }
        if (!At("AS")) return SyntaxNear(i_);
        ++i_;
        // The tokens are copied because the procedure may outlive the batch that t_ refers to.
        procedure->body.assign(t_.begin() + static_cast<std::ptrdiff_t>(i_), t_.end());
        std::vector<Node> body;
        // Compiled for its errors alone: the nodes in body are dropped and the procedure keeps its
        // tokens. The separate call starts with just the parameters as known variables and with no
        // open loop, so neither variables nor a WHILE of the surrounding batch reach into the
        // body.
        if (!CompileBatch(procedure->body, body, error_, parameters)) return false;
        n.kind = Node::Kind::CreateProcedure;
        n.procedure = std::move(procedure);
        // The body took everything to the end, so Batch finds no further statement.
        i_ = t_.size();
        return true;
    }

    // WAITFOR DELAY 'hh:mm[:ss[.mmm]]', at most a day.
    bool WaitFor(Node& n) {
        if (i_ + 2 >= t_.size() || !t_[i_ + 1].IsWord("DELAY") ||
            t_[i_ + 2].kind != Token::Kind::String)
            return SyntaxNear(i_ + 1);
        const std::string& text = t_[i_ + 2].text;
        int parts[3] = {0, 0, 0}, millis = 0, count = 0;
        std::size_t k = 0;
        // Reads up to three groups of at most two digits, and count ends as the number of groups
        // found. '01:30' gives parts 1 and 30 with count 2, which leaves the seconds at 0.
        for (; count < 3 && k < text.size(); ++count) {
            std::size_t digits = 0;
            while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k])) &&
                   digits < 2) {
                parts[count] = parts[count] * 10 + (text[k++] - '0');
                ++digits;
            }
            if (digits == 0) break;
            if (k < text.size() && text[k] == ':') ++k;
        }
        if (count >= 3 && k < text.size() && text[k] == '.') {
            ++k;
            // Each digit is worth a tenth of the one before: '.25' adds 200 and then 50, so
            // '00:00:01.25' is 1250 ms. A fourth digit is not read and makes the string fail the
            // length test below.
            for (int scale = 100; k < text.size() && scale > 0; scale /= 10) {
                if (!std::isdigit(static_cast<unsigned char>(text[k]))) break;
                millis += (text[k++] - '0') * scale;
            }
        }
        // Hours and minutes are required, and k short of the end means that something unreadable
        // was left over.
        if (count < 2 || k != text.size() || parts[0] > 23 || parts[1] > 59 || parts[2] > 59)
            return Fail(148,
                        "Incorrect time syntax in time string '" + text + "' used with WAITFOR.");
        n.kind = Node::Kind::WaitFor;
        // The largest value, 23:59:59.999, is 86399999 ms and fits an int. '01:30' gives (1 * 60 +
        // 30) * 60 * 1000 = 5400000.
        n.delayMs = ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 1000 + millis;
        i_ += 3;
        return true;
    }

    // words is the number of tokens the caller has already recognised: two for BEGIN TRAN, one for
    // COMMIT or ROLLBACK, whose TRAN or WORK is optional. A name that follows is stepped over and
    // not stored; the StartsStatement test keeps "COMMIT SELECT 1" from losing its SELECT.
    bool Transaction(Node& n, Node::Kind kind, std::size_t words) {
        n.kind = kind;
        i_ += words;
        if (kind != Node::Kind::BeginTran && (At("TRAN") || At("TRANSACTION") || At("WORK"))) ++i_;
        // An optional transaction name.
        if (i_ < t_.size() &&
            (t_[i_].kind == Token::Kind::Word || t_[i_].kind == Token::Kind::Name) &&
            !StartsStatement(t_[i_]))
            ++i_;
        return true;
    }

    // One DECLARE can give several nodes, so they are wrapped in a Block. "DECLARE @a int, @b int
    // = 5" becomes Declare @a, Declare @b and Assign @b, in that order.
    bool Declare(Node& n) {
        ++i_;
        std::vector<Node> nodes;
        for (;;) {
            if (i_ >= t_.size() || t_[i_].kind != Token::Kind::Variable ||
                t_[i_].text.rfind("@@", 0) == 0)
                return SyntaxNear(i_);
            Node d;
            d.kind = Node::Kind::Declare;
            d.variable = Lower(t_[i_].text);
            ++i_;
            if (!DeclaredType(nodes.size() + 1, d.type)) return false;
            // Recorded before the initial value is compiled, so later items of the same list can
            // use the variable. The set is not narrowed at the END of a block: a variable stays
            // known for the rest of the batch.
            declared_.insert(d.variable);
            nodes.push_back(std::move(d));
            if (i_ < t_.size() && t_[i_].IsOp("=")) {
                Node a;
                // Read back from nodes because d has just been moved from.
                a.variable = nodes.back().variable;
                ++i_;
                if (!Expression(a, true)) return false;
                nodes.push_back(std::move(a));
            }
            if (i_ < t_.size() && t_[i_].IsOp(",")) {
                ++i_;
                continue;
            }
            break;
        }
        n.kind = Node::Kind::Block;
        n.children = std::move(nodes);
        return true;
    }

    // The expression of an assignment up to the statement's end (or a
    // comma at depth 0 in a DECLARE list), as SELECT expression.
    bool Expression(Node& n, bool inList) {
        const std::size_t begin = i_;
        // The scan begins one token early, on the "=" or PRINT, because StatementEnd does not
        // examine its first token. Otherwise a CASE or "(" that opens the expression would go
        // uncounted and the statement could be cut inside it.
        std::size_t end = StatementEnd(begin > 0 ? begin - 1 : begin);
        if (inList) {
            int depth = 0;
            for (std::size_t k = begin; k < end; ++k) {
                if (t_[k].IsOp("(")) ++depth;
                if (t_[k].IsOp(")")) --depth;
                // A comma inside parentheses separates arguments: in "@a int = f(1, 2), @b int"
                // the expression ends at the second comma.
                if (depth == 0 && t_[k].IsOp(",")) {
                    end = k;
                    break;
                }
            }
        }
        // "PRINT SELECT 1" ends up here: SELECT starts a new statement, so the expression is
        // empty.
        if (end <= begin) return SyntaxNear(begin);
        if (!CheckVariables(begin, end)) return false;
        std::vector<Token> tokens{Token{Token::Kind::Word, "SELECT", {}, false}};
        for (Token& t : Prepared(begin, end)) tokens.push_back(std::move(t));
        // Keeps the first token apart from SELECT. It exists because an empty range was refused
        // above.
        tokens[1].spaceBefore = true;
        n.kind = Node::Kind::Assign;
        n.statement = Statement{Statement::Kind::Select, std::move(tokens)};
        i_ = end;
        return true;
    }

    // The target is checked before its expression, so when both name unknown variables the error
    // is about the target.
    bool Assign(Node& n) {
        const std::string name = Lower(t_[i_ + 1].text);
        if (!declared_.count(name))
            return Fail(137, "Must declare the scalar variable \"" + t_[i_ + 1].text + "\".");
        i_ += 2;
        if (i_ >= t_.size() || !t_[i_].IsOp("=")) return SyntaxNear(i_);
        ++i_;
        n.variable = name;
        return Expression(n, false);
    }

    // The first word need not be one the compiler knows: such a statement is passed on as
    // Kind::Other. Variables are checked on the original tokens, which covers the targets of
    // "SELECT @v = ..." too.
    bool Simple(Node& n) {
        const std::size_t begin = i_;
        const std::size_t end = StatementEnd(begin);
        if (!CheckVariables(begin, end)) return false;
        n.kind = Node::Kind::Statement;
        n.statement = Statement{KindOf(t_[begin]), Prepared(begin, end)};
        i_ = end;
        if (n.statement.kind == Statement::Kind::Select) return SelectList(n);
        return true;
    }

    // The select list's "name = expression" aliases and "@v = expression"
    // assignments, and SELECT ... INTO.
    bool SelectList(Node& n) {
        std::vector<Token>& t = n.statement.tokens;
        std::size_t itemsBegin = 1;
        if (itemsBegin < t.size() &&
            (t[itemsBegin].IsWord("DISTINCT") || t[itemsBegin].IsWord("ALL")))
            ++itemsBegin;
        // Steps over TOP and its number, which would otherwise be read as part of the first item.
        if (itemsBegin + 1 < t.size() && t[itemsBegin].IsWord("TOP")) itemsBegin += 2;
        std::size_t itemsEnd = itemsBegin;
        int depth = 0;
        for (; itemsEnd < t.size(); ++itemsEnd) {
            if (t[itemsEnd].IsOp("(")) ++depth;
            if (t[itemsEnd].IsOp(")")) --depth;
            // Words inside parentheses do not end the list, so the FROM of a subquery is passed
            // over.
            if (depth == 0 && (t[itemsEnd].IsWord("FROM") || t[itemsEnd].IsWord("INTO") ||
                               t[itemsEnd].IsWord("WHERE") || t[itemsEnd].IsWord("UNION") ||
                               t[itemsEnd].IsWord("ORDER") || t[itemsEnd].IsWord("GROUP") ||
                               t[itemsEnd].IsWord("COMPUTE")))
                break;
        }
        std::vector<Token> items;
        std::size_t assignments = 0, itemCount = 0, aliases = 0;
        std::size_t start = itemsBegin;
        depth = 0;
        // Runs one step past the list, to k == itemsEnd, because the last item has no comma to
        // close it.
        for (std::size_t k = itemsBegin; k <= itemsEnd; ++k) {
            if (k < itemsEnd && t[k].IsOp("(")) ++depth;
            if (k < itemsEnd && t[k].IsOp(")")) --depth;
            if (k < itemsEnd && !(depth == 0 && t[k].IsOp(","))) continue;
            ++itemCount;
            if (!items.empty()) items.push_back(Token{Token::Kind::Op, ",", {}, false});
            // Three tokens are the least that "name = value" can have, and the length is tested
            // first so that start + 1 stays inside the item. In "total = a + b, c" the first item
            // has five tokens and is named; c has one and is copied as it is.
            const bool named = k - start >= 3 && t[start + 1].IsOp("=");
            if (named && t[start].kind == Token::Kind::Variable) {
                ++assignments;
                // Targets are in the order of the list, so the first column of the result belongs
                // to the first target, and so on.
                n.targets.push_back(t[start].text);
                for (std::size_t j = start + 2; j < k; ++j) items.push_back(t[j]);
            } else if (named && (IsNamePart(t[start]) || t[start].kind == Token::Kind::String)) {
                for (std::size_t j = start + 2; j < k; ++j) items.push_back(t[j]);
                ++aliases;
                items.push_back(Token{Token::Kind::Word, "AS", {}, true});
                Token alias = t[start];
                // Makes a string alias such as 'Total' = a, or a plain word, a Name behind AS.
                alias.kind = Token::Kind::Name;
                alias.spaceBefore = true;
                items.push_back(std::move(alias));
            } else {
                for (std::size_t j = start; j < k; ++j) items.push_back(t[j]);
            }
            start = k + 1;
        }
        // Either each item assigns or none does; "SELECT @a = x, y" has one assignment in two
        // items and is refused.
        if (assignments > 0 && assignments != itemCount)
            return Fail(141,
                        "A SELECT statement that assigns a value to a variable must not be "
                        "combined with data-retrieval operations.");
        const bool into = itemsEnd < t.size() && t[itemsEnd].IsWord("INTO");
        // With nothing to rewrite, the tokens stay exactly as Prepared gave them.
        if (assignments == 0 && aliases == 0 && !into) return true;
        if (!items.empty()) items.front().spaceBefore = true;
        std::vector<Token> out(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(itemsBegin));
        out.insert(out.end(), items.begin(), items.end());
        std::size_t rest = itemsEnd;
        if (rest < t.size() && t[rest].IsWord("INTO")) {
            if (rest + 1 >= t.size() || !IsNamePart(t[rest + 1])) return SyntaxNear(i_);
            n.kind = Node::Kind::SelectInto;
            // INTO and the table name leave the tokens and move to the node, so what remains is a
            // plain SELECT that supplies the rows.
            n.target = t[rest + 1];
            rest += 2;
            // A qualified target keeps its last part.
            while (rest + 1 < t.size() && t[rest].IsOp(".") && IsNamePart(t[rest + 1])) {
                n.target = t[rest + 1];
                rest += 2;
            }
        }
        out.insert(out.end(), t.begin() + static_cast<std::ptrdiff_t>(rest), t.end());
        if (assignments > 0) n.kind = Node::Kind::SelectAssign;
        t = std::move(out);
        return true;
    }

    // A reference, like error_: both must outlive the compiler. The nodes hold copies of their
    // tokens and do not depend on it.
    const std::vector<Token>& t_;
    CompileError& error_;
    std::size_t i_ = 0;
    int loops_ = 0;
    // A copy of the caller's set that grows with each DECLARE; the caller does not see the
    // additions. Lookups use lower case, so the names passed in must be lower case too.
    std::set<std::string> declared_;
};

}  // namespace

bool CompileBatch(const std::vector<Token>& tokens, std::vector<Node>& nodes, CompileError& error,
                  const std::set<std::string>& declared) {
    // Cleared first because the compiler takes a number of 0 to mean that no error has been
    // reported yet. An empty token list succeeds and adds no nodes.
    error = {};
    Compiler compiler(tokens, error, declared);
    return compiler.Batch(nodes);
}

}  // namespace tds
