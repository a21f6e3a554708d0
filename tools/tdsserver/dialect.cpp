// Batch splitting and the token rewrites every statement gets; see dialect.h.
#include "tools/tdsserver/dialect.h"

#include <algorithm>
#include <cctype>

#include "tools/tdsserver/date_time.h"

namespace tds {
namespace {

// SQL Server's answer, from level 90 on, to the old outer-join operators.
constexpr const char* kOldOuterJoinRefused =
    "The query uses non-ANSI outer join operators (\"*=\" or \"=*\"). To run this query "
    "without modification, please set the compatibility level for current database to 80, "
    "using the SET COMPATIBILITY_LEVEL option of ALTER DATABASE. It is strongly recommended to "
    "rewrite the query using ANSI outer join operators (LEFT OUTER JOIN, RIGHT OUTER JOIN). In "
    "the future versions of SQL Server, non-ANSI join operators will not be supported even in "
    "backward-compatibility modes.";

bool StartsStatement(const Token& t) {
    static constexpr std::string_view kStarts[] = {
        "SELECT",  "SET",   "USE",   "INSERT", "UPDATE",   "DELETE", "CREATE", "DROP",   "ALTER",
        "DECLARE", "PRINT", "BEGIN", "COMMIT", "ROLLBACK", "IF",     "EXEC",   "EXECUTE"};
    for (auto s : kStarts) {
        if (t.IsWord(s)) return true;
    }
    return false;
}

Statement::Kind KindOf(const Token& first) {
    if (first.IsWord("SELECT")) return Statement::Kind::Select;
    if (first.IsWord("SET")) return Statement::Kind::Set;
    if (first.IsWord("USE")) return Statement::Kind::Use;
    return Statement::Kind::Other;
}

// Ends of a dotted name chain starting at i ("db.dbo.t", "db..t", "a.b").
std::size_t ChainEnd(const std::vector<Token>& t, std::size_t i) {
    // The result is one past the last part: "db..t" at i gives i + 4, since the empty middle part
    // takes both dots in one step. A dot with no name after it stays out of the chain.
    std::size_t j = i + 1;
    while (j + 1 < t.size() && t[j].IsOp(".")) {
        if (IsNamePart(t[j + 1]) && !t[j + 1].spaceBefore) {
            j += 2;
        } else if (t[j + 1].IsOp(".") && j + 2 < t.size() && IsNamePart(t[j + 2])) {
            j += 3;
        } else {
            break;
        }
    }
    return j;
}

std::vector<Token> ChainParts(const std::vector<Token>& t, std::size_t begin, std::size_t end) {
    std::vector<Token> parts;
    for (std::size_t k = begin; k < end; ++k) {
        if (IsNamePart(t[k])) parts.push_back(t[k]);
    }
    return parts;
}

// Only within the FROM list does a comma announce another table; after one of these words it
// separates columns or values again.
bool EndsFromList(const Token& t) {
    static constexpr std::string_view kEnds[] = {"WHERE",  "GROUP",   "ORDER", "HAVING",
                                                 "UNION",  "COMPUTE", "ON",    "SET",
                                                 "VALUES", "SELECT",  "FOR"};
    for (auto s : kEnds) {
        if (t.IsWord(s)) return true;
    }
    return false;
}

Token StringToken(std::string text, bool space) {
    return Token{Token::Kind::String, std::move(text), {}, space};
}

// Rewrites names, prefixes, literals and variables, leaving structure alone.
std::vector<Token> RewriteTokens(const std::vector<Token>& in, int spid) {
    std::vector<Token> out;
    // One flag for each open parenthesis, plus one for the statement itself, tells whether a FROM
    // list is running at that depth. A comma within a call is thus not taken for one between
    // tables. The first flag is not popped, so back() stays valid on an unmatched ")".
    std::vector<bool> fromList(1, false);
    // Set while the next name is a table's; that name clears it.
    bool expectTable = false;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const Token& t = in[i];
        // N'...' is a Unicode text: the text, marked national.
        if (t.IsWord("N") && i + 1 < in.size() && in[i + 1].kind == Token::Kind::String &&
            !in[i + 1].spaceBefore && !in[i + 1].doubleQuoted) {
            Token text = in[++i];
            text.national = true;
            text.spaceBefore = t.spaceBefore;
            out.push_back(std::move(text));
            continue;
        }
        // 0x0102 is binary: SQLite's blob literal X'0102' (an odd digit count
        // takes a leading 0, as SQL Server does).
        if (t.kind == Token::Kind::Number && t.text.size() >= 2 && t.text[0] == '0' &&
            (t.text[1] == 'x' || t.text[1] == 'X')) {
            std::string digits = t.text.substr(2);
            if (digits.size() % 2 != 0) digits.insert(0, "0");
            out.push_back(Token{Token::Kind::Number, "X'" + digits + "'", {}, t.spaceBefore});
            continue;
        }
        if (t.IsOp("(")) {
            fromList.push_back(false);
        } else if (t.IsOp(")") && fromList.size() > 1) {
            fromList.pop_back();
        }
        if (t.IsWord("FROM") || t.IsWord("JOIN") || t.IsWord("INTO") || t.IsWord("UPDATE") ||
            t.IsWord("TABLE")) {
            // UPDATE and INTO announce one table but open no list, so the comma in "UPDATE t SET a
            // = 1, b = 2" does not lead to a table name.
            if (t.IsWord("FROM")) fromList.back() = true;
            expectTable = true;
            out.push_back(t);
            continue;
        }
        if (t.IsOp(",") && fromList.back()) expectTable = true;
        if (EndsFromList(t)) fromList.back() = false;
        if (t.IsWord("ISNULL") && i + 1 < in.size() && in[i + 1].IsOp("(")) {
            // SQLite reads ISNULL as an operator; the function is its ifnull.
            out.push_back(Token{Token::Kind::Word, "ifnull", {}, t.spaceBefore});
            expectTable = false;
            continue;
        }
        if (IsNamePart(t)) {
            std::size_t end = ChainEnd(in, i);
            std::vector<Token> parts = ChainParts(in, i, end);
            if (expectTable || parts.size() > 2) {
                // A table keeps its last part, as SQLite would read a part before it as the name
                // of an attached database: "db.dbo.t" becomes "t". A column keeps its table too:
                // "db.dbo.t.c" becomes "t.c", while "t.c" passes unchanged.
                std::size_t keep = expectTable ? 1 : 2;
                for (std::size_t k = parts.size() - keep; k < parts.size(); ++k) {
                    Token p = parts[k];
                    p.spaceBefore = k == parts.size() - keep ? t.spaceBefore : false;
                    out.push_back(p);
                    if (k + 1 < parts.size()) out.push_back(Token{Token::Kind::Op, ".", {}, false});
                }
                expectTable = false;
                i = end - 1;
                continue;
            }
            expectTable = false;
            if (t.IsWord("TRAN")) {
                out.push_back(Token{Token::Kind::Word, "TRANSACTION", {}, t.spaceBefore});
                continue;
            }
        }
        if (t.kind == Token::Kind::Escape) {
            auto dt = ParseDateTime(t.value);
            if (dt) {
                out.push_back(StringToken(CanonicalText(*dt), t.spaceBefore));
                continue;
            }
        }
        if (t.kind == Token::Kind::String) {
            // A text that ParseDateTime accepts takes the stored form, so that it compares with
            // datetime columns as text: '01/31/1999' becomes '1999-01-31 00:00:00.000'. Other
            // texts fall through unchanged.
            auto dt = ParseDateTime(t.text);
            if (dt) {
                Token text = StringToken(CanonicalText(*dt), t.spaceBefore);
                text.national = t.national;
                out.push_back(std::move(text));
                continue;
            }
        }
        if (t.kind == Token::Kind::Variable) {
            std::string name = Upper(t.text);
            // The 0 stays for @@TRANCOUNT and @@ERROR. A name not listed below gets its own token
            // back, so a statement's @name parameters stay in the text for binding.
            Token r{Token::Kind::Number, "0", {}, t.spaceBefore};
            if (name == "@@SPID")
                r.text = std::to_string(spid);
            else if (name == "@@VERSION")
                r = StringToken("Microsoft SQL Server 8.00.2039 (vodrix-tdsserver)", t.spaceBefore);
            else if (name == "@@SERVERNAME")
                r = StringToken("vodrix-tdsserver", t.spaceBefore);
            else if (name == "@@ROWCOUNT")
                r = Token{Token::Kind::Word, "changes()", {}, t.spaceBefore};
            else if (name != "@@TRANCOUNT" && name != "@@ERROR")
                r = t;
            out.push_back(r);
            continue;
        }
        out.push_back(t);
    }
    return out;
}

// Splits tokens [begin, end) at depth-0 commas.
std::vector<std::pair<std::size_t, std::size_t>> SplitCommas(const std::vector<Token>& t,
                                                             std::size_t begin, std::size_t end) {
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    int depth = 0;
    std::size_t start = begin;
    for (std::size_t i = begin; i < end; ++i) {
        if (t[i].IsOp("(")) ++depth;
        if (t[i].IsOp(")")) --depth;
        if (depth == 0 && t[i].IsOp(",")) {
            parts.emplace_back(start, i);
            start = i + 1;
        }
    }
    if (start < end) parts.emplace_back(start, end);
    return parts;
}

// Reads from the first COMPUTE to the end of the statement, one clause for each COMPUTE. "COMPUTE
// sum(price), avg(price) BY type" gives one clause with the aggregates sum and avg of "price" and
// the BY expression "type". False comes with the error text, and out may then hold the clauses
// read before it.
bool ParseComputes(const std::vector<Token>& t, std::size_t at, std::vector<ComputeClause>& out,
                   std::string& error) {
    std::size_t i = at;
    while (i < t.size()) {
        if (!t[i].IsWord("COMPUTE")) {
            error = "Incorrect syntax near '" + t[i].text + "'.";
            return false;
        }
        ++i;
        ComputeClause clause;
        for (;;) {
            if (i + 1 >= t.size() || t[i].kind != Token::Kind::Word || !t[i + 1].IsOp("(")) {
                error = "Incorrect syntax near the keyword 'COMPUTE'.";
                return false;
            }
            std::string fn;
            for (char c : t[i].text)
                fn.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            if (fn != "sum" && fn != "avg" && fn != "min" && fn != "max" && fn != "count") {
                error = "'" + t[i].text + "' is not a recognized aggregate for COMPUTE.";
                return false;
            }
            // Counting depth finds the parenthesis that closes the call: in sum(a*(b+c)) the inner
            // one only brings depth back to 1, and the argument is "a*(b+c)".
            std::size_t open = i + 1, close = open;
            int depth = 0;
            for (; close < t.size(); ++close) {
                if (t[close].IsOp("(")) ++depth;
                if (t[close].IsOp(")") && --depth == 0) break;
            }
            if (close >= t.size()) {
                error = "Incorrect syntax near ')'.";
                return false;
            }
            clause.aggregates.push_back({fn, Normalise(t, open + 1, close)});
            i = close + 1;
            if (i < t.size() && t[i].IsOp(",")) {
                ++i;
                continue;
            }
            break;
        }
        if (i < t.size() && t[i].IsWord("BY")) {
            std::size_t end = i + 1;
            while (end < t.size() && !t[end].IsWord("COMPUTE")) ++end;
            for (auto [b, e] : SplitCommas(t, i + 1, end))
                clause.byExpressions.push_back(Normalise(t, b, e));
            i = end;
        }
        out.push_back(std::move(clause));
    }
    return true;
}

}  // namespace

// Makes a key for comparing expressions as text: lower case, without the spaces between tokens, so
// "T.Price * 2" gives "t.price*2". Select items and COMPUTE arguments must both go through it to
// be comparable.
std::string Normalise(const std::vector<Token>& tokens, std::size_t begin, std::size_t end) {
    std::string out;
    for (std::size_t i = begin; i < end && i < tokens.size(); ++i) {
        for (char c : tokens[i].text)
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

// Statements need no separator, so a new one starts at a starting word outside parentheses, unless
// that word continues the current statement. After a ";" one empty statement stands at the end of
// out as the place for the next token; it is dropped at the end if nothing follows.
std::vector<Statement> SplitBatch(const std::vector<Token>& tokens) {
    std::vector<Statement> out;
    int depth = 0;
    bool updateSetSeen = false, selectSeen = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.IsOp(";")) {
            depth = 0;
            if (!out.empty() && !out.back().tokens.empty()) out.push_back({});
            continue;
        }
        bool split = false;
        if (depth == 0 && !out.empty() && !out.back().tokens.empty() && StartsStatement(t)) {
            const Statement& cur = out.back();
            const Token& first = cur.tokens.front();
            const Token& prev = cur.tokens.back();
            split = true;
            // The first SET of an UPDATE is part of it; a second one, as in "UPDATE t SET a = 1
            // SET NOCOUNT ON", starts a statement.
            if (t.IsWord("SET") && first.IsWord("UPDATE") && !updateSetSeen) split = false;
            if (t.IsWord("SELECT")) {
                if (prev.IsWord("UNION") || prev.IsWord("ALL") || prev.IsWord("EXCEPT") ||
                    prev.IsWord("INTERSECT") || prev.IsWord("AS"))
                    split = false;
                // INSERT, CREATE and IF take in their first SELECT at depth 0: "INSERT INTO t
                // SELECT 1 SELECT 2" splits before the second.
                if ((first.IsWord("INSERT") || first.IsWord("CREATE") || first.IsWord("IF")) &&
                    !selectSeen)
                    split = false;
            }
        }
        if (out.empty() || out.back().tokens.empty() || split) {
            if (out.empty() || !out.back().tokens.empty()) out.push_back({});
            out.back().kind = KindOf(t);
            depth = 0;
            updateSetSeen = false;
            selectSeen = false;
        }
        if (t.IsOp("(")) ++depth;
        if (t.IsOp(")")) --depth;
        // The flags change after the split test, which must see the state before this token; set
        // earlier, the first SET of an UPDATE would already split it.
        if (depth == 0 && t.IsWord("SET")) updateSetSeen = true;
        if (depth == 0 && t.IsWord("SELECT")) selectSeen = true;
        out.back().tokens.push_back(t);
    }
    if (!out.empty() && out.back().tokens.empty()) out.pop_back();
    return out;
}

// Must run before TranslateStatement, which would take a double-quoted text for a literal and
// could rewrite it as a date. Single-quoted texts stay strings.
void ReadQuotedTextsAsNames(std::vector<Token>& tokens) {
    for (Token& t : tokens)
        if (t.kind == Token::Kind::String && t.doubleQuoted) t.kind = Token::Kind::Name;
}

// Works on a copy of the tokens in a fixed order: old join operators refused, then for a SELECT
// the TOP, COMPUTE, select items and joins, then the rewrites common to all kinds of statement. A
// refusal returns with error set before sql is written, so the caller has to look at error first.
Translation TranslateStatement(const Statement& statement, const ColumnLookup& columns, int spid,
                               const DialectSettings& settings) {
    Translation tr;
    std::vector<Token> tokens = statement.tokens;
    if (settings.compatibility >= 90) {
        for (const Token& t : tokens) {
            if (t.IsOp("*=") || t.IsOp("=*")) {
                tr.error = kOldOuterJoinRefused;
                tr.errorNumber = 4147;
                return tr;
            }
        }
    }
    std::string limit;
    if (statement.kind == Statement::Kind::Select) {
        // SQLite has no TOP, so its number moves to a LIMIT at the end: "SELECT DISTINCT TOP 5 a
        // FROM t" becomes "SELECT DISTINCT a FROM t LIMIT 5". After the erase, at is the index of
        // the first select item.
        std::size_t at = 1;
        if (at < tokens.size() && (tokens[at].IsWord("DISTINCT") || tokens[at].IsWord("ALL"))) ++at;
        if (at + 1 < tokens.size() && tokens[at].IsWord("TOP") &&
            tokens[at + 1].kind == Token::Kind::Number) {
            limit = tokens[at + 1].text;
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at),
                         tokens.begin() + static_cast<std::ptrdiff_t>(at + 2));
        }
        std::size_t compute = FindTopLevel(tokens, 0, "COMPUTE");
        if (compute < tokens.size() && settings.compatibility >= 110) {
            tr.error = "Incorrect syntax near 'COMPUTE'.";
            return tr;
        }
        if (compute < tokens.size()) {
            if (!ParseComputes(tokens, compute, tr.computes, tr.error)) return tr;
            // SQLite does not know COMPUTE, so the clauses leave the text here and go on in
            // tr.computes. What remains is the plain query, to whose end the LIMIT can be added.
            tokens.resize(compute);
        }
        std::size_t from = FindTopLevel(tokens, 0, "FROM");
        // One entry for each select item, in order, with the texts it is known by: "price * 2 AS
        // total" gives "price*2astotal", "total" and "price*2"; "t.price" gives itself and
        // "price". This comes before RewriteTokens, so the forms follow the client's spelling of
        // names.
        for (auto [b, e] : SplitCommas(tokens, at, from)) {
            std::vector<std::string> forms{Normalise(tokens, b, e)};
            // "expr AS name" or "expr name" is also known by its name; a dotted
            // column reference also by its last part.
            if (e - b >= 2 && IsNamePart(tokens[e - 1]) && !tokens[e - 2].IsOp(".")) {
                forms.push_back(Normalise(tokens, e - 1, e));
                std::size_t exprEnd = tokens[e - 2].IsWord("AS") ? e - 2 : e - 1;
                forms.push_back(Normalise(tokens, b, exprEnd));
            }
            if (e - b == 3 && tokens[b + 1].IsOp(".")) forms.push_back(Normalise(tokens, e - 1, e));
            tr.selectItems.push_back(std::move(forms));
        }
        // Looked up now, because RewriteOuterJoins is given these tokens to rewrite and the answer
        // is needed after it.
        bool oldJoins = std::any_of(tokens.begin(), tokens.end(),
                                    [](const Token& t) { return t.IsOp("*=") || t.IsOp("=*"); });
        if (!RewriteOuterJoins(tokens, columns, tr.innerTables, tr.error, tr.errorNumber))
            return tr;
        JoinInnerTables(tokens, tr.innerTables);
        if (!oldJoins) BindCommasLast(tokens);
    }
    std::vector<Token> rewritten = RewriteTokens(tokens, spid);
    tr.sql = RenderTokens(rewritten, 0, rewritten.size());
    if (!limit.empty()) tr.sql += " LIMIT " + limit;
    return tr;
}

}  // namespace tds
