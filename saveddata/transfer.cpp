// The row transfer: numbering, fetching, reading each field by its kind into
// the row's values, and putting them with the record's append.
#include "saveddata/transfer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "common/messages.h"
#include "common/process_state.h"
#include "common/store_binding.h"
#include "query/column_data.h"
#include "query/column_types.h"
#include "saveddata/row_values.h"

namespace vodrix {

namespace {

bool Readable(ColumnAnswer answer) {
    return answer == kColumnValue || answer == kColumnNull;
}

// A memo of no bytes, NULL included, is put as one space.
constexpr char kEmptyMemo[] = " ";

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
    if (ReadingTypeOf(field.TypeCode).conversion == Conversion::kCharacters) {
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
    char* staged = row.Staging(field);
    std::memcpy(staged, text, length);
    row.Bytes(staged, static_cast<std::uint32_t>(length), kStoreText, field.Column);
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
        if (std::int32_t stored = row.PutEach(*savedData.TableState, errorText); stored < 0)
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
    const TableDescription& description = *savedData.Description;
    if (!savedData.Row || !savedData.Row->Fits(description))
        savedData.Row = std::make_unique<RowValues>(description);
    RowValues& row = *savedData.Row;
    row.Clear();

    // The record's number goes with the row's values. Until the table has
    // taken a record it is also put on its own before the fetch, so that a
    // table the store refuses to write fails the call before a row is taken
    // from the query; once one record is in, the table is known to take them.
    Process.RecordCounter += 1;
    row.Number(Process.RecordCounter, 0);
    const StoreHandles& table = *savedData.TableState;
    if (savedData.AppendCounter == 1) {
        const double number = Process.RecordCounter;
        if (std::int32_t stored =
                store::PutFieldValue(table.Data, table.Memo, &number, kStoreNumber, 0, errorText);
            stored < 0)
            return TranslateStoreError(stored, errorText);
    }

    std::uint16_t rowFlag = 0;
    // A failed fetch (a broken connection, a full row buffer) is reported:
    // answering 0 would let the host take a cut-off transfer for a whole one.
    if (!query.Statement.FetchRow(&rowFlag)) return TakeMessage(query.Statement, errorText);
    if (rowFlag == 0) return kReturnOk;

    if (ReturnCode code = ReadRow(savedData, query.Statement, row, errorText); code != kReturnOk)
        return code;
    if (std::int32_t appended = row.Append(table, errorText); appended < 0)
        return TranslateStoreError(appended, errorText);
    *recordWritten = 1;
    ++savedData.AppendCounter;
    return kReturnOk;
}

}  // namespace vodrix
