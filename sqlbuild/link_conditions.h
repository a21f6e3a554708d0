// The join conditions of the links: one per from-field, paired with the
// to-field at the same position or, when there are fewer, the last one.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vodrix.h"

namespace sqlbuild {

struct LinkCondition {
    const TableLink* link;
    const FieldRef* from;
    const FieldRef* to;
};

// The operator between the two sides of a link condition in the old form:
// " = ", " *= ", " =* " and the comparisons; nothing for code 6 or others.
const char* JoinOperatorText(std::uint16_t code);

// The conditions of one link; none for a link without from- or to-fields.
std::vector<LinkCondition> LinkConditions(const TableLink& link);

// The conditions of every link, in the order of the Links array.
std::vector<LinkCondition> LinkConditions(const QueryDescription& query);

class StatementPass;

// Writes the two columns of a link condition with `op` between them. A link
// reads only the Name of its fields: both sides are columns.
void WriteLinkCondition(StatementPass& pass, const LinkCondition& condition, std::string_view op);

}  // namespace sqlbuild
