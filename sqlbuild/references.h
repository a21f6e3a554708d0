// The forms of a field in every clause: a column reference, an aggregate
// around it, or whichever of the two the field calls for; and the form of a
// table in FROM.
#pragma once

#include <cstdint>
#include <string_view>

#include "sqlbuild/pass.h"
#include "vodrix.h"

namespace sqlbuild {

// The four leading fields that ResultColumn and FieldRef share.
struct FieldForm {
    std::uint16_t aggregate = 0;
    std::int16_t aggregateDistinct = 0;
    std::int16_t kind = 0;
    const char* name = nullptr;
};

FieldForm FormOf(const ResultColumn& column);
FieldForm FormOf(const FieldRef& field);

// The folded alias, "." and the bracketed column name.
void DatabaseColumnReference(StatementPass& pass, char* alias, const char* name);
// An expression (Kind 1) as the host wrote it; otherwise the database column.
void ColumnReference(StatementPass& pass, char* alias, const FieldForm& field);
// The aggregate's name, "(", "DISTINCT " when asked for, the column reference, ")".
void AggregateReference(StatementPass& pass, char* alias, const FieldForm& field);
// AggregateReference for an aggregated field, else ColumnReference.
void ItemReference(StatementPass& pass, char* alias, const FieldForm& field);

// The qualified, quoted and bracketed table name, " " and the folded alias.
void TableReference(StatementPass& pass, TableRef& table, std::string_view quote);

}  // namespace sqlbuild
