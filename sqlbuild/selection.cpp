// The selection lists of the WHERE clause: comparison and pattern forms of a
// condition, joiners, and the markers of the grouped list.
#include "sqlbuild/selection.h"

#include "sqlbuild/date_texts.h"
#include "sqlbuild/records.h"
#include "sqlbuild/references.h"

namespace sqlbuild {

namespace {

// Turns selection entries into WHERE text, giving each condition either one comparison with its
// value list or one LIKE per value. ComposeSelection walks the plain list itself and hands the
// grouped one to WriteGroupedTerm; both skip what IsWhereCondition turns down and end in
// WriteCondition. The SelectionContext tells them what the clause already holds, so the joiners
// come out right only when the plain list goes before the grouped one.
bool IsPattern(std::uint16_t code) {
    // A range test: a new operator numbered between these two codes would be written as a LIKE
    // pattern.
    return code >= kOperatorStartsWith && code <= kOperatorNotMatches;
}

bool IsRange(std::uint16_t code) {
    return code == kOperatorBetween || code == kOperatorNotBetween;
}

bool IsList(std::uint16_t code) {
    return code == kOperatorIn || code == kOperatorNotIn;
}

// The text of a value; a measuring pass converts date values first.
const char* ValueText(StatementPass& pass, std::uint16_t valueType, ConditionValue* value) {
    if (!value) return nullptr;
    // Conversion replaces the text inside the host's record, so the writing pass finds the literal
    // already there and must not convert again.
    if (pass.Measuring() && (valueType == kValueDate || valueType == kValueDateTime)) {
        const char* before = value->Text;
        ConvertDateValue(*value, valueType);
        if (value->Text != before) pass.NoteConversion();
    }
    return value->Text;
}

void WritePattern(StatementPass& pass, char* alias, const Condition& condition) {
    std::span<ConditionValue* const> values = Items(condition.Values, condition.ValueCount);
    // A positive pattern needs one match, a negated one must fail them all. Text values A and B
    // under kOperatorNotStartsWith give NOT LIKE 'A%' AND NOT LIKE 'B%', with the column repeated
    // before each.
    bool any = condition.Operator == kOperatorStartsWith || condition.Operator == kOperatorMatches;
    // AND binds tighter than OR, so without parentheses several patterns would mix with the
    // neighbouring conditions.
    if (values.size() > 1) pass.Write("(");
    for (std::size_t j = 0; j < values.size(); ++j) {
        if (j > 0) pass.Write(any ? " OR " : " AND ");
        ColumnReference(pass, alias, FormOf(*condition.Field));
        pass.Write(any ? " LIKE " : " NOT LIKE ");
        const char* text = ValueText(pass, condition.Field->ValueType, values[j]);
        pass.Write(ConditionValueText(condition.Field->ValueType, text, condition.Operator,
                                      ValueForm::Pattern, pass.Joins()));
    }
    if (values.size() > 1) pass.Write(")");
}

void WriteComparison(StatementPass& pass, char* alias, const Condition& condition) {
    ColumnReference(pass, alias, FormOf(*condition.Field));
    WriteOperator(pass, condition.Operator);
    WriteValues(pass, condition, ValueForm::Comparison);
}

}  // namespace

void WriteOperator(StatementPass& pass, std::uint16_t code) {
    switch (code) {
        case kOperatorEqual:
        case kOperatorEqualOther:
            pass.Write(" = ");
            break;
        case kOperatorNotEqual:
            pass.Write(" <> ");
            break;
        case kOperatorLess:
            pass.Write(" < ");
            break;
        case kOperatorGreaterOrEqual:
            pass.Write(" >= ");
            break;
        case kOperatorGreater:
            pass.Write(" > ");
            break;
        case kOperatorLessOrEqual:
            pass.Write(" <= ");
            break;
        case kOperatorBetween:
            pass.Write(" BETWEEN ");
            break;
        case kOperatorNotBetween:
            pass.Write(" NOT BETWEEN ");
            break;
        case kOperatorIn:
            pass.Write(" IN ");
            break;
        case kOperatorNotIn:
            pass.Write(" NOT IN ");
            break;
        case kOperatorStartsWith:
        case kOperatorMatches:
            pass.Write(" LIKE ");
            break;
        case kOperatorNotStartsWith:
        case kOperatorNotMatches:
            pass.Write(" NOT LIKE ");
            break;
        default:
            break;
    }
}

void WriteValues(StatementPass& pass, const Condition& condition, ValueForm form) {
    std::span<ConditionValue* const> values = Items(condition.Values, condition.ValueCount);
    std::uint16_t code = condition.Operator;
    for (std::size_t j = 0; j < values.size(); ++j) {
        // Numeric values 1 and 5 read "1 AND 5" after BETWEEN and "( 1,5 )" after IN.
        if (j > 0) pass.Write(IsRange(code) ? " AND " : ",");
        if (j == 0 && IsList(code)) pass.Write("( ");
        const char* text = ValueText(pass, condition.Field->ValueType, values[j]);
        pass.Write(ConditionValueText(condition.Field->ValueType, text, code, form, pass.Joins()));
        if (j + 1 == values.size() && IsList(code)) pass.Write(" )");
    }
}

void WriteCondition(StatementPass& pass, char* alias, const Condition& condition) {
    if (IsPattern(condition.Operator))
        WritePattern(pass, alias, condition);
    else
        WriteComparison(pass, alias, condition);
}

// WriteCondition reads through Field without a check of its own, so callers test the condition
// here first.
bool IsWhereCondition(const Condition* condition) {
    return condition && condition->Field && condition->Field->Aggregate == kAggregateNone &&
           condition->Operator != kOperatorNone;
}

bool IsGroupMarker(const Condition* condition) {
    return condition && (condition->Operator == kMarkerOpen ||
                         condition->Operator == kMarkerClose || condition->Operator == kMarkerAnd);
}

// Conditions are joined by OR until an AND marker starts a new group. The entries open, A, B,
// close, open, C, close come out as ( ( A OR B ) OR ( C ) ), the outer pair being written here
// whatever the markers are.
void WriteGroupedTerm(StatementPass& pass, std::span<SelectionEntry* const> list) {
    bool firstInGroup = true;
    bool afterClose = false;
    pass.Write(" ( ");
    for (std::size_t i = 0; i < list.size(); ++i) {
        SelectionEntry* entry = list[i];
        const Condition* condition = entry ? entry->Condition : nullptr;
        if (!condition) continue;
        // Markers are recognised by their operator alone and need no field, so they are handled
        // before IsWhereCondition could skip them.
        if (condition->Operator == kMarkerOpen) {
            pass.Write(" ( ");
            continue;
        }
        if (condition->Operator == kMarkerClose) {
            bool last = i + 1 == list.size();
            // The OR after a closed group is written here, ahead of the next open marker;
            // afterClose then keeps the next condition from writing a second one.
            pass.Write(last ? " ) " : " ) OR \r\n ");
            if (!last) afterClose = true;
            continue;
        }
        if (condition->Operator == kMarkerAnd) {
            pass.Write(" AND \r\n  ");
            firstInGroup = true;
            continue;
        }
        if (!IsWhereCondition(condition)) continue;
        if (firstInGroup)
            firstInGroup = false;
        else if (afterClose)
            afterClose = false;
        else
            pass.Write(" OR \r\n  ");
        WriteCondition(pass, entry->TableAlias, *condition);
    }
    pass.Write(" ) ");
}

void ComposeSelection(StatementPass& pass, std::span<SelectionEntry* const> list, bool grouped,
                      SelectionContext& context) {
    // Without this return an empty grouped list would leave a pair of parentheses with nothing
    // inside.
    if (list.empty()) return;
    if (grouped) {
        // Link conditions or plain conditions have already opened the clause; with neither, the
        // grouped term has to write WHERE itself.
        bool whereOpen = context.linkConditions > 0 || context.whereCount > 0;
        pass.Write(whereOpen ? " AND \r\n  " : "\r\nWHERE \r\n  ");
        WriteGroupedTerm(pass, list);
        return;
    }
    for (SelectionEntry* entry : list) {
        const Condition* condition = entry ? entry->Condition : nullptr;
        if (!IsWhereCondition(condition)) continue;
        // The caller has written WHERE and any link conditions by now. With no links, A and B give
        // "A AND B"; with links, A also needs a leading AND to join it to them.
        if (context.linkConditions == 0 && context.firstCondition)
            context.firstCondition = false;
        else
            pass.Write(" AND \r\n  ");
        WriteCondition(pass, entry->TableAlias, *condition);
    }
}

}  // namespace sqlbuild
