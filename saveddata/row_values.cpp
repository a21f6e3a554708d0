// The values of one row of a transfer; see row_values.h.
#include "saveddata/row_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/messages.h"
#include "common/store_binding.h"
#include "saveddata/handle.h"

namespace vodrix {

// The arrays start uninitialised, and reads stop at count_. Adding a value checks no bounds, so a
// row must start with Clear and give each field at most one value.
RowValues::RowValues(const TableDescription& description)
    : fieldCount_(description.Count),
      recordLength_(description.RecordLength),
      values_(std::make_unique_for_overwrite<StoreFieldValue[]>(description.Count)),
      numbers_(std::make_unique_for_overwrite<NumberRoom[]>(description.Count)),
      staging_(std::make_unique_for_overwrite<char[]>(description.RecordLength + 1u)) {}

// The entry points into the field's own room, so the number outlives this call and must stay
// unchanged until the row is put.
void RowValues::Number(double value, int field) {
    NumberRoom& room = numbers_[static_cast<std::size_t>(field)];
    room.value = value;
    values_[count_++] = {&room.value, 0, field, kStoreNumber};
}

// Multiplying can overflow: 5e306 units would be 5e308 hundredths, beyond a double. The text path
// adds 2 to the exponent instead, giving "5.00000000000000e308". Infinite or NaN input yields text
// without an 'e' and goes on as a plain double.
void RowValues::Hundredths(double units, int field) {
    double hundredths = units * 100;
    if (std::isfinite(hundredths)) return Number(hundredths, field);
    char* text = numbers_[static_cast<std::size_t>(field)].text;
    // to_chars writes no terminator; the 8 characters held back leave room for the rewritten
    // exponent and its zero byte.
    auto written =
        std::to_chars(text, text + kNumberTextRoom - 8, units, std::chars_format::scientific, 14);
    char* mark = std::find(text, written.ptr, 'e');
    if (written.ec != std::errc() || mark == written.ptr) return Number(hundredths, field);
    int power = 0;
    // from_chars accepts a minus sign but rejects a plus, so a plus is skipped.
    std::from_chars(mark + (mark[1] == '+' ? 2 : 1), written.ptr, power);
    std::snprintf(mark, static_cast<std::size_t>(text + kNumberTextRoom - mark), "e%d", power + 2);
    values_[count_++] = {text, 0, field, kStoreNumberText};
}

void RowValues::Logical(bool value, const FieldDescription& field) {
    char* staged = Staging(field);
    *staged = value ? 1 : 0;
    values_[count_++] = {staged, 0, field.Column, kStoreLogical};
}

// Stops at the first negative store code, leaving the later values unput.
std::int32_t RowValues::PutEach(const StoreHandles& table, char* errorText) const {
    for (std::size_t index = 0; index < count_; ++index) {
        const StoreFieldValue& value = values_[index];
        const auto form = static_cast<char>(value.Form);
        const auto length = static_cast<std::size_t>(value.Length);
        std::int32_t stored = 0;
        if (form == kStoreText || form == kStoreMemo) {
            // One by one, texts go terminated.
            const char* bytes = static_cast<const char*>(value.Value);
            // The copy ends at Length if no zero byte comes earlier: "AB\0C" with length 4 goes as
            // "AB".
            std::string text(bytes, std::find(bytes, bytes + length, '\0'));
            stored = store::PutFieldValue(table.Data, table.Memo, text.c_str(), form, value.Field,
                                          errorText);
        } else if (form == kStoreBinary) {
            // For binary values the last argument carries the byte count as decimal text, 1200
            // bytes as "1200".
            char count[kMessageRoom];
            std::snprintf(count, sizeof count, "%lu", static_cast<unsigned long>(length));
            stored =
                store::PutFieldValue(table.Data, table.Memo, value.Value, form, value.Field, count);
        } else {
            stored = store::PutFieldValue(table.Data, table.Memo, value.Value, form, value.Field,
                                          errorText);
        }
        if (stored < 0) return stored;
    }
    return 0;
}

std::int32_t RowValues::Append(const StoreHandles& table, char* errorText) const {
    std::int32_t slot = 0;
    if (store::CanAppendValues())
        return store::AppendValues(table.Data, table.Memo, values_.get(),
                                   static_cast<std::int32_t>(count_), table.Tag, &slot, errorText);
    std::int32_t stored = PutEach(table, errorText);
    // A failed value skips the append, and its code is returned.
    return stored < 0 ? stored : store::AppendRecord(table.Data, &slot, table.Tag, errorText);
}

}  // namespace vodrix
