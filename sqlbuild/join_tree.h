// The join tree of the ANSI form: the links as trees of tables joined with
// INNER, CROSS, LEFT, RIGHT or FULL OUTER JOIN ... ON, one tree per group of
// linked tables, and where each link condition and selection condition goes
// so that the rows are those of the old form (every restriction that names
// only the inner table of an outer join in its ON). Shapes the old form has
// no meaning for, or that have no faithful tree, are refused with a message
// id.
#pragma once

#include <vector>

#include "sqlbuild/link_conditions.h"
#include "vodrix.h"

namespace sqlbuild {

enum class JoinKind {
    First,  // the first table of the FROM list
    List,   // a table after ", ": the start of another tree, or an unreached table
    Cross,  // a table of the same tree that no written link reaches yet
    Inner,
    Left,
    Right,
    Full,
};

struct JoinStep {
    TableRef* table = nullptr;
    JoinKind kind = JoinKind::First;
    std::vector<LinkCondition> on;              // the link conditions of its ON
    std::vector<SelectionEntry*> restrictions;  // plain-list conditions on its inner table
    bool groupedRestriction = false;            // the grouped list restricts its inner table
};

struct JoinTree {
    std::vector<JoinStep> steps;
    std::vector<LinkCondition> whereLinks;      // inner links between tables already placed
    std::vector<SelectionEntry*> whereEntries;  // the plain list without the restrictions
    bool groupedInWhere = true;
    unsigned refusal = 0;  // a message id when the links have no faithful tree
};

// Plans the trees over the listed (not excluded) tables. Aliases compare as
// AliasKey does, so both passes of a build plan the same trees.
JoinTree PlanJoinTree(const QueryDescription& query, char folding);

}  // namespace sqlbuild
