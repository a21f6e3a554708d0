// Record selection: the plain and the grouped selection lists written into
// the WHERE clause, and the operator texts and value lists that the HAVING
// clause shares with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "sqlbuild/pass.h"
#include "sqlbuild/values.h"
#include "vodrix.h"

namespace sqlbuild {

struct SelectionContext {
    std::size_t linkConditions = 0;  // link conditions written before the list
    std::size_t whereCount = 0;      // WHERE conditions of the plain list
    bool firstCondition = true;      // cleared by the first plain condition
};

// Writes (or counts) one list. The plain list's conditions are ANDed; the
// grouped list, with its AND, open and close markers, becomes one
// parenthesised term ANDed to what the WHERE clause already holds.
void ComposeSelection(StatementPass& pass, std::span<SelectionEntry* const> list, bool grouped,
                      SelectionContext& context);

// The grouped list as one parenthesised term, without what leads into it.
void WriteGroupedTerm(StatementPass& pass, std::span<SelectionEntry* const> list);

// One condition in its comparison or pattern form.
void WriteCondition(StatementPass& pass, char* alias, const Condition& condition);

// A condition that a selection list writes: it has a field that carries no
// aggregate and an operator. In the grouped list, markers come first.
bool IsWhereCondition(const Condition* condition);
// An AND, open or close marker of the grouped list.
bool IsGroupMarker(const Condition* condition);

// The operator text of a condition's code.
void WriteOperator(StatementPass& pass, std::uint16_t code);

// The condition's values with their separators, "( " and " )" around an IN
// list. A measuring pass first puts date literals in place of date values.
void WriteValues(StatementPass& pass, const Condition& condition, ValueForm form);

}  // namespace sqlbuild
