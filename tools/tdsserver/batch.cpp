// The batch compiler; see batch.h.
#include "batch.h"

#include <cctype>
#include <set>

namespace tds {
namespace {

bool startsStatement(const Token& t) {
    static constexpr std::string_view kStarts[] = {
        "SELECT", "INSERT",  "UPDATE",   "DELETE",   "SET",       "USE",     "CREATE",
        "DROP",   "ALTER",   "DECLARE",  "PRINT",    "BEGIN",     "END",     "IF",
        "ELSE",   "WHILE",   "BREAK",    "CONTINUE", "RETURN",    "COMMIT",  "ROLLBACK",
        "EXEC",   "EXECUTE", "TRUNCATE", "GRANT",    "RAISERROR", "WAITFOR", "SAVE"};
    for (auto s : kStarts) {
        if (t.isWord(s)) return true;
    }
    return false;
}

class Compiler {
  public:
    Compiler(const std::vector<Token>& tokens, CompileError& error,
             const std::set<std::string>& declared)
        : t_(tokens), error_(error), declared_(declared) {}

    bool batch(std::vector<Node>& nodes) {
        while (skipSemicolons()) {
            Node n;
            if (!statement(n)) return false;
            nodes.push_back(std::move(n));
        }
        return true;
    }

  private:
    bool fail(int32_t number, std::string text, uint8_t severity = 15) {
        error_ = CompileError{number, severity, std::move(text)};
        return false;
    }
    bool syntaxNear(size_t at) {
        if (at >= t_.size()) return fail(102, "Incorrect syntax near the end of the batch.");
        const Token& t = t_[at];
        if (t.kind == Token::Kind::Word && startsStatement(t))
            return fail(156, "Incorrect syntax near the keyword '" + upper(t.text) + "'.");
        return fail(102, "Incorrect syntax near '" + t.text + "'.");
    }
    // Skips semicolons; false at the end of the batch.
    bool skipSemicolons() {
        while (i_ < t_.size() && t_[i_].isOp(";")) ++i_;
        return i_ < t_.size();
    }
    bool at(std::string_view word) const { return i_ < t_.size() && t_[i_].isWord(word); }

    // The end of the simple statement that starts at begin: the next word at
    // depth 0 that starts another one, where the statement cannot go on.
    size_t statementEnd(size_t begin) const {
        const Token& first = t_[begin];
        int depth = 0, cases = 0;
        bool setSeen = false, selectSeen = first.isWord("SELECT"), valuesSeen = false;
        for (size_t i = begin + 1; i < t_.size(); ++i) {
            const Token& t = t_[i];
            const Token& prev = t_[i - 1];
            if (t.isOp("(")) ++depth;
            if (t.isOp(")")) --depth;
            if (depth > 0) continue;
            if (t.isOp(";")) return i;
            if (t.isWord("CASE")) ++cases;
            if (t.isWord("END") && cases > 0) {
                --cases;
                continue;
            }
            if (cases > 0 || t.kind != Token::Kind::Word) continue;
            if (t.isWord("VALUES")) valuesSeen = true;
            if (!startsStatement(t)) continue;
            if (t.isWord("SET") && (first.isWord("UPDATE") || first.isWord("ALTER")) && !setSeen) {
                setSeen = true;
                continue;
            }
            if ((t.isWord("DELETE") || t.isWord("UPDATE")) && prev.isWord("ON")) continue;
            if (t.isWord("IF") && (prev.isWord("TABLE") || prev.isWord("VIEW"))) continue;
            if (t.isWord("SELECT")) {
                if (prev.isWord("UNION") || prev.isWord("ALL") || prev.isWord("EXCEPT") ||
                    prev.isWord("INTERSECT") || prev.isWord("AS"))
                    continue;
                if (first.isWord("INSERT") && !selectSeen && !valuesSeen) {
                    selectSeen = true;
                    continue;
                }
            }
            return i;
        }
        return t_.size();
    }

    // Variables are known from their DECLARE on, in the order of the text.
    bool checkVariables(size_t begin, size_t end) {
        // EXEC's "@parameter = value" names the procedure's parameter.
        const bool call = t_[begin].isWord("EXEC") || t_[begin].isWord("EXECUTE");
        for (size_t k = begin; k < end; ++k) {
            const Token& t = t_[k];
            if (t.kind != Token::Kind::Variable || t.text.rfind("@@", 0) == 0) continue;
            if (call && k + 1 < end && t_[k + 1].isOp("=")) continue;
            if (!declared_.count(lower(t.text)))
                return fail(137, "Must declare the scalar variable \"" + t.text + "\".");
        }
        return true;
    }

    // Tokens as the database reads them: variables in lower case, #names as
    // quoted names, and CREATE TABLE #name as a temporary table of the
    // connection.
    std::vector<Token> prepared(size_t begin, size_t end) const {
        std::vector<Token> out;
        for (size_t k = begin; k < end; ++k) {
            Token t = t_[k];
            if (t.kind == Token::Kind::Variable && t.text.rfind("@@", 0) != 0)
                t.text = lower(t.text);
            if (t.kind == Token::Kind::Word && t.text.size() > 1 && t.text[0] == '#')
                t.kind = Token::Kind::Name;
            out.push_back(std::move(t));
        }
        // INSERT t and DELETE t: the INTO and FROM that the dialect leaves out.
        if (out.size() >= 2 && out[0].isWord("INSERT") && !out[1].isWord("INTO"))
            out.insert(out.begin() + 1, Token{Token::Kind::Word, "INTO", {}, true});
        if (out.size() >= 2 && out[0].isWord("DELETE") && !out[1].isWord("FROM"))
            out.insert(out.begin() + 1, Token{Token::Kind::Word, "FROM", {}, true});
        if (out.size() >= 3 && out[0].isWord("CREATE") && out[1].isWord("TABLE") &&
            out[2].kind == Token::Kind::Name && out[2].text[0] == '#')
            out.insert(out.begin() + 1, Token{Token::Kind::Word, "TEMP", {}, true});
        // SQLite's type names take numbers in parentheses only: varchar(max)
        // is declared as "varchar max", which the column types read as max.
        if (out.size() >= 2 && out[0].isWord("CREATE")) {
            for (size_t k = 1; k + 2 < out.size(); ++k) {
                if (out[k - 1].kind == Token::Kind::Word && out[k].isOp("(") &&
                    out[k + 1].isWord("MAX") && out[k + 2].isOp(")")) {
                    out[k] = Token{Token::Kind::Word, "max", {}, true};
                    out.erase(out.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                              out.begin() + static_cast<std::ptrdiff_t>(k) + 3);
                }
            }
        }
        return out;
    }

    static Statement::Kind kindOf(const Token& first) {
        if (first.isWord("SELECT")) return Statement::Kind::Select;
        if (first.isWord("SET")) return Statement::Kind::Set;
        if (first.isWord("USE")) return Statement::Kind::Use;
        return Statement::Kind::Other;
    }

    // SELECT CASE WHEN condition THEN 1 ELSE 0 END, for IF and WHILE.
    bool condition(Node& n) {
        const size_t begin = i_;
        int depth = 0, cases = 0;
        size_t end = begin;
        for (; end < t_.size(); ++end) {
            const Token& t = t_[end];
            if (t.isOp("(")) ++depth;
            if (t.isOp(")")) --depth;
            if (depth > 0) continue;
            if (t.isWord("CASE")) ++cases;
            if (t.isWord("END") && cases > 0) {
                --cases;
                continue;
            }
            if (cases == 0 && startsStatement(t)) break;
        }
        if (end == begin || end >= t_.size()) return syntaxNear(end);
        if (!checkVariables(begin, end)) return false;
        auto word = [](const char* w) { return Token{Token::Kind::Word, w, {}, true}; };
        std::vector<Token> tokens{word("SELECT"), word("CASE"), word("WHEN"),
                                  Token{Token::Kind::Op, "(", {}, true}};
        for (Token& t : prepared(begin, end)) tokens.push_back(std::move(t));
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

    bool statement(Node& n) {
        const Token& t = t_[i_];
        if (t.isWord("BEGIN")) {
            if (i_ + 1 < t_.size() &&
                (t_[i_ + 1].isWord("TRAN") || t_[i_ + 1].isWord("TRANSACTION")))
                return transaction(n, Node::Kind::BeginTran, 2);
            ++i_;
            n.kind = Node::Kind::Block;
            for (;;) {
                if (!skipSemicolons())
                    return fail(102, "Incorrect syntax near the end of the batch.");
                if (at("END")) break;
                Node child;
                if (!statement(child)) return false;
                n.children.push_back(std::move(child));
            }
            ++i_;
            return true;
        }
        if (t.isWord("COMMIT")) return transaction(n, Node::Kind::Commit, 1);
        if (t.isWord("ROLLBACK")) return transaction(n, Node::Kind::Rollback, 1);
        if (t.isWord("IF") || t.isWord("WHILE")) {
            n.kind = t.isWord("IF") ? Node::Kind::If : Node::Kind::While;
            ++i_;
            if (!condition(n)) return false;
            Node body;
            const bool loop = n.kind == Node::Kind::While;
            loops_ += loop ? 1 : 0;
            const bool parsed = skipSemicolons() && statement(body);
            loops_ -= loop ? 1 : 0;
            if (!parsed) return error_.number ? false : syntaxNear(i_);
            n.children.push_back(std::move(body));
            const size_t afterBody = i_;
            if (n.kind == Node::Kind::If && skipSemicolons() && at("ELSE")) {
                ++i_;
                Node otherwise;
                if (!skipSemicolons() || !statement(otherwise))
                    return error_.number ? false : syntaxNear(i_);
                n.children.push_back(std::move(otherwise));
            } else {
                i_ = afterBody;
            }
            return true;
        }
        if (t.isWord("BREAK") || t.isWord("CONTINUE") || t.isWord("RETURN")) {
            if (t.isWord("RETURN") && i_ + 1 < t_.size() && !startsStatement(t_[i_ + 1]) &&
                !t_[i_ + 1].isOp(";"))
                return syntaxNear(i_ + 1);
            if (!t.isWord("RETURN") && loops_ == 0)
                return fail(135,
                            "Cannot use a BREAK statement outside the scope of a WHILE "
                            "statement.");
            n.kind = t.isWord("BREAK")      ? Node::Kind::Break
                     : t.isWord("CONTINUE") ? Node::Kind::Continue
                                            : Node::Kind::Return;
            ++i_;
            return true;
        }
        if (t.isWord("END") || t.isWord("ELSE")) return syntaxNear(i_);
        if (t.isWord("DECLARE")) return declare(n);
        if (t.isWord("WAITFOR")) return waitFor(n);
        if (t.isWord("PRINT")) {
            ++i_;
            if (!expression(n, false)) return false;
            n.kind = Node::Kind::Print;
            return true;
        }
        if (t.isWord("SET") && i_ + 1 < t_.size() && t_[i_ + 1].kind == Token::Kind::Variable &&
            t_[i_ + 1].text.rfind("@@", 0) != 0)
            return assign(n);
        if (t.isWord("CREATE") && i_ + 1 < t_.size() &&
            (t_[i_ + 1].isWord("PROCEDURE") || t_[i_ + 1].isWord("PROC")))
            return createProcedure(n);
        if (t.isWord("DROP") && i_ + 2 < t_.size() &&
            (t_[i_ + 1].isWord("PROCEDURE") || t_[i_ + 1].isWord("PROC"))) {
            i_ += 2;
            if (!isNamePart(t_[i_])) return syntaxNear(i_);
            n.kind = Node::Kind::DropProcedure;
            while (i_ + 2 < t_.size() && t_[i_ + 1].isOp(".") && isNamePart(t_[i_ + 2])) i_ += 2;
            n.text = t_[i_++].text;
            return true;
        }
        return simple(n);
    }

    // CREATE PROCEDURE name [(] @p type [= literal] [OUTPUT], ... [)] AS body:
    // the body runs to the end of the batch and is compiled now, not run.
    bool createProcedure(Node& n) {
        i_ += 2;
        if (i_ >= t_.size() || !isNamePart(t_[i_])) return syntaxNear(i_);
        auto procedure = std::make_shared<Procedure>();
        while (i_ + 2 < t_.size() && t_[i_ + 1].isOp(".") && isNamePart(t_[i_ + 2])) i_ += 2;
        procedure->name = t_[i_++].text;
        const bool parenthesised = i_ < t_.size() && t_[i_].isOp("(");
        if (parenthesised) ++i_;
        std::set<std::string> parameters;
        while (i_ < t_.size() && t_[i_].kind == Token::Kind::Variable) {
            Procedure::Parameter p;
            p.name = lower(t_[i_++].text);
            if (at("AS")) ++i_;
            const size_t typeBegin = i_;
            if (i_ >= t_.size() || t_[i_].kind != Token::Kind::Word) return syntaxNear(i_);
            ++i_;
            if (i_ < t_.size() && t_[i_].isOp("(")) {
                while (i_ < t_.size() && !t_[i_].isOp(")")) ++i_;
                if (i_ >= t_.size()) return syntaxNear(i_);
                ++i_;
            }
            auto type = parseDeclaration(renderTokens(t_, typeBegin, i_));
            if (!type)
                return fail(2715,
                            "Column, parameter, or variable #" +
                                std::to_string(procedure->parameters.size() + 1) +
                                ": Cannot find data type " + t_[typeBegin].text + ".",
                            16);
            p.type = *type;
            if (i_ < t_.size() && t_[i_].isOp("=")) {
                ++i_;
                const size_t valueBegin = i_;
                if (i_ < t_.size() && t_[i_].isOp("-")) ++i_;
                if (i_ >= t_.size() ||
                    (t_[i_].kind != Token::Kind::Number && t_[i_].kind != Token::Kind::String &&
                     !t_[i_].isWord("NULL")))
                    return syntaxNear(i_);
                ++i_;
                p.defaultValue = prepared(valueBegin, i_);
            }
            if (at("OUTPUT") || at("OUT")) ++i_;
            parameters.insert(p.name);
            procedure->parameters.push_back(std::move(p));
            if (i_ < t_.size() && t_[i_].isOp(",")) ++i_;
        }
        if (parenthesised) {
            if (i_ >= t_.size() || !t_[i_].isOp(")")) return syntaxNear(i_);
            ++i_;
        }
        if (!at("AS")) return syntaxNear(i_);
        ++i_;
        procedure->body.assign(t_.begin() + static_cast<std::ptrdiff_t>(i_), t_.end());
        std::vector<Node> body;
        if (!compileBatch(procedure->body, body, error_, parameters)) return false;
        n.kind = Node::Kind::CreateProcedure;
        n.procedure = std::move(procedure);
        i_ = t_.size();
        return true;
    }

    // WAITFOR DELAY 'hh:mm[:ss[.mmm]]', at most a day.
    bool waitFor(Node& n) {
        if (i_ + 2 >= t_.size() || !t_[i_ + 1].isWord("DELAY") ||
            t_[i_ + 2].kind != Token::Kind::String)
            return syntaxNear(i_ + 1);
        const std::string& text = t_[i_ + 2].text;
        int parts[3] = {0, 0, 0}, millis = 0, count = 0;
        size_t k = 0;
        for (; count < 3 && k < text.size(); ++count) {
            size_t digits = 0;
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
            for (int scale = 100; k < text.size() && scale > 0; scale /= 10) {
                if (!std::isdigit(static_cast<unsigned char>(text[k]))) break;
                millis += (text[k++] - '0') * scale;
            }
        }
        if (count < 2 || k != text.size() || parts[0] > 23 || parts[1] > 59 || parts[2] > 59)
            return fail(148,
                        "Incorrect time syntax in time string '" + text + "' used with WAITFOR.");
        n.kind = Node::Kind::WaitFor;
        n.delayMs = ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 1000 + millis;
        i_ += 3;
        return true;
    }

    bool transaction(Node& n, Node::Kind kind, size_t words) {
        n.kind = kind;
        i_ += words;
        if (kind != Node::Kind::BeginTran && (at("TRAN") || at("TRANSACTION") || at("WORK"))) ++i_;
        // An optional transaction name.
        if (i_ < t_.size() &&
            (t_[i_].kind == Token::Kind::Word || t_[i_].kind == Token::Kind::Name) &&
            !startsStatement(t_[i_]))
            ++i_;
        return true;
    }

    bool declare(Node& n) {
        ++i_;
        std::vector<Node> nodes;
        for (;;) {
            if (i_ >= t_.size() || t_[i_].kind != Token::Kind::Variable ||
                t_[i_].text.rfind("@@", 0) == 0)
                return syntaxNear(i_);
            Node d;
            d.kind = Node::Kind::Declare;
            d.variable = lower(t_[i_].text);
            ++i_;
            if (at("AS")) ++i_;
            const size_t typeBegin = i_;
            if (i_ >= t_.size() || t_[i_].kind != Token::Kind::Word) return syntaxNear(i_);
            ++i_;
            if (i_ < t_.size() && t_[i_].isOp("(")) {
                while (i_ < t_.size() && !t_[i_].isOp(")")) ++i_;
                if (i_ >= t_.size()) return syntaxNear(i_);
                ++i_;
            }
            const std::string typeText = renderTokens(t_, typeBegin, i_);
            auto type = parseDeclaration(typeText);
            if (!type)
                return fail(2715,
                            "Column, parameter, or variable #" + std::to_string(nodes.size() + 1) +
                                ": Cannot find data type " + t_[typeBegin].text + ".",
                            16);
            d.type = *type;
            declared_.insert(d.variable);
            nodes.push_back(std::move(d));
            if (i_ < t_.size() && t_[i_].isOp("=")) {
                Node a;
                a.variable = nodes.back().variable;
                ++i_;
                if (!expression(a, true)) return false;
                nodes.push_back(std::move(a));
            }
            if (i_ < t_.size() && t_[i_].isOp(",")) {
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
    bool expression(Node& n, bool inList) {
        const size_t begin = i_;
        size_t end = statementEnd(begin > 0 ? begin - 1 : begin);
        if (inList) {
            int depth = 0;
            for (size_t k = begin; k < end; ++k) {
                if (t_[k].isOp("(")) ++depth;
                if (t_[k].isOp(")")) --depth;
                if (depth == 0 && t_[k].isOp(",")) {
                    end = k;
                    break;
                }
            }
        }
        if (end <= begin) return syntaxNear(begin);
        if (!checkVariables(begin, end)) return false;
        std::vector<Token> tokens{Token{Token::Kind::Word, "SELECT", {}, false}};
        for (Token& t : prepared(begin, end)) tokens.push_back(std::move(t));
        tokens[1].spaceBefore = true;
        n.kind = Node::Kind::Assign;
        n.statement = Statement{Statement::Kind::Select, std::move(tokens)};
        i_ = end;
        return true;
    }

    bool assign(Node& n) {
        const std::string name = lower(t_[i_ + 1].text);
        if (!declared_.count(name))
            return fail(137, "Must declare the scalar variable \"" + t_[i_ + 1].text + "\".");
        i_ += 2;
        if (i_ >= t_.size() || !t_[i_].isOp("=")) return syntaxNear(i_);
        ++i_;
        n.variable = name;
        return expression(n, false);
    }

    bool simple(Node& n) {
        const size_t begin = i_;
        const size_t end = statementEnd(begin);
        if (!checkVariables(begin, end)) return false;
        n.kind = Node::Kind::Statement;
        n.statement = Statement{kindOf(t_[begin]), prepared(begin, end)};
        i_ = end;
        if (n.statement.kind == Statement::Kind::Select) return selectList(n);
        return true;
    }

    // The select list's "name = expression" aliases and "@v = expression"
    // assignments, and SELECT ... INTO.
    bool selectList(Node& n) {
        std::vector<Token>& t = n.statement.tokens;
        size_t itemsBegin = 1;
        if (itemsBegin < t.size() &&
            (t[itemsBegin].isWord("DISTINCT") || t[itemsBegin].isWord("ALL")))
            ++itemsBegin;
        if (itemsBegin + 1 < t.size() && t[itemsBegin].isWord("TOP")) itemsBegin += 2;
        size_t itemsEnd = itemsBegin;
        int depth = 0;
        for (; itemsEnd < t.size(); ++itemsEnd) {
            if (t[itemsEnd].isOp("(")) ++depth;
            if (t[itemsEnd].isOp(")")) --depth;
            if (depth == 0 && (t[itemsEnd].isWord("FROM") || t[itemsEnd].isWord("INTO") ||
                               t[itemsEnd].isWord("WHERE") || t[itemsEnd].isWord("UNION") ||
                               t[itemsEnd].isWord("ORDER") || t[itemsEnd].isWord("GROUP") ||
                               t[itemsEnd].isWord("COMPUTE")))
                break;
        }
        std::vector<Token> items;
        size_t assignments = 0, itemCount = 0, aliases = 0;
        size_t start = itemsBegin;
        depth = 0;
        for (size_t k = itemsBegin; k <= itemsEnd; ++k) {
            if (k < itemsEnd && t[k].isOp("(")) ++depth;
            if (k < itemsEnd && t[k].isOp(")")) --depth;
            if (k < itemsEnd && !(depth == 0 && t[k].isOp(","))) continue;
            ++itemCount;
            if (!items.empty()) items.push_back(Token{Token::Kind::Op, ",", {}, false});
            const bool named = k - start >= 3 && t[start + 1].isOp("=");
            if (named && t[start].kind == Token::Kind::Variable) {
                ++assignments;
                n.targets.push_back(t[start].text);
                for (size_t j = start + 2; j < k; ++j) items.push_back(t[j]);
            } else if (named && (isNamePart(t[start]) || t[start].kind == Token::Kind::String)) {
                for (size_t j = start + 2; j < k; ++j) items.push_back(t[j]);
                ++aliases;
                items.push_back(Token{Token::Kind::Word, "AS", {}, true});
                Token alias = t[start];
                alias.kind = Token::Kind::Name;
                alias.spaceBefore = true;
                items.push_back(std::move(alias));
            } else {
                for (size_t j = start; j < k; ++j) items.push_back(t[j]);
            }
            start = k + 1;
        }
        if (assignments > 0 && assignments != itemCount)
            return fail(141,
                        "A SELECT statement that assigns a value to a variable must not be "
                        "combined with data-retrieval operations.");
        const bool into = itemsEnd < t.size() && t[itemsEnd].isWord("INTO");
        if (assignments == 0 && aliases == 0 && !into) return true;
        if (!items.empty()) items.front().spaceBefore = true;
        std::vector<Token> out(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(itemsBegin));
        out.insert(out.end(), items.begin(), items.end());
        size_t rest = itemsEnd;
        if (rest < t.size() && t[rest].isWord("INTO")) {
            if (rest + 1 >= t.size() || !isNamePart(t[rest + 1])) return syntaxNear(i_);
            n.kind = Node::Kind::SelectInto;
            n.target = t[rest + 1];
            rest += 2;
            // A qualified target keeps its last part.
            while (rest + 1 < t.size() && t[rest].isOp(".") && isNamePart(t[rest + 1])) {
                n.target = t[rest + 1];
                rest += 2;
            }
        }
        out.insert(out.end(), t.begin() + static_cast<std::ptrdiff_t>(rest), t.end());
        if (assignments > 0) n.kind = Node::Kind::SelectAssign;
        t = std::move(out);
        return true;
    }

    const std::vector<Token>& t_;
    CompileError& error_;
    size_t i_ = 0;
    int loops_ = 0;
    std::set<std::string> declared_;
};

}  // namespace

bool compileBatch(const std::vector<Token>& tokens, std::vector<Node>& nodes, CompileError& error,
                  const std::set<std::string>& declared) {
    error = {};
    Compiler compiler(tokens, error, declared);
    return compiler.batch(nodes);
}

}  // namespace tds
