// The old outer-join operators: "a.x *= b.y" keeps every row of a (b is the
// inner table), "a.x =* b.y" every row of b. Each becomes a LEFT OUTER JOIN
// whose ON clause also takes the WHERE conditions that name only the inner
// table, which is what the old dialect meant by them. Shapes the old dialect
// gave no meaning are refused with its messages. ANSI joins run with each
// FROM item that holds a JOIN in parentheses, so that the comma binds last;
// the tables they may fill with NULLs are noted.
#include <algorithm>
#include <map>
#include <optional>

#include "tools/tdsserver/dialect.h"

namespace tds {
namespace {

struct FromItem {
    size_t begin, end;
    std::string alias, table;  // lower case
};

struct Conjunct {
    size_t begin, end;
    std::set<std::string> aliases;
    std::string preserved, inner;  // set for an outer-join condition
    size_t opAt = 0;
};

bool Keyword(const Token& t) {
    static constexpr std::string_view kWords[] = {
        "AND",    "OR",    "NOT",  "NULL",     "IS",   "LIKE", "IN",     "BETWEEN",
        "ESCAPE", "CASE",  "WHEN", "THEN",     "ELSE", "END",  "EXISTS", "SELECT",
        "FROM",   "WHERE", "AS",   "DISTINCT", "ALL",  "ANY"};
    for (auto w : kWords) {
        if (t.IsWord(w)) return true;
    }
    return false;
}

class Resolver {
  public:
    Resolver(const std::vector<FromItem>& items, const ColumnLookup& columns)
        : items_(items), columns_(columns) {}

    // Aliases named by the column references in [begin, end).
    std::set<std::string> Aliases(const std::vector<Token>& t, size_t begin, size_t end) {
        std::set<std::string> out;
        for (size_t i = begin; i < end; ++i) {
            if (!IsNamePart(t[i]) || (t[i].kind == Token::Kind::Word && Keyword(t[i]))) continue;
            if (i > begin && t[i - 1].IsOp(".")) continue;
            std::vector<std::string> parts{Lower(t[i].text)};
            size_t j = i + 1;
            while (j + 1 < end && t[j].IsOp(".") && IsNamePart(t[j + 1])) {
                parts.push_back(Lower(t[j + 1].text));
                j += 2;
            }
            if (j < end && t[j].IsOp("(")) {
                i = j - 1;
                continue;  // a function name
            }
            if (parts.size() >= 2) {
                out.insert(parts[parts.size() - 2]);
            } else if (auto owner = OwnerOf(parts[0])) {
                out.insert(*owner);
            }
            i = j - 1;
        }
        return out;
    }

  private:
    std::optional<std::string> OwnerOf(const std::string& column) {
        std::optional<std::string> found;
        for (const auto& item : items_) {
            auto& cols = cache_[item.table];
            if (cols.empty()) cols = columns_(item.table);
            if (std::find(cols.begin(), cols.end(), column) != cols.end()) {
                if (found) return std::nullopt;  // ambiguous
                found = item.alias;
            }
        }
        return found;
    }

    const std::vector<FromItem>& items_;
    const ColumnLookup& columns_;
    std::map<std::string, std::vector<std::string>> cache_;
};

Token Word(std::string text) {
    return Token{Token::Kind::Word, std::move(text), {}, true};
}

// The table of the dotted name at `at` ("t", "dbo.t", "db..t"), lower case.
std::string TableNameAt(const std::vector<Token>& t, size_t at) {
    if (at >= t.size() || !IsNamePart(t[at])) return {};
    std::string table = Lower(t[at].text);
    size_t j = at + 1;
    while (j + 1 < t.size() && t[j].IsOp(".")) {
        if (t[j + 1].IsOp(".")) ++j;
        if (j + 1 >= t.size() || !IsNamePart(t[j + 1])) break;
        table = Lower(t[j + 1].text);
        j += 2;
    }
    return table;
}

// The end of the dotted name at `at`, or `at` when none starts there.
size_t DottedNameEnd(const std::vector<Token>& t, size_t at, size_t end) {
    if (at >= end || !IsNamePart(t[at]) || (t[at].kind == Token::Kind::Word && Keyword(t[at])))
        return at;
    size_t j = at + 1;
    while (j + 1 < end && t[j].IsOp(".") && IsNamePart(t[j + 1])) j += 2;
    return j;
}

// "x.a op y.b": two qualified columns and a comparison, as a join clause is.
bool IsColumnComparison(const std::vector<Token>& t, size_t begin, size_t end) {
    static constexpr std::string_view kComparisons[] = {"=", "<>", "!=", "<", ">", "<=", ">="};
    size_t left = DottedNameEnd(t, begin, end);
    if (left == begin || left - begin < 3 || left >= end) return false;
    bool comparison = false;
    for (auto op : kComparisons) comparison = comparison || t[left].IsOp(op);
    if (!comparison) return false;
    size_t right = DottedNameEnd(t, left + 1, end);
    return right == end && right - (left + 1) >= 3;
}

}  // namespace

void BindCommasLast(std::vector<Token>& t) {
    const size_t from = FindTopLevel(t, 0, "FROM");
    if (from >= t.size()) return;
    std::vector<std::pair<size_t, size_t>> joined;  // [begin, end) of items holding a JOIN
    size_t start = from + 1, itemCount = 1;
    bool join = false;
    int depth = 0;
    size_t i = from + 1;
    for (; i < t.size(); ++i) {
        if (t[i].IsOp("(")) ++depth;
        if (t[i].IsOp(")")) --depth;
        if (depth < 0) break;
        if (depth != 0) continue;
        if (EndsFromClause(t[i])) break;
        if (t[i].IsWord("JOIN")) join = true;
        if (t[i].IsOp(",")) {
            if (join) joined.push_back({start, i});
            start = i + 1;
            join = false;
            ++itemCount;
        }
    }
    if (join) joined.push_back({start, i});
    if (itemCount < 2) return;  // one item binds as it is written
    for (auto it = joined.rbegin(); it != joined.rend(); ++it) {
        t.insert(t.begin() + static_cast<std::ptrdiff_t>(it->second),
                 Token{Token::Kind::Op, ")", {}, false});
        t.insert(t.begin() + static_cast<std::ptrdiff_t>(it->first),
                 Token{Token::Kind::Op, "(", {}, true});
    }
}

void JoinInnerTables(const std::vector<Token>& t, std::set<std::string>& innerTables) {
    const size_t from = FindTopLevel(t, 0, "FROM");
    std::vector<std::string> item;  // the tables of the FROM item so far
    bool expectTable = true;
    int depth = 0;
    for (size_t i = from + 1; i < t.size(); ++i) {
        if (t[i].IsOp("(")) ++depth;
        if (t[i].IsOp(")")) --depth;
        if (depth != 0) continue;
        if (EndsFromClause(t[i])) break;
        if (t[i].IsOp(",")) {
            item.clear();
            expectTable = true;
        } else if (t[i].IsWord("JOIN")) {
            size_t before = i >= 1 && t[i - 1].IsWord("OUTER") ? i - 1 : i;
            const Token* kind = before >= 1 ? &t[before - 1] : nullptr;
            bool left = kind && kind->IsWord("LEFT"), right = kind && kind->IsWord("RIGHT");
            bool full = kind && kind->IsWord("FULL");
            std::string table = TableNameAt(t, i + 1);
            if (right || full) innerTables.insert(item.begin(), item.end());
            if ((left || full) && !table.empty()) innerTables.insert(table);
            if (!table.empty()) item.push_back(table);
        } else if (expectTable && IsNamePart(t[i])) {
            item.push_back(TableNameAt(t, i));
            expectTable = false;
        }
    }
}

bool RewriteOuterJoins(std::vector<Token>& t, const ColumnLookup& columns,
                       std::set<std::string>& innerTables, std::string& error, int& errorNumber) {
    errorNumber = 303;
    // Top-level clause positions.
    size_t from = t.size(), where = t.size(), whereEnd = t.size();
    int depth = 0;
    bool any = false;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].IsOp("(")) ++depth;
        if (t[i].IsOp(")")) --depth;
        if (depth != 0) continue;
        if (from == t.size() && t[i].IsWord("FROM"))
            from = i;
        else if (from < t.size() && where == t.size() && t[i].IsWord("WHERE"))
            where = i;
        else if (where < t.size() && whereEnd == t.size() &&
                 (t[i].IsWord("GROUP") || t[i].IsWord("HAVING") || t[i].IsWord("ORDER") ||
                  t[i].IsWord("UNION") || t[i].IsWord("FOR")))
            whereEnd = i;
        if (where < t.size() && whereEnd == t.size() && (t[i].IsOp("*=") || t[i].IsOp("=*")))
            any = true;
    }
    if (!any) return true;

    std::vector<FromItem> items;
    depth = 0;
    size_t start = from + 1;
    for (size_t i = from + 1; i <= where; ++i) {
        if (i < where && t[i].IsOp("(")) ++depth;
        if (i < where && t[i].IsOp(")")) --depth;
        if (i == where || (depth == 0 && t[i].IsOp(","))) {
            if (start >= i || !IsNamePart(t[start])) {
                error = "Outer-join operators need a plain list of tables.";
                return false;
            }
            size_t j = start + 1;
            std::string table = Lower(t[start].text);
            while (j + 1 < i && t[j].IsOp(".")) {
                if (t[j + 1].IsOp(".")) ++j;  // "db..table"
                table = Lower(t[j + 1].text);
                j += 2;
            }
            if (j < i && t[j].IsWord("AS")) ++j;
            std::string alias = table;
            if (j < i && IsNamePart(t[j])) alias = Lower(t[j++].text);
            if (j != i) {
                error = "Outer-join operators cannot be mixed with JOIN clauses.";
                return false;
            }
            items.push_back({start, i, alias, table});
            start = i + 1;
        }
    }

    Resolver resolver(items, columns);
    std::vector<Conjunct> conjuncts;
    depth = 0;
    start = where + 1;
    bool betweenOpen = false;
    for (size_t i = where + 1; i <= whereEnd; ++i) {
        if (i < whereEnd) {
            if (t[i].IsOp("(")) ++depth;
            if (t[i].IsOp(")")) --depth;
            if (depth == 0 && t[i].IsWord("BETWEEN")) betweenOpen = true;
        }
        bool boundary = i == whereEnd || (depth == 0 && t[i].IsWord("AND") && !betweenOpen);
        if (i < whereEnd && depth == 0 && t[i].IsWord("AND") && betweenOpen) betweenOpen = false;
        if (!boundary) continue;
        Conjunct c{start, i, resolver.Aliases(t, start, i), {}, {}, 0};
        int d = 0;
        for (size_t k = start; k < i; ++k) {
            if (t[k].IsOp("(")) ++d;
            if (t[k].IsOp(")")) --d;
            if (d == 0 && (t[k].IsOp("*=") || t[k].IsOp("=*"))) {
                auto left = resolver.Aliases(t, start, k);
                auto right = resolver.Aliases(t, k + 1, i);
                if (left.size() != 1 || right.size() != 1) {
                    error = "Each side of an outer-join operator must name one table's column.";
                    return false;
                }
                bool leftKept = t[k].IsOp("*=");
                c.preserved = leftKept ? *left.begin() : *right.begin();
                c.inner = leftKept ? *right.begin() : *left.begin();
                c.opAt = k;
            }
        }
        conjuncts.push_back(std::move(c));
        start = i + 1;
    }

    std::set<std::string> known;
    for (const auto& item : items) known.insert(item.alias);
    for (const auto& c : conjuncts) {
        for (const auto& a : c.aliases) {
            if (known.count(a)) continue;
            error = "The column prefix '" + a +
                    "' does not match with a table name or alias name used in the query.";
            errorNumber = 107;
            return false;
        }
    }
    std::set<std::string> inner;
    for (const auto& c : conjuncts) {
        if (c.inner.empty()) continue;
        if (c.inner == c.preserved) {
            error = "The table '" + c.inner + "' is joined to itself by an outer-join clause.";
            return false;
        }
        inner.insert(c.inner);
    }
    // The old dialect gives no meaning to an inner table that a plain column
    // comparison also joins to another table.
    for (const auto& c : conjuncts) {
        if (!c.inner.empty() || c.aliases.size() != 2 || !IsColumnComparison(t, c.begin, c.end))
            continue;
        for (const auto& a : c.aliases) {
            if (!inner.count(a)) continue;
            error = "The table '" + a +
                    "' is an inner member of an outer-join clause. This is not allowed if the "
                    "table also participates in a regular join clause.";
            return false;
        }
    }
    std::map<std::string, std::vector<const Conjunct*>> on;
    std::vector<const Conjunct*> rest;
    for (const auto& c : conjuncts) {
        if (!c.inner.empty())
            on[c.inner].push_back(&c);
        else if (c.aliases.size() == 1 && inner.count(*c.aliases.begin()))
            on[*c.aliases.begin()].push_back(&c);
        else
            rest.push_back(&c);
    }

    std::vector<Token> out(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(from + 1));
    std::set<std::string> placed;
    bool first = true;
    for (const auto& item : items) {
        if (inner.count(item.alias)) continue;
        if (!first) out.push_back(Token{Token::Kind::Op, ",", {}, false});
        first = false;
        for (size_t k = item.begin; k < item.end; ++k) out.push_back(t[k]);
        placed.insert(item.alias);
    }
    size_t remaining = 0;
    for (const auto& item : items) remaining += inner.count(item.alias);
    while (remaining > 0) {
        bool progress = false;
        for (const auto& item : items) {
            if (!inner.count(item.alias) || placed.count(item.alias)) continue;
            bool ready = true;
            for (const Conjunct* c : on[item.alias]) {
                for (const auto& a : c->aliases)
                    ready = ready && (a == item.alias || placed.count(a));
            }
            if (!ready) continue;
            out.push_back(Word("LEFT"));
            out.push_back(Word("OUTER"));
            out.push_back(Word("JOIN"));
            for (size_t k = item.begin; k < item.end; ++k) out.push_back(t[k]);
            out.push_back(Word("ON"));
            bool firstCond = true;
            for (const Conjunct* c : on[item.alias]) {
                if (!firstCond) out.push_back(Word("AND"));
                firstCond = false;
                out.push_back(Token{Token::Kind::Op, "(", {}, true});
                for (size_t k = c->begin; k < c->end; ++k) {
                    Token tok = t[k];
                    if (k == c->opAt) tok = Token{Token::Kind::Op, "=", {}, true};
                    out.push_back(tok);
                }
                out.push_back(Token{Token::Kind::Op, ")", {}, false});
            }
            placed.insert(item.alias);
            innerTables.insert(item.table);
            --remaining;
            progress = true;
        }
        if (!progress) {
            error = "The outer-join conditions of this query form a cycle.";
            return false;
        }
    }
    if (!rest.empty()) {
        out.push_back(Word("WHERE"));
        bool firstCond = true;
        for (const Conjunct* c : rest) {
            if (!firstCond) out.push_back(Word("AND"));
            firstCond = false;
            for (size_t k = c->begin; k < c->end; ++k) out.push_back(t[k]);
        }
    }
    out.insert(out.end(), t.begin() + static_cast<std::ptrdiff_t>(whereEnd), t.end());
    t = std::move(out);
    return true;
}

}  // namespace tds
