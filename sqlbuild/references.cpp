// Column, aggregate, item and table references.
#include "sqlbuild/references.h"

#include "sqlbuild/names.h"
#include "sqlbuild/records.h"

namespace sqlbuild {

namespace {

// Builds references in layers: ItemReference chooses between the aggregate and the bare column,
// AggregateReference wraps ColumnReference, and that one hands anything but an expression to
// DatabaseColumnReference. FormOf brings both record types to the one form these functions take.
// All output goes through the pass, so the same calls serve for counting and for writing.
const char* AggregateName(std::uint16_t code) {
    switch (code) {
        case kAggregateSum:
            return "SUM ";
        case kAggregateAvg:
            return "AVG ";
        case kAggregateMax:
            return "MAX ";
        case kAggregateMin:
            return "MIN ";
        case kAggregateCount:
            return "COUNT ";
        default:
            return "";
    }
}

}  // namespace

FieldForm FormOf(const ResultColumn& column) {
    return {column.Aggregate, column.AggregateDistinct, column.Kind, column.Name};
}

FieldForm FormOf(const FieldRef& field) {
    return {field.Aggregate, field.AggregateDistinct, field.Kind, field.Name};
}

void DatabaseColumnReference(StatementPass& pass, char* alias, const char* name) {
    pass.WriteAlias(alias);
    pass.Write(".");
    pass.Write(ColumnName(name));
}

void ColumnReference(StatementPass& pass, char* alias, const FieldForm& field) {
    // The alias is neither written nor folded for an expression, so its text must already carry
    // whatever table prefix it needs.
    if (field.kind == kKindExpression)
        pass.Write(TextOf(field.name));
    else
        DatabaseColumnReference(pass, alias, field.name);
}

void AggregateReference(StatementPass& pass, char* alias, const FieldForm& field) {
    pass.Write(AggregateName(field.aggregate));
    pass.Write("(");
    // Just the value 1 asks for DISTINCT; other nonzero values do not.
    if (field.aggregateDistinct == 1) pass.Write("DISTINCT ");
    ColumnReference(pass, alias, field);
    pass.Write(")");
}

void ItemReference(StatementPass& pass, char* alias, const FieldForm& field) {
    if (field.aggregate != kAggregateNone)
        AggregateReference(pass, alias, field);
    else
        ColumnReference(pass, alias, field);
}

void TableReference(StatementPass& pass, TableRef& table, std::string_view quote) {
    pass.Write(TableNameText(quote, table.Name));
    pass.Write(" ");
    pass.WriteAlias(table.Alias);
}

}  // namespace sqlbuild
