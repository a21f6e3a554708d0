// Planning the ANSI join tree. Each link in turn joins the table it reaches
// to the tree that holds the other one; a link between two placed tables adds
// to WHERE (inner) or to the ON of the later one (outer, when that later one
// is the link's inner table). An outer join whose preserved side would be a
// tree of several tables, or whose inner table was placed before its
// preserved one, has no tree with the old form's meaning and is refused.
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

bool IsKnownJoin(std::uint16_t code) {
    return IsInnerJoin(code) || code == kJoinLeftOuter || code == kJoinRightOuter ||
           code == kJoinFullOuter;
}

class Planner {
  public:
    Planner(const QueryDescription& query, char folding) : query_(query), folding_(folding) {
        for (TableRef* table : Items(query.Tables, query.TableCount))
            if (table && table->Excluded == 0) listed_.push_back(table);
        stepOf_.assign(listed_.size(), std::nullopt);
        treeOf_.assign(listed_.size(), std::nullopt);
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
            if (!Place(*from, *to, link->JoinOperator, conditions))
                return Refused(messages::kJoinShapeUnwritable);
        }
        for (std::size_t table = 0; table < listed_.size(); ++table)
            if (!stepOf_[table]) StartTree(table);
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
        return ListedByAlias(table->Alias);
    }

    std::optional<std::size_t> ListedByAlias(const char* alias) const {
        std::string key = AliasKey(alias, folding_);
        if (key.empty()) return std::nullopt;
        for (std::size_t i = 0; i < listed_.size(); ++i)
            if (AliasKey(listed_[i]->Alias, folding_) == key) return i;
        return std::nullopt;
    }

    void StartTree(std::size_t table) {
        treeOf_[table] = treeSize_.size();
        treeSize_.push_back(1);
        AddStep(table, tree_.steps.empty() ? JoinKind::First : JoinKind::List, {});
    }

    std::size_t AddStep(std::size_t table, JoinKind kind, std::vector<LinkCondition> on) {
        stepOf_[table] = tree_.steps.size();
        tree_.steps.push_back({listed_[table], kind, std::move(on), {}, false});
        return tree_.steps.size() - 1;
    }

    bool Place(std::size_t from, std::size_t to, std::uint16_t code,
               std::vector<LinkCondition>& conditions) {
        if (from == to) {
            // A table linked to itself: a restriction of that table.
            if (!IsInnerJoin(code)) return false;
            if (!stepOf_[from]) StartTree(from);
            Append(tree_.whereLinks, conditions);
            return true;
        }
        if (!stepOf_[from] && !stepOf_[to]) StartTree(from);
        if (!stepOf_[to]) return JoinNew(to, from, from, to, code, conditions);
        if (!stepOf_[from]) return JoinNew(from, to, from, to, code, conditions);
        return JoinPlaced(from, to, code, conditions);
    }

    // The table on the inner side of an outer link; none for other links.
    static std::optional<std::size_t> InnerSide(std::size_t from, std::size_t to,
                                                std::uint16_t code) {
        if (code == kJoinLeftOuter) return to;
        if (code == kJoinRightOuter) return from;
        return std::nullopt;
    }

    // Joins `fresh` to the tree that holds `placed`, the other table of the
    // link from `from` to `to`; the link's direction decides LEFT or RIGHT.
    bool JoinNew(std::size_t fresh, std::size_t placed, std::size_t from, std::size_t to,
                 std::uint16_t code, std::vector<LinkCondition>& conditions) {
        std::size_t tree = *treeOf_[placed];
        JoinKind kind = IsInnerJoin(code) ? JoinKind::Inner : JoinKind::Full;
        std::optional<std::size_t> inner = InnerSide(from, to, code);
        if (inner == fresh) kind = JoinKind::Left;
        if (inner == placed) {
            // RIGHT OUTER JOIN keeps the meaning only when the inner table
            // stands alone in its tree.
            if (treeSize_[tree] != 1) return false;
            kind = JoinKind::Right;
        }
        std::size_t step = AddStep(fresh, kind, std::move(conditions));
        if (inner) restrictedBy_[*inner] = step;
        treeOf_[fresh] = tree;
        ++treeSize_[tree];
        return true;
    }

    bool JoinPlaced(std::size_t from, std::size_t to, std::uint16_t code,
                    std::vector<LinkCondition>& conditions) {
        if (IsInnerJoin(code)) {
            Append(tree_.whereLinks, conditions);
            return true;
        }
        if (treeOf_[from] != treeOf_[to]) return false;
        std::size_t later = *stepOf_[from] > *stepOf_[to] ? from : to;
        JoinStep& step = tree_.steps[*stepOf_[later]];
        bool fits = false;
        if (code == kJoinFullOuter) {
            fits = step.kind == JoinKind::Full;
        } else {
            std::size_t inner = *InnerSide(from, to, code);
            std::size_t preserved = inner == from ? to : from;
            fits = (later == inner && step.kind == JoinKind::Left) ||
                   (later == preserved && step.kind == JoinKind::Right &&
                    restrictedBy_[inner] == stepOf_[later]);
        }
        if (fits) Append(step.on, conditions);
        return fits;
    }

    static void Append(std::vector<LinkCondition>& to, const std::vector<LinkCondition>& more) {
        to.insert(to.end(), more.begin(), more.end());
    }

    // The step whose ON restricts the table a condition names, if any:
    // conditions on expressions name no table the builder could know.
    std::optional<std::size_t> RestrictingStep(const SelectionEntry* entry) const {
        const Condition* condition = entry ? entry->Condition : nullptr;
        if (!IsWhereCondition(condition) || condition->Field->Kind == kKindExpression)
            return std::nullopt;
        std::optional<std::size_t> table = ListedByAlias(entry->TableAlias);
        return table ? restrictedBy_[*table] : std::nullopt;
    }

    void PlaceRestrictions() {
        for (SelectionEntry* entry : Items(query_.Selection, query_.SelectionCount)) {
            std::optional<std::size_t> step = RestrictingStep(entry);
            if (step)
                tree_.steps[*step].restrictions.push_back(entry);
            else
                tree_.whereEntries.push_back(entry);
        }
        if (query_.HasGroupedSelection == 0) return;
        // The grouped list is one term: it moves only when every condition in
        // it restricts the same inner table.
        std::optional<std::size_t> common;
        bool any = false;
        for (SelectionEntry* entry : Items(query_.GroupedSelection, query_.GroupedCount)) {
            const Condition* condition = entry ? entry->Condition : nullptr;
            if (IsGroupMarker(condition) || !IsWhereCondition(condition)) continue;
            std::optional<std::size_t> step = RestrictingStep(entry);
            if (!step || (any && step != common)) return;
            common = step;
            any = true;
        }
        if (!any) return;
        tree_.steps[*common].groupedRestriction = true;
        tree_.groupedInWhere = false;
    }

    const QueryDescription& query_;
    char folding_;
    std::vector<TableRef*> listed_;
    std::vector<std::optional<std::size_t>> stepOf_;        // by listed table
    std::vector<std::optional<std::size_t>> treeOf_;        // by listed table
    std::vector<std::optional<std::size_t>> restrictedBy_;  // by listed table: its outer join
    std::vector<std::size_t> treeSize_;                     // by tree: its number of tables
    JoinTree tree_;
};

}  // namespace

JoinTree PlanJoinTree(const QueryDescription& query, char folding) {
    return Planner(query, folding).Plan();
}

}  // namespace sqlbuild
