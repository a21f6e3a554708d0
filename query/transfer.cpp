// The row transfer: numbering, fetching, reading each field by its kind into
// the row's values, and putting them with the record's append.
#include "query/transfer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/messages.h"
#include "frame/store_binding.h"
#include "query/column_data.h"
#include "query/column_types.h"
#include "query/record_counter.h"

namespace vodrix {

namespace {

bool Readable(ColumnAnswer answer) {
    return answer == kColumnValue || answer == kColumnNull;
}

// A memo of no bytes, NULL included, is put as one space.
constexpr char kEmptyMemo[] = " ";

// Room for a number's decimal text in exponent form.
constexpr std::size_t kNumberTextRoom = 48;

// The place a number's value lives while its row is put: the double, or
// for one whose hundredths no double holds, its decimal text.
struct NumberRoom {
    double value;
    char text[kNumberTextRoom];
};

// The values of one row, gathered field by field and put with one
// KvtAppendValues call, or where the store lacks that call one
// KvtPutFieldValue call each and KvtAppendRecord. A value points into the
// row's own rooms or at DB-Library's bytes of the current row, which stay
// until the next fetch.
class RowValues {
  public:
    explicit RowValues(const TableDescription& description)
        : numbers_(std::make_unique_for_overwrite<NumberRoom[]>(description.Count)),
          staging_(std::make_unique_for_overwrite<std::uint8_t[]>(description.RecordLength + 1u)) {
        values_.reserve(description.Count);
    }

    void Number(double value, int field) {
        NumberRoom& room = numbers_[static_cast<std::size_t>(field)];
        room.value = value;
        Add(&room.value, 0, kStoreNumber, field);
    }
    // A number in hundredths; one whose hundredths lie beyond a double's
    // range goes as decimal text, which the store keeps in exponent form.
    void Hundredths(double units, int field);
    void Logical(bool value, const FieldDescription& field) {
        std::uint8_t* staged = Staging(field);
        *staged = value ? 1 : 0;
        Add(staged, 0, kStoreLogical, field.Column);
    }
    // Text, memo text or memo bytes ('C', 'M', 'B') of `length` bytes; text
    // ends at a zero byte before that.
    void Bytes(const void* value, std::uint32_t length, char form, int field) {
        Add(value, length, form, field);
    }
    // Where a field's value made here is kept: its place in the record image.
    std::uint8_t* Staging(const FieldDescription& field) { return staging_.get() + field.Offset; }

    // Puts the values gathered so far one call each, without appending.
    std::int32_t PutEach(const SavedDataHandle& savedData, char* errorText) const;
    // Puts the values and appends the record.
    std::int32_t Append(const SavedDataHandle& savedData, char* errorText) const;

  private:
    void Add(const void* value, std::uint32_t length, char form, int field) {
        values_.push_back({value, static_cast<std::int32_t>(length), field, form});
    }

    std::unique_ptr<NumberRoom[]> numbers_;
    std::unique_ptr<std::uint8_t[]> staging_;
    std::vector<StoreFieldValue> values_;
};

void RowValues::Hundredths(double units, int field) {
    double hundredths = units * 100;
    if (std::isfinite(hundredths)) return Number(hundredths, field);
    char* text = numbers_[static_cast<std::size_t>(field)].text;
    auto written =
        std::to_chars(text, text + kNumberTextRoom - 8, units, std::chars_format::scientific, 14);
    char* mark = std::find(text, written.ptr, 'e');
    if (written.ec != std::errc() || mark == written.ptr) return Number(hundredths, field);
    int power = 0;
    std::from_chars(mark + (mark[1] == '+' ? 2 : 1), written.ptr, power);
    std::snprintf(mark, static_cast<std::size_t>(text + kNumberTextRoom - mark), "e%d", power + 2);
    Add(text, 0, kStoreNumberText, field);
}

std::int32_t RowValues::PutEach(const SavedDataHandle& savedData, char* errorText) const {
    const StoreHandles& table = *savedData.TableState;
    for (const StoreFieldValue& value : values_) {
        const auto form = static_cast<char>(value.Form);
        const auto length = static_cast<std::size_t>(value.Length);
        std::int32_t stored = 0;
        if (form == kStoreText || form == kStoreMemo) {
            // One by one, texts go terminated.
            const char* bytes = static_cast<const char*>(value.Value);
            std::string text(bytes, std::find(bytes, bytes + length, '\0'));
            stored = store::PutFieldValue(table.Data, table.Memo, text.c_str(), form, value.Field,
                                          errorText);
        } else if (form == kStoreBinary) {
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

std::int32_t RowValues::Append(const SavedDataHandle& savedData, char* errorText) const {
    const StoreHandles& table = *savedData.TableState;
    std::int32_t slot = 0;
    if (store::CanAppendValues())
        return store::AppendValues(table.Data, table.Memo, values_.data(),
                                   static_cast<std::int32_t>(values_.size()), table.Tag, &slot,
                                   errorText);
    std::int32_t stored = PutEach(savedData, errorText);
    return stored < 0 ? stored : store::AppendRecord(table.Data, &slot, table.Tag, errorText);
}

// A column value that contradicts its type, or a type without a text form:
// the message names the column and its type.
ReturnCode ReportUnsavable(const FieldDescription& field, ColumnAnswer answer, char* errorText) {
    const ColumnTypeRow& row = ColumnTypeOf(field.TypeCode, field.StoreWidth);
    std::string typeName = *row.name ? row.name : "code " + std::to_string(field.TypeCode);
    return ReportMessage(
        answer == kColumnInvalid ? messages::kValueContradictsType : messages::kTypeWithoutText,
        field.Name ? field.Name : "", typeName, errorText);
}

template <typename Integer, ColumnAnswer (*Read)(const SqlStatement&, int, Integer*)>
ColumnAnswer ReadInteger(const SqlStatement& statement, const FieldDescription& field,
                         RowValues& row) {
    Integer value = 0;
    ColumnAnswer answer = Read(statement, field.Column, &value);
    if (Readable(answer)) row.Number(value, field.Column);
    return answer;
}

ColumnAnswer ReadBit(const SqlStatement& statement, const FieldDescription& field, RowValues& row) {
    std::uint8_t value = 0;
    ColumnAnswer answer = ColumnByte(statement, field.Column, &value);
    if (Readable(answer)) row.Logical(value != 0, field);
    return answer;
}

ColumnAnswer ReadHundredths(const SqlStatement& statement, const FieldDescription& field,
                            RowValues& row) {
    double value = 0;
    ColumnAnswer answer = ColumnUnits(statement, field.Column, field.TypeCode, &value);
    if (Readable(answer)) row.Hundredths(value, field.Column);
    return answer;
}

// Character columns go as DB-Library's bytes; other text is made in the
// field's place in the record image, cut to the field's width.
ColumnAnswer ReadText(const SqlStatement& statement, const FieldDescription& field,
                      RowValues& row) {
    if (ColumnTypeOf(field.TypeCode, 0).conversion == Conversion::kCharacters) {
        const char* text = nullptr;
        std::uint32_t length = 0;
        ColumnAnswer answer = ColumnCharacters(statement, field.Column, &text, &length);
        if (Readable(answer))
            row.Bytes(text ? text : "", std::min<std::uint32_t>(length, field.Width), kStoreText,
                      field.Column);
        return answer;
    }
    char text[kColumnTextRoom];
    ColumnAnswer answer = ColumnText(statement, text, field.Column, field.TypeCode);
    if (!Readable(answer)) return answer;
    std::size_t length = std::min<std::size_t>(std::strlen(text), field.Width);
    std::memcpy(row.Staging(field), text, length);
    row.Bytes(row.Staging(field), static_cast<std::uint32_t>(length), kStoreText, field.Column);
    return answer;
}

ColumnAnswer ReadMemo(const SqlStatement& statement, const FieldDescription& field,
                      RowValues& row) {
    const void* data = nullptr;
    std::uint32_t length = 0;
    ColumnAnswer answer = ColumnData(statement, field.Column, &data, &length);
    if (!Readable(answer)) return answer;
    if (length == 0)
        row.Bytes(kEmptyMemo, 1, kStoreMemo, field.Column);
    else
        row.Bytes(data, length, field.Kind == kFieldPicture ? kStoreBinary : kStoreMemo,
                  field.Column);
    return answer;
}

// Reads one field into the row; a kind without a store form is skipped.
ColumnAnswer ReadField(const SqlStatement& statement, const FieldDescription& field,
                       RowValues& row) {
    switch (field.Kind) {
        case kFieldByte:
            return ReadInteger<std::uint8_t, ColumnByte>(statement, field, row);
        case kFieldBit:
            return ReadBit(statement, field, row);
        case kFieldShort:
            return ReadInteger<std::int16_t, ColumnShort>(statement, field, row);
        case kFieldLong:
            return ReadInteger<std::int32_t, ColumnLong>(statement, field, row);
        case kFieldDouble:
            return ReadHundredths(statement, field, row);
        case kFieldText:
            return ReadText(statement, field, row);
        case kFieldMemo:
        case kFieldPicture:
            return ReadMemo(statement, field, row);
        default:
            return kColumnValue;
    }
}

// Reads fields 1 to n of the statement's current row into `row`. A field
// that cannot be read ends the row; the values before it are put first, so
// that a failure the store finds in them is the one reported, as when each
// value is put as it is read.
ReturnCode ReadRow(const SavedDataHandle& savedData, const SqlStatement& statement, RowValues& row,
                   char* errorText) {
    const TableDescription& description = *savedData.Description;
    for (std::uint16_t index = 1; index < description.Count; ++index) {
        const FieldDescription& field = *description.Fields[index];
        ColumnAnswer answer = ReadField(statement, field, row);
        if (Readable(answer)) continue;
        if (std::int32_t stored = row.PutEach(savedData, errorText); stored < 0)
            return TranslateStoreError(stored, errorText);
        if (answer == kColumnUnreadable) return TakeMessage(statement, errorText);
        return ReportUnsavable(field, answer, errorText);
    }
    return kReturnOk;
}

}  // namespace

ReturnCode TransferNextRow(QueryHandle& query, SavedDataHandle& savedData,
                           std::int16_t* recordWritten, char* errorText) {
    *recordWritten = 0;
    RowValues row(*savedData.Description);

    // The record's number is put before the fetch, so that a table the store
    // refuses to write fails the call before a row is taken from the query.
    RecordCounter += 1;
    const StoreHandles& table = *savedData.TableState;
    const double number = RecordCounter;
    if (std::int32_t stored =
            store::PutFieldValue(table.Data, table.Memo, &number, kStoreNumber, 0, errorText);
        stored < 0)
        return TranslateStoreError(stored, errorText);

    std::uint16_t rowFlag = 0;
    // A failed fetch (a broken connection, a full row buffer) is reported:
    // answering 0 would let the host take a cut-off transfer for a whole one.
    if (!query.Statement.FetchRow(&rowFlag)) return TakeMessage(query.Statement, errorText);
    if (rowFlag == 0) return kReturnOk;

    if (ReturnCode code = ReadRow(savedData, query.Statement, row, errorText); code != kReturnOk)
        return code;
    if (std::int32_t appended = row.Append(savedData, errorText); appended < 0)
        return TranslateStoreError(appended, errorText);
    *recordWritten = 1;
    ++savedData.AppendCounter;
    return kReturnOk;
}

}  // namespace vodrix
