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
    std::size_t begin, end;
    std::string alias, table;  // lower case
};

struct Conjunct {
    std::size_t begin, end;
    std::set<std::string> aliases;
    std::string preserved, inner;  // set for an outer-join condition
    std::size_t opAt = 0;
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
    std::set<std::string> Aliases(const std::vector<Token>& t, std::size_t begin, std::size_t end) {
        std::set<std::string> out;
        for (std::size_t i = begin; i < end; ++i) {
            if (!IsNamePart(t[i]) || (t[i].kind == Token::Kind::Word && Keyword(t[i]))) continue;
            if (i > begin && t[i - 1].IsOp(".")) continue;
            std::vector<std::string> parts{Lower(t[i].text)};
            std::size_t j = i + 1;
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
std::string TableNameAt(const std::vector<Token>& t, std::size_t at) {
    if (at >= t.size() || !IsNamePart(t[at])) return {};
    std::string table = Lower(t[at].text);
    std::size_t j = at + 1;
    while (j + 1 < t.size() && t[j].IsOp(".")) {
        if (t[j + 1].IsOp(".")) ++j;
        if (j + 1 >= t.size() || !IsNamePart(t[j + 1])) break;
        table = Lower(t[j + 1].text);
        j += 2;
    }
    return table;
}

// The end of the dotted name at `at`, or `at` when none starts there.
std::size_t DottedNameEnd(const std::vector<Token>& t, std::size_t at, std::size_t end) {
    if (at >= end || !IsNamePart(t[at]) || (t[at].kind == Token::Kind::Word && Keyword(t[at])))
        return at;
    std::size_t j = at + 1;
    while (j + 1 < end && t[j].IsOp(".") && IsNamePart(t[j + 1])) j += 2;
    return j;
}

// "x.a op y.b": two qualified columns and a comparison, as a join clause is.
bool IsColumnComparison(const std::vector<Token>& t, std::size_t begin, std::size_t end) {
    static constexpr std::string_view kComparisons[] = {"=", "<>", "!=", "<", ">", "<=", ">="};
    std::size_t left = DottedNameEnd(t, begin, end);
    if (left == begin || left - begin < 3 || left >= end) return false;
    bool comparison = false;
    for (auto op : kComparisons) comparison = comparison || t[left].IsOp(op);
    if (!comparison) return false;
    std::size_t right = DottedNameEnd(t, left + 1, end);
    return right == end && right - (left + 1) >= 3;
}

// The top-level FROM and WHERE of a statement, and where its WHERE ends.
struct Clauses {
    std::size_t from, where, whereEnd;
    bool outerOperators;  // the WHERE holds a *= or =*
};

Clauses FindClauses(const std::vector<Token>& t) {
    Clauses c{t.size(), t.size(), t.size(), false};
    int depth = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].IsOp("(")) ++depth;
        if (t[i].IsOp(")")) --depth;
        if (depth != 0) continue;
        if (c.from == t.size() && t[i].IsWord("FROM"))
            c.from = i;
        else if (c.from < t.size() && c.where == t.size() && t[i].IsWord("WHERE"))
            c.where = i;
        else if (c.where < t.size() && c.whereEnd == t.size() &&
                 (t[i].IsWord("GROUP") || t[i].IsWord("HAVING") || t[i].IsWord("ORDER") ||
                  t[i].IsWord("UNION") || t[i].IsWord("FOR")))
            c.whereEnd = i;
        if (c.where < t.size() && c.whereEnd == t.size() && (t[i].IsOp("*=") || t[i].IsOp("=*")))
            c.outerOperators = true;
    }
    return c;
}

// A shape the old dialect refuses: its message, and its number unless 303.
struct Refusal {
    std::string& error;
    int& errorNumber;

    bool Refuse(std::string text, int number = 303) {
        error = std::move(text);
        errorNumber = number;
        return false;
    }
};

// The FROM list between FROM and WHERE: tables, each with an optional alias.
bool ReadFromItems(const std::vector<Token>& t, const Clauses& clauses,
                   std::vector<FromItem>& items, Refusal& refusal) {
    int depth = 0;
    std::size_t start = clauses.from + 1;
    for (std::size_t i = clauses.from + 1; i <= clauses.where; ++i) {
        if (i < clauses.where && t[i].IsOp("(")) ++depth;
        if (i < clauses.where && t[i].IsOp(")")) --depth;
        if (i != clauses.where && (depth != 0 || !t[i].IsOp(","))) continue;
        if (start >= i || !IsNamePart(t[start]))
            return refusal.Refuse("Outer-join operators need a plain list of tables.");
        std::size_t j = start + 1;
        std::string table = Lower(t[start].text);
        while (j + 1 < i && t[j].IsOp(".")) {
            if (t[j + 1].IsOp(".")) ++j;  // "db..table"
            table = Lower(t[j + 1].text);
            j += 2;
        }
        if (j < i && t[j].IsWord("AS")) ++j;
        std::string alias = table;
        if (j < i && IsNamePart(t[j])) alias = Lower(t[j++].text);
        if (j != i)
            return refusal.Refuse("Outer-join operators cannot be mixed with JOIN clauses.");
        items.push_back({start, i, alias, table});
        start = i + 1;
    }
    return true;
}

// Notes the preserved and the inner table of a condition that holds an
// outer-join operator at its top level.
bool NoteOuterOperator(const std::vector<Token>& t, Resolver& resolver, Conjunct& c,
                       Refusal& refusal) {
    int depth = 0;
    for (std::size_t k = c.begin; k < c.end; ++k) {
        if (t[k].IsOp("(")) ++depth;
        if (t[k].IsOp(")")) --depth;
        if (depth != 0 || !(t[k].IsOp("*=") || t[k].IsOp("=*"))) continue;
        auto left = resolver.Aliases(t, c.begin, k);
        auto right = resolver.Aliases(t, k + 1, c.end);
        if (left.size() != 1 || right.size() != 1)
            return refusal.Refuse(
                "Each side of an outer-join operator must name one table's column.");
        bool leftKept = t[k].IsOp("*=");
        c.preserved = leftKept ? *left.begin() : *right.begin();
        c.inner = leftKept ? *right.begin() : *left.begin();
        c.opAt = k;
    }
    return true;
}

// The WHERE conditions joined by AND at the top level (the AND of a BETWEEN
// joins nothing), each with the aliases it names.
bool ReadConjuncts(const std::vector<Token>& t, const Clauses& clauses, Resolver& resolver,
                   std::vector<Conjunct>& conjuncts, Refusal& refusal) {
    int depth = 0;
    std::size_t start = clauses.where + 1;
    bool betweenOpen = false;
    for (std::size_t i = clauses.where + 1; i <= clauses.whereEnd; ++i) {
        if (i < clauses.whereEnd) {
            if (t[i].IsOp("(")) ++depth;
            if (t[i].IsOp(")")) --depth;
            if (depth == 0 && t[i].IsWord("BETWEEN")) betweenOpen = true;
        }
        const bool topAnd = i < clauses.whereEnd && depth == 0 && t[i].IsWord("AND");
        const bool boundary = i == clauses.whereEnd || (topAnd && !betweenOpen);
        if (topAnd && betweenOpen) betweenOpen = false;
        if (!boundary) continue;
        Conjunct c{start, i, resolver.Aliases(t, start, i), {}, {}, 0};
        if (!NoteOuterOperator(t, resolver, c, refusal)) return false;
        conjuncts.push_back(std::move(c));
        start = i + 1;
    }
    return true;
}

// The inner tables of the outer-join conditions, refusing what the old
// dialect gives no meaning: a prefix that names no table, a table joined to
// itself, an inner table that a plain column comparison also joins.
bool FindInnerTables(const std::vector<Token>& t, const std::vector<FromItem>& items,
                     const std::vector<Conjunct>& conjuncts, std::set<std::string>& inner,
                     Refusal& refusal) {
    std::set<std::string> known;
    for (const auto& item : items) known.insert(item.alias);
    for (const auto& c : conjuncts) {
        for (const auto& a : c.aliases) {
            if (known.count(a)) continue;
            return refusal.Refuse(
                "The column prefix '" + a +
                    "' does not match with a table name or alias name used in the query.",
                107);
        }
    }
    for (const auto& c : conjuncts) {
        if (c.inner.empty()) continue;
        if (c.inner == c.preserved)
            return refusal.Refuse("The table '" + c.inner +
                                  "' is joined to itself by an outer-join clause.");
        inner.insert(c.inner);
    }
    for (const auto& c : conjuncts) {
        if (!c.inner.empty() || c.aliases.size() != 2 || !IsColumnComparison(t, c.begin, c.end))
            continue;
        for (const auto& a : c.aliases) {
            if (!inner.count(a)) continue;
            return refusal.Refuse(
                "The table '" + a +
                "' is an inner member of an outer-join clause. This is not allowed if the "
                "table also participates in a regular join clause.");
        }
    }
    return true;
}

// Where each condition goes: into the ON of the inner table it is about, or
// into the WHERE.
struct Placement {
    std::map<std::string, std::vector<const Conjunct*>> on;
    std::vector<const Conjunct*> where;
};

Placement PlaceConditions(const std::vector<Conjunct>& conjuncts,
                          const std::set<std::string>& inner) {
    Placement placement;
    for (const auto& c : conjuncts) {
        if (!c.inner.empty())
            placement.on[c.inner].push_back(&c);
        else if (c.aliases.size() == 1 && inner.count(*c.aliases.begin()))
            placement.on[*c.aliases.begin()].push_back(&c);
        else
            placement.where.push_back(&c);
    }
    return placement;
}

void AppendRange(const std::vector<Token>& t, std::size_t begin, std::size_t end,
                 std::vector<Token>& out) {
    out.insert(out.end(), t.begin() + static_cast<std::ptrdiff_t>(begin),
               t.begin() + static_cast<std::ptrdiff_t>(end));
}

// "LEFT OUTER JOIN item ON (c1) AND (c2) ...", each outer-join operator as "=".
void AppendLeftJoin(const std::vector<Token>& t, const FromItem& item,
                    const std::vector<const Conjunct*>& on, std::vector<Token>& out) {
    out.push_back(Word("LEFT"));
    out.push_back(Word("OUTER"));
    out.push_back(Word("JOIN"));
    AppendRange(t, item.begin, item.end, out);
    out.push_back(Word("ON"));
    bool firstCond = true;
    for (const Conjunct* c : on) {
        if (!firstCond) out.push_back(Word("AND"));
        firstCond = false;
        out.push_back(Token{Token::Kind::Op, "(", {}, true});
        for (std::size_t k = c->begin; k < c->end; ++k)
            out.push_back(k == c->opAt ? Token{Token::Kind::Op, "=", {}, true} : t[k]);
        out.push_back(Token{Token::Kind::Op, ")", {}, false});
    }
}

// The FROM list anew: the preserved tables as they stood, then each inner
// table as a LEFT OUTER JOIN once every table its ON names is placed.
bool AppendJoinedFrom(const std::vector<Token>& t, const std::vector<FromItem>& items,
                      const std::set<std::string>& inner, Placement& placement,
                      std::vector<Token>& out, std::set<std::string>& innerTables,
                      Refusal& refusal) {
    std::set<std::string> placed;
    bool first = true;
    for (const auto& item : items) {
        if (inner.count(item.alias)) continue;
        if (!first) out.push_back(Token{Token::Kind::Op, ",", {}, false});
        first = false;
        AppendRange(t, item.begin, item.end, out);
        placed.insert(item.alias);
    }
    std::size_t remaining = 0;
    for (const auto& item : items) remaining += inner.count(item.alias);
    while (remaining > 0) {
        bool progress = false;
        for (const auto& item : items) {
            if (!inner.count(item.alias) || placed.count(item.alias)) continue;
            bool ready = true;
            for (const Conjunct* c : placement.on[item.alias]) {
                for (const auto& a : c->aliases)
                    ready = ready && (a == item.alias || placed.count(a));
            }
            if (!ready) continue;
            AppendLeftJoin(t, item, placement.on[item.alias], out);
            placed.insert(item.alias);
            innerTables.insert(item.table);
            --remaining;
            progress = true;
        }
        if (!progress)
            return refusal.Refuse("The outer-join conditions of this query form a cycle.");
    }
    return true;
}

void AppendWhere(const std::vector<Token>& t, const std::vector<const Conjunct*>& where,
                 std::vector<Token>& out) {
    if (where.empty()) return;
    out.push_back(Word("WHERE"));
    bool firstCond = true;
    for (const Conjunct* c : where) {
        if (!firstCond) out.push_back(Word("AND"));
        firstCond = false;
        AppendRange(t, c->begin, c->end, out);
    }
}

}  // namespace

void BindCommasLast(std::vector<Token>& t) {
    const std::size_t from = FindTopLevel(t, 0, "FROM");
    if (from >= t.size()) return;
    std::vector<std::pair<std::size_t, std::size_t>>
        joined;  // [begin, end) of items holding a JOIN
    std::size_t start = from + 1, itemCount = 1;
    bool join = false;
    int depth = 0;
    std::size_t i = from + 1;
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
    const std::size_t from = FindTopLevel(t, 0, "FROM");
    std::vector<std::string> item;  // the tables of the FROM item so far
    bool expectTable = true;
    int depth = 0;
    for (std::size_t i = from + 1; i < t.size(); ++i) {
        if (t[i].IsOp("(")) ++depth;
        if (t[i].IsOp(")")) --depth;
        if (depth != 0) continue;
        if (EndsFromClause(t[i])) break;
        if (t[i].IsOp(",")) {
            item.clear();
            expectTable = true;
        } else if (t[i].IsWord("JOIN")) {
            std::size_t before = i >= 1 && t[i - 1].IsWord("OUTER") ? i - 1 : i;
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
    const Clauses clauses = FindClauses(t);
    if (!clauses.outerOperators) return true;
    Refusal refusal{error, errorNumber};
    std::vector<FromItem> items;
    if (!ReadFromItems(t, clauses, items, refusal)) return false;
    Resolver resolver(items, columns);
    std::vector<Conjunct> conjuncts;
    if (!ReadConjuncts(t, clauses, resolver, conjuncts, refusal)) return false;
    std::set<std::string> inner;
    if (!FindInnerTables(t, items, conjuncts, inner, refusal)) return false;
    Placement placement = PlaceConditions(conjuncts, inner);

    std::vector<Token> out;
    AppendRange(t, 0, clauses.from + 1, out);
    if (!AppendJoinedFrom(t, items, inner, placement, out, innerTables, refusal)) return false;
    AppendWhere(t, placement.where, out);
    AppendRange(t, clauses.whereEnd, t.size(), out);
    t = std::move(out);
    return true;
}

}  // namespace tds
