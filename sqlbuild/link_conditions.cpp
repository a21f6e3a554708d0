// Pairing the fields of each link, and the old form's join operators.
#include "sqlbuild/link_conditions.h"

#include "sqlbuild/pass.h"
#include "sqlbuild/records.h"
#include "sqlbuild/references.h"

namespace sqlbuild {

// Turns links into pairs of columns and writes one pair as two column references around an
// operator. The overload for a query gathers what the one for a single link returns, in link
// order, and WriteLinkCondition puts a pair into the pass. A condition holds pointers to the link
// and field records, not copies, so those records must outlive it.
const char* JoinOperatorText(std::uint16_t code) {
    switch (code) {
        case kJoinEqual:
            return " = ";
        case kJoinLeftOuter:
            return " *= ";
        case kJoinRightOuter:
            return " =* ";
        case kJoinGreater:
            return " > ";
        case kJoinLess:
            return " < ";
        case kJoinGreaterOrEqual:
            return " >= ";
        case kJoinLessOrEqual:
            return " <= ";
        case kJoinNotEqual:
            return " <> ";
        default:
            return "";
    }
}

std::vector<LinkCondition> LinkConditions(const TableLink& link) {
    std::vector<LinkCondition> conditions;
    std::span<FieldRef* const> from = Items(link.FromFields, link.FromFieldCount);
    std::span<FieldRef* const> to = Items(link.ToFields, link.ToFieldCount);
    // The clamp below uses to.size() - 1, which would wrap around for an empty list.
    if (to.empty()) return conditions;
    for (std::size_t i = 0; i < from.size(); ++i) {
        // Three from-fields and two to-fields pair as 0-0, 1-1 and 2-1; surplus to-fields go
        // unused.
        const FieldRef* toField = to[i < to.size() ? i : to.size() - 1];
        // A null field drops only its own pair; later fields keep their positions.
        if (from[i] && toField) conditions.push_back({&link, from[i], toField});
    }
    return conditions;
}

std::vector<LinkCondition> LinkConditions(const QueryDescription& query) {
    std::vector<LinkCondition> conditions;
    for (const TableLink* link : Items(query.Links, query.LinkCount)) {
        if (!link) continue;
        std::vector<LinkCondition> more = LinkConditions(*link);
        conditions.insert(conditions.end(), more.begin(), more.end());
    }
    return conditions;
}

void WriteLinkCondition(StatementPass& pass, const LinkCondition& condition, std::string_view op) {
    const TableLink& link = *condition.link;
    // The field pointers are read unchecked because LinkConditions yields no pair with a null
    // side.
    DatabaseColumnReference(pass, link.FromTable ? link.FromTable->Alias : nullptr,
                            condition.from->Name);
    pass.Write(op);
    DatabaseColumnReference(pass, link.ToTable ? link.ToTable->Alias : nullptr, condition.to->Name);
}

}  // namespace sqlbuild
