// Writing the planned join tree: each joined table on its own line with its
// ON conditions joined by " AND ", then WHERE with what stays there, in the
// old form's layout.
#include "sqlbuild/ansi_from_where.h"

#include <cstdint>

#include "sqlbuild/join_tree.h"
#include "sqlbuild/link_conditions.h"
#include "sqlbuild/records.h"
#include "sqlbuild/references.h"
#include "sqlbuild/selection.h"

namespace sqlbuild {

namespace {

// Writes FROM and WHERE from a join tree planned out of the query's links. Each step of the tree
// gives a join keyword, a table and, for the kinds that take one, an ON clause; the links and
// selection entries the plan leaves over go to WHERE. The build runs this once to measure and
// again to write, so equal input must give equal text in each pass.
constexpr std::string_view kAnd = " AND \r\n  ";

// Each keyword brings its own separator and line break, so the caller writes nothing between
// tables and the first table gets no prefix.
std::string_view JoinKeyword(JoinKind kind) {
    switch (kind) {
        case JoinKind::First:
            return "";
        case JoinKind::List:
            return ", \r\n  ";
        case JoinKind::Cross:
            return "\r\n  CROSS JOIN ";
        case JoinKind::Inner:
            return "\r\n  INNER JOIN ";
        case JoinKind::Left:
            return "\r\n  LEFT OUTER JOIN ";
        case JoinKind::Right:
            return "\r\n  RIGHT OUTER JOIN ";
        case JoinKind::Full:
            return "\r\n  FULL OUTER JOIN ";
    }
    return "";
}

// Outer joins say their direction in FROM; their conditions compare equal.
std::string_view ConditionOperator(std::uint16_t code) {
    // The three outer codes become " = " because the join keyword already carries the direction;
    // other codes keep their own operator.
    bool outer = code == kJoinLeftOuter || code == kJoinRightOuter || code == kJoinFullOuter;
    return outer ? " = " : JoinOperatorText(code);
}

void WriteOn(StatementPass& pass, const JoinStep& step, const QueryDescription& query) {
    pass.Write(" ON ");
    // One joiner serves links, restrictions and the grouped term, so two links and one restriction
    // give three terms with two " AND " between them, whichever source is empty.
    ListJoiner terms(" AND ");
    for (const LinkCondition& condition : step.on) {
        terms.Next(pass);
        WriteLinkCondition(pass, condition, ConditionOperator(condition.link->JoinOperator));
    }
    // Place matters for an outer join: a condition in ON limits which rows match, while in WHERE
    // it would also drop the unmatched rows that the join fills with NULL.
    for (SelectionEntry* entry : step.restrictions) {
        terms.Next(pass);
        WriteCondition(pass, entry->TableAlias, *entry->Condition);
    }
    if (step.groupedRestriction) {
        terms.Next(pass);
        WriteGroupedTerm(pass, Items(query.GroupedSelection, query.GroupedCount));
    }
}

}  // namespace

void WriteAnsiFromWhere(StatementPass& pass, QueryDescription& query, std::string_view quote) {
    pass.Write("\r\nFROM \r\n  ");
    JoinTree tree = PlanJoinTree(query, pass.Folding());
    // The FROM heading is already on the pass here, but the build checks for a refusal after
    // measuring and hands out no text.
    if (tree.refusal) {
        pass.Refuse(tree.refusal);
        return;
    }
    for (const JoinStep& step : tree.steps) {
        pass.Write(JoinKeyword(step.kind));
        TableReference(pass, *step.table, quote);
        bool on = step.kind != JoinKind::First && step.kind != JoinKind::List &&
                  step.kind != JoinKind::Cross;
        if (on) WriteOn(pass, step, query);
    }

    SelectionContext context;
    // Both counts are complete before any condition is written, because they decide on the WHERE
    // heading and ComposeSelection receives them as context.
    context.linkConditions = tree.whereLinks.size();
    for (const SelectionEntry* entry : tree.whereEntries)
        if (IsWhereCondition(entry ? entry->Condition : nullptr)) ++context.whereCount;
    if (context.linkConditions > 0 || context.whereCount > 0) pass.Write("\r\nWHERE \r\n  ");
    ListJoiner links(kAnd);
    for (const LinkCondition& condition : tree.whereLinks) {
        links.Next(pass);
        WriteLinkCondition(pass, condition, ConditionOperator(condition.link->JoinOperator));
    }
    ComposeSelection(pass, tree.whereEntries, false, context);
    // The grouped selection is written here only when the plan left it in WHERE.
    if (query.HasGroupedSelection != 0 && tree.groupedInWhere)
        ComposeSelection(pass, Items(query.GroupedSelection, query.GroupedCount), true, context);
}

}  // namespace sqlbuild
