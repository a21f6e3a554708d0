// The row transfer: numbering, fetching, converting by field kind and
// appending one record.
#include "saveddata/transfer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/messages.h"
#include "common/process_state.h"
#include "common/store_binding.h"
#include "query/column_data.h"
#include "query/column_types.h"

namespace vodrix {

namespace {

bool Readable(ColumnAnswer answer) {
    return answer == kColumnValue || answer == kColumnNull;
}

// A memo of no bytes, NULL included, is put as one space.
constexpr const char* kEmptyMemo = " ";

struct FieldPut {
    const SavedDataHandle& savedData;
    char* errorText;

    std::int32_t Put(const void* value, char form, int field, char* text) const {
        return store::PutFieldValue(savedData.TableState->Data, savedData.TableState->Memo, value,
                                    form, field, text);
    }
    std::int32_t Number(double value, int field) const {
        return Put(&value, kStoreNumber, field, errorText);
    }
    // A number in hundredths; one whose hundredths lie beyond a double's
    // range goes as decimal text, which the store keeps in exponent form.
    std::int32_t Hundredths(double units, int field) const {
        double hundredths = units * 100;
        if (std::isfinite(hundredths)) return Number(hundredths, field);
        char text[48];
        auto written =
            std::to_chars(text, text + sizeof text - 8, units, std::chars_format::scientific, 14);
        char* mark = std::find(text, written.ptr, 'e');
        if (written.ec != std::errc() || mark == written.ptr) return Number(hundredths, field);
        int power = 0;
        std::from_chars(mark + (mark[1] == '+' ? 2 : 1), written.ptr, power);
        std::snprintf(mark, static_cast<std::size_t>(text + sizeof text - mark), "e%d", power + 2);
        return Put(text, kStoreNumberText, field, errorText);
    }
};

// A column value that contradicts its type, or a type without a text form:
// the message names the column and its type.
ReturnCode ReportUnsavable(const FieldDescription& field, ColumnAnswer answer, char* errorText) {
    const ColumnTypeRow& row = ColumnTypeOf(field.TypeCode, field.StoreWidth);
    std::string typeName = *row.name ? row.name : "code " + std::to_string(field.TypeCode);
    return ReportMessage(
        answer == kColumnInvalid ? messages::kValueContradictsType : messages::kTypeWithoutText,
        field.Name ? field.Name : "", typeName, errorText);
}

// Reads and puts one field; answers 0, or the ReturnCode that ends the row.
ReturnCode ConvertField(const FieldPut& put, const FieldDescription& field, std::uint8_t* staged,
                        const SqlStatement& statement) {
    const int column = field.Column;
    ColumnAnswer answer = kColumnValue;
    std::int32_t stored = 0;
    switch (field.Kind) {
        case kFieldByte: {
            std::uint8_t value = 0;
            answer = ColumnByte(statement, column, &value);
            if (Readable(answer)) stored = put.Number(value, column);
            break;
        }
        case kFieldBit: {
            std::uint8_t value = 0;
            answer = ColumnByte(statement, column, &value);
            *staged = value ? 1 : 0;
            if (Readable(answer)) stored = put.Put(staged, kStoreLogical, column, put.errorText);
            break;
        }
        case kFieldShort: {
            std::int16_t value = 0;
            answer = ColumnShort(statement, column, &value);
            if (Readable(answer)) stored = put.Number(value, column);
            break;
        }
        case kFieldLong: {
            std::int32_t value = 0;
            answer = ColumnLong(statement, column, &value);
            if (Readable(answer)) stored = put.Number(value, column);
            break;
        }
        case kFieldDouble: {
            double value = 0;
            answer = ColumnUnits(statement, column, field.TypeCode, &value);
            if (Readable(answer)) stored = put.Hundredths(value, column);
            break;
        }
        case kFieldText: {
            char text[kColumnTextRoom];
            answer = ColumnText(statement, text, column, field.TypeCode);
            if (!Readable(answer)) break;
            std::size_t length = std::min<std::size_t>(std::strlen(text), field.Width);
            std::memcpy(staged, text, length);
            staged[length] = '\0';
            stored = put.Put(staged, kStoreText, column, put.errorText);
            break;
        }
        case kFieldMemo:
        case kFieldPicture: {
            const void* data = nullptr;
            std::uint32_t length = 0;
            answer = ColumnData(statement, column, &data, &length);
            if (!Readable(answer)) break;
            if (length == 0) {
                stored = put.Put(kEmptyMemo, kStoreMemo, column, put.errorText);
            } else if (field.Kind == kFieldPicture) {
                char count[kMessageRoom];
                std::snprintf(count, sizeof count, "%lu", static_cast<unsigned long>(length));
                stored = put.Put(data, kStoreBinary, column, count);
            } else {
                std::unique_ptr<char[]> text(new (std::nothrow) char[length + 1]);
                if (!text) return kReturnNoMemory;
                std::memcpy(text.get(), data, length);
                text[length] = '\0';
                stored = put.Put(text.get(), kStoreMemo, column, put.errorText);
            }
            break;
        }
        default:
            return kReturnOk;  // a kind without a store form is skipped
    }
    if (answer == kColumnUnreadable) return TakeMessage(statement, put.errorText);
    if (answer == kColumnInvalid || answer == kColumnNotConvertible)
        return ReportUnsavable(field, answer, put.errorText);
    if (stored < 0) return TranslateStoreError(stored, put.errorText);
    return kReturnOk;
}

}  // namespace

ReturnCode ConvertRow(const SavedDataHandle& savedData, std::uint8_t* recordImage,
                      const SqlStatement& statement, char* errorText) {
    const TableDescription& description = *savedData.Description;
    FieldPut put{savedData, errorText};
    for (std::uint16_t index = 1; index < description.Count; ++index) {
        const FieldDescription& field = *description.Fields[index];
        ReturnCode code = ConvertField(put, field, recordImage + field.Offset, statement);
        if (code != kReturnOk) return code;
    }
    return kReturnOk;
}

ReturnCode TransferNextRow(QueryHandle& query, SavedDataHandle& savedData,
                           std::int16_t* recordWritten, char* errorText) {
    *recordWritten = 0;
    const TableDescription& description = *savedData.Description;
    std::unique_ptr<std::uint8_t[]> recordImage(new (std::nothrow)
                                                    std::uint8_t[description.RecordLength + 1u]);
    if (!recordImage) return kReturnNoMemory;

    Process.RecordCounter += 1;
    FieldPut put{savedData, errorText};
    if (std::int32_t stored = put.Number(Process.RecordCounter, 0); stored < 0)
        return TranslateStoreError(stored, errorText);

    std::uint16_t rowFlag = 0;
    // A failed fetch (a broken connection, a full row buffer) is reported:
    // answering 0 would let the host take a cut-off transfer for a whole one.
    if (!query.Statement.FetchRow(&rowFlag)) return TakeMessage(query.Statement, errorText);
    if (rowFlag == 0) return kReturnOk;

    if (ReturnCode code = ConvertRow(savedData, recordImage.get(), query.Statement, errorText);
        code != kReturnOk)
        return code;

    std::int32_t slot = 0;
    if (std::int32_t appended = store::AppendRecord(savedData.TableState->Data, &slot,
                                                    savedData.TableState->Tag, errorText);
        appended < 0)
        return TranslateStoreError(appended, errorText);
    *recordWritten = 1;
    ++savedData.AppendCounter;
    return kReturnOk;
}

}  // namespace vodrix
