// Planning the ANSI join trees. The old form joins every table that is the
// inner side of no outer link (a preserved table) by the inner links among
// them and then joins each inner table with all its outer conditions and all
// its restrictions; this writes the same joins as trees. The linked tables
// fall into groups, each written whole before the next ", ": a group starts
// at the first table of its first link, and a table joins when a link, in
// the order of the links, reaches it and everything its ON names is already
// joined; a preserved table that no link reaches in time joins by CROSS JOIN.
// The old form has no meaning for an inner table that also takes part in a
// regular join, nor for outer links that form a cycle: both are refused.
#include "sqlbuild/join_tree.h"

#include <optional>
#include <string>

#include "resources/message_ids.h"
#include "sqlbuild/links.h"
#include "sqlbuild/records.h"
#include "sqlbuild/selection.h"

namespace sqlbuild {

namespace {

bool IsInnerJoin(std::uint16_t code) {
    return code == kJoinEqual || (code >= kJoinGreater && code <= kJoinNotEqual);
}

bool IsOuterJoin(std::uint16_t code) {
    return code == kJoinLeftOuter || code == kJoinRightOuter;
}

bool IsKnownJoin(std::uint16_t code) {
    return IsInnerJoin(code) || IsOuterJoin(code) || code == kJoinFullOuter;
}

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '@' || c == '#' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// The qualifiers of an expression: every name that a "." follows, as
// AliasKey forms them, outside quoted texts. Each character is read once.
std::vector<std::string> ExpressionQualifiers(std::string_view text, char folding) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < text.size()) {
        char c = text[at];
        if (c == '\'' || c == '"') {
            std::size_t close = text.find(c, at + 1);
            at = close == std::string_view::npos ? text.size() : close + 1;
            continue;
        }
        std::string name;
        if (c == '[') {
            std::size_t close = text.find(']', at + 1);
            if (close == std::string_view::npos) break;
            name = std::string(text.substr(at + 1, close - at - 1));
            at = close + 1;
        } else if (IsNameCharacter(c)) {
            std::size_t start = at;
            while (at < text.size() && IsNameCharacter(text[at])) ++at;
            if (c >= '0' && c <= '9') continue;  // a number
            name = std::string(text.substr(start, at - start));
        } else {
            ++at;
            continue;
        }
        if (at < text.size() && text[at] == '.') names.push_back(AliasKey(name.c_str(), folding));
    }
    return names;
}

struct Edge {
    std::size_t from, to;
    std::uint16_t code;
    std::vector<LinkCondition> conditions;
    bool written = false;
};

class Planner {
  public:
    Planner(const QueryDescription& query, char folding) : query_(query), folding_(folding) {
        for (TableRef* table : Items(query.Tables, query.TableCount))
            if (table && table->Excluded == 0) listed_.push_back(table);
        stepOf_.assign(listed_.size(), std::nullopt);
        inner_.assign(listed_.size(), false);
        group_.resize(listed_.size());
        for (std::size_t i = 0; i < listed_.size(); ++i) group_[i] = i;
        restrictedBy_.assign(listed_.size(), std::nullopt);
    }

    JoinTree Plan() {
        for (const TableLink* link : Items(query_.Links, query_.LinkCount)) {
            if (!link) continue;
            std::vector<LinkCondition> conditions = LinkConditions(*link);
            if (conditions.empty()) continue;  // writes nothing, as in the old form
            std::optional<std::size_t> from = Listed(link->FromTable);
            std::optional<std::size_t> to = Listed(link->ToTable);
            if (!from || !to) return Refused(messages::kJoinTableNotListed);
            if (!IsKnownJoin(link->JoinOperator)) return Refused(messages::kJoinOperatorUnknown);
            if (*from == *to && !IsInnerJoin(link->JoinOperator))
                return Refused(messages::kJoinShapeUnwritable);
            edges_.push_back({*from, *to, link->JoinOperator, std::move(conditions)});
        }
        for (const Edge& edge : edges_) {
            if (IsOuterJoin(edge.code)) inner_[InnerSide(edge)] = true;
            if (edge.from != edge.to) group_[Group(edge.from)] = Group(edge.to);
        }
        for (const Edge& edge : edges_)
            if (IsInnerJoin(edge.code) && edge.from != edge.to &&
                (inner_[edge.from] || inner_[edge.to]))
                return Refused(messages::kJoinInnerTableInRegularJoin);

        for (const Edge& edge : edges_) {
            if (stepOf_[edge.from] || edge.from == edge.to) continue;
            if (!PlanGroup(edge.from)) return Refused(messages::kJoinShapeUnwritable);
        }
        for (std::size_t table = 0; table < listed_.size(); ++table)
            if (!stepOf_[table]) AddStep(table, FirstKind(), {});
        if (!PlaceUnwrittenLinks()) return Refused(messages::kJoinShapeUnwritable);
        PlaceRestrictions();
        return std::move(tree_);
    }

  private:
    JoinTree Refused(unsigned id) {
        JoinTree refused;
        refused.refusal = id;
        return refused;
    }

    // A listed table by its record, or else by its alias.
    std::optional<std::size_t> Listed(const TableRef* table) const {
        if (!table) return std::nullopt;
        for (std::size_t i = 0; i < listed_.size(); ++i)
            if (listed_[i] == table) return i;
        return ListedByAlias(AliasKey(table->Alias, folding_));
    }

    std::optional<std::size_t> ListedByAlias(const std::string& key) const {
        if (key.empty()) return std::nullopt;
        for (std::size_t i = 0; i < listed_.size(); ++i)
            if (AliasKey(listed_[i]->Alias, folding_) == key) return i;
        return std::nullopt;
    }

    std::size_t Group(std::size_t table) {
        while (group_[table] != table) table = group_[table] = group_[group_[table]];
        return table;
    }

    static std::size_t InnerSide(const Edge& edge) {
        return edge.code == kJoinLeftOuter ? edge.to : edge.from;
    }
    static std::size_t PreservedSide(const Edge& edge) {
        return edge.code == kJoinLeftOuter ? edge.from : edge.to;
    }

    JoinKind FirstKind() const { return tree_.steps.empty() ? JoinKind::First : JoinKind::List; }

    void AddStep(std::size_t table, JoinKind kind, std::vector<LinkCondition> on) {
        stepOf_[table] = tree_.steps.size();
        tree_.steps.push_back({listed_[table], kind, std::move(on), {}, false});
    }

    // What the ON of an inner table holds: the conditions of its outer links
    // and of its links to itself, in the order of the links.
    std::vector<LinkCondition> InnerOn(std::size_t table) {
        std::vector<LinkCondition> on;
        for (Edge& edge : edges_) {
            bool outer = IsOuterJoin(edge.code) && InnerSide(edge) == table;
            bool self = edge.from == table && edge.to == table;
            if (!outer && !self) continue;
            on.insert(on.end(), edge.conditions.begin(), edge.conditions.end());
            edge.written = true;
        }
        return on;
    }

    // An inner table joins once every preserved table of its outer links has.
    bool Ready(std::size_t table) const {
        for (const Edge& edge : edges_)
            if (IsOuterJoin(edge.code) && InnerSide(edge) == table && !stepOf_[PreservedSide(edge)])
                return false;
        return true;
    }

    // The one preserved table of an inner table whose outer links all come
    // from it, when that table is preserved by no other; else none.
    std::optional<std::size_t> SolePreserved(std::size_t table) const {
        std::optional<std::size_t> sole;
        for (const Edge& edge : edges_) {
            if (!IsOuterJoin(edge.code) || InnerSide(edge) != table) continue;
            std::size_t preserved = PreservedSide(edge);
            if (sole && *sole != preserved) return std::nullopt;
            sole = preserved;
        }
        if (sole && inner_[*sole]) return std::nullopt;
        return sole;
    }

    void JoinInner(std::size_t table, JoinKind kind) {
        std::size_t step = tree_.steps.size();
        std::vector<LinkCondition> on = InnerOn(table);
        AddStep(table, kind, std::move(on));
        restrictedBy_[table] = step;
    }

    // Writes the group of `start` whole; false when some of its tables can
    // never join (outer links in a cycle).
    bool PlanGroup(std::size_t start) {
        std::size_t group = Group(start);
        if (inner_[start]) {
            std::optional<std::size_t> preserved = SolePreserved(start);
            if (preserved) {
                // "inner RIGHT OUTER JOIN preserved" keeps the order of the
                // first link.
                AddStep(start, FirstKind(), {});
                std::size_t step = tree_.steps.size();
                AddStep(*preserved, JoinKind::Right, InnerOn(start));
                restrictedBy_[start] = step;
            } else if (!StartAtPreserved(group)) {
                return false;
            }
        } else {
            AddStep(start, FirstKind(), {});
        }
        while (true) {
            if (JoinByLink(group)) continue;
            std::optional<std::size_t> crossed = UnjoinedPreserved(group);
            if (!crossed) break;
            AddStep(*crossed, JoinKind::Cross, {});
        }
        for (std::size_t table = 0; table < listed_.size(); ++table)
            if (Group(table) == group && !stepOf_[table]) return false;
        return true;
    }

    bool StartAtPreserved(std::size_t group) {
        std::optional<std::size_t> first = UnjoinedPreserved(group);
        if (!first) return false;
        AddStep(*first, FirstKind(), {});
        return true;
    }

    // The first preserved table of the group, in the order of the links,
    // that has not joined.
    std::optional<std::size_t> UnjoinedPreserved(std::size_t group) {
        for (const Edge& edge : edges_)
            for (std::size_t table : {edge.from, edge.to})
                if (Group(table) == group && !inner_[table] && !stepOf_[table]) return table;
        return std::nullopt;
    }

    // Joins the table that the first link able to reach one reaches.
    bool JoinByLink(std::size_t group) {
        for (Edge& edge : edges_) {
            if (edge.from == edge.to || Group(edge.from) != group) continue;
            if (stepOf_[edge.from].has_value() == stepOf_[edge.to].has_value()) continue;
            std::size_t fresh = stepOf_[edge.from] ? edge.to : edge.from;
            if (inner_[fresh]) {
                if (!Ready(fresh)) continue;
                JoinInner(fresh, JoinKind::Left);
                return true;
            }
            if (IsOuterJoin(edge.code)) continue;  // its inner table joins later
            JoinKind kind = edge.code == kJoinFullOuter ? JoinKind::Full : JoinKind::Inner;
            AddStep(fresh, kind, edge.conditions);
            edge.written = true;
            return true;
        }
        return false;
    }

    // Inner links between joined preserved tables go to WHERE; a full outer
    // link between joined tables only adds to a full join of its later table.
    bool PlaceUnwrittenLinks() {
        for (const Edge& edge : edges_) {
            if (edge.written) continue;
            if (IsInnerJoin(edge.code)) {
                tree_.whereLinks.insert(tree_.whereLinks.end(), edge.conditions.begin(),
                                        edge.conditions.end());
                continue;
            }
            std::size_t later = *stepOf_[edge.from] > *stepOf_[edge.to] ? edge.from : edge.to;
            JoinStep& step = tree_.steps[*stepOf_[later]];
            if (step.kind != JoinKind::Full) return false;
            step.on.insert(step.on.end(), edge.conditions.begin(), edge.conditions.end());
        }
        return true;
    }

    // The tables a condition names: its entry's table for a column, the
    // qualifiers of an expression; none when they are not known.
    std::optional<std::vector<std::string>> Names(const SelectionEntry& entry) const {
        const Condition& condition = *entry.Condition;
        if (condition.Field->Kind != kKindExpression)
            return std::vector<std::string>{AliasKey(entry.TableAlias, folding_)};
        std::vector<std::string> names =
            ExpressionQualifiers(TextOf(condition.Field->Name), folding_);
        if (names.empty()) return std::nullopt;
        return names;
    }

    // The step of the one inner table that all of `names` name, if any.
    std::optional<std::size_t> RestrictingStep(const std::vector<std::string>& names) const {
        if (names.empty()) return std::nullopt;
        for (const std::string& name : names)
            if (name != names.front()) return std::nullopt;
        std::optional<std::size_t> table = ListedByAlias(names.front());
        return table ? restrictedBy_[*table] : std::nullopt;
    }

    void PlaceRestrictions() {
        for (SelectionEntry* entry : Items(query_.Selection, query_.SelectionCount)) {
            std::optional<std::size_t> step;
            if (IsWhereCondition(entry ? entry->Condition : nullptr)) {
                std::optional<std::vector<std::string>> names = Names(*entry);
                if (names) step = RestrictingStep(*names);
            }
            if (step)
                tree_.steps[*step].restrictions.push_back(entry);
            else
                tree_.whereEntries.push_back(entry);
        }
        if (query_.HasGroupedSelection == 0) return;
        // The grouped list is one term: it moves only when everything in it
        // names the same inner table.
        std::vector<std::string> all;
        for (SelectionEntry* entry : Items(query_.GroupedSelection, query_.GroupedCount)) {
            const Condition* condition = entry ? entry->Condition : nullptr;
            if (IsGroupMarker(condition) || !IsWhereCondition(condition)) continue;
            std::optional<std::vector<std::string>> names = Names(*entry);
            if (!names) return;
            all.insert(all.end(), names->begin(), names->end());
        }
        std::optional<std::size_t> step = RestrictingStep(all);
        if (!step) return;
        tree_.steps[*step].groupedRestriction = true;
        tree_.groupedInWhere = false;
    }

    const QueryDescription& query_;
    char folding_;
    std::vector<TableRef*> listed_;
    std::vector<Edge> edges_;                               // the links that write conditions
    std::vector<std::optional<std::size_t>> stepOf_;        // by listed table
    std::vector<bool> inner_;                               // by listed table: inner side of a link
    std::vector<std::size_t> group_;                        // by listed table: linked tables
    std::vector<std::optional<std::size_t>> restrictedBy_;  // by listed table: its outer join
    JoinTree tree_;
};

}  // namespace

JoinTree PlanJoinTree(const QueryDescription& query, char folding) {
    return Planner(query, folding).Plan();
}

}  // namespace sqlbuild
