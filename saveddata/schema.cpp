// The saved-data schema: field shapes by DB-Library type, the TableDescription
// of a query or of a stored table, and the store definition of a new table.
#include "saveddata/schema.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/dblib.h"
#include "frame/messages.h"
#include "frame/store_binding.h"
#include "query/column_names.h"
#include "saveddata/field_names.h"

namespace vodrix {

namespace {

namespace type = dblib::type;
namespace type_class = dblib::type_class;

constexpr std::int32_t kLongestText = 253;  // the widest "C" store field
const char kRecordNum[] = "RecordNum";

bool IsFloating(int typeCode) {
    switch (typeCode) {
        case type::kFloat4:
        case type::kMoney:
        case type::kFloat8:
        case type::kDecimal:
        case type::kNumeric:
        case type::kMoneyN:
        case type::kMoney4:
            return true;
        default:
            return false;
    }
}

// Widths beyond 16 bits cannot be laid out; the record check then refuses them.
std::uint16_t Width16(std::int64_t width) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(width, 0, UINT16_MAX));
}

std::string ExprName(int count) {
    return "Expr_" + std::to_string(count);
}

// The lines of a private copy of the column-name list; empty without a list.
std::vector<std::string> ColumnNameLines() {
    std::vector<std::string> lines;
    if (!ColumnNameList) return lines;
    std::string list = ColumnNameList.get();
    std::size_t start = 0;
    for (;;) {
        std::size_t end = list.find('\n', start);
        lines.push_back(list.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// Ends the definition being built, whatever its outcome.
struct DefinitionScope {
    DefinitionScope() { FieldNameRegistry.Clear(); }
    ~DefinitionScope() { FieldNameRegistry.Clear(); }
    DefinitionScope(const DefinitionScope&) = delete;
    DefinitionScope& operator=(const DefinitionScope&) = delete;
};

// Releases the store's field list when the description from it is done.
class StoreFieldList {
  public:
    StoreFieldList(std::int32_t count, StoreFieldDefinition* fields)
        : count_(count), fields_(fields) {}
    ~StoreFieldList() {
        if (fields_) store::FreeTableInfo(count_, fields_, scratch_);
    }
    StoreFieldList(const StoreFieldList&) = delete;
    StoreFieldList& operator=(const StoreFieldList&) = delete;
    // Releases the list now and answers the store's code.
    std::int32_t Free(char* errorText) {
        StoreFieldDefinition* fields = fields_;
        fields_ = nullptr;
        return store::FreeTableInfo(count_, fields, errorText);
    }

  private:
    std::int32_t count_;
    StoreFieldDefinition* fields_;
    char scratch_[kMessageRoom] = {};
};

// Kind, width and type class of a field the store lists, by its letter.
void ShapeFromStore(FieldDescription& field, std::int32_t letter, std::int32_t storeWidth) {
    field.StoreWidth = Width16(storeWidth);
    std::int64_t width = storeWidth;
    switch (std::toupper(static_cast<unsigned char>(letter))) {
        case 'L':
            field.Kind = kFieldByte, width = storeWidth + 1, field.TypeCode = type_class::kTinyInt;
            break;
        case 'D':
            field.Kind = kFieldDate, field.TypeCode = type_class::kDate;
            break;
        case 'T':
            field.Kind = kFieldTime, field.TypeCode = type_class::kTime;
            break;
        case 'M':
            field.Kind = kFieldMemo, field.TypeCode = type_class::kLongText;
            break;
        case 'B':
            field.Kind = kFieldPicture, field.TypeCode = type_class::kLongText;
            break;
        case 'N':
            field.Kind = kFieldLong, field.TypeCode = type_class::kInteger;
            break;
        case 'F':
            field.Kind = kFieldDouble, field.TypeCode = type_class::kDouble;
            break;
        default:  // 'C', and any letter this library does not know: text
            field.Kind = kFieldText, width = storeWidth + 1, field.TypeCode = type_class::kChar;
            break;
    }
    field.Width = Width16(width);
}

}  // namespace

FieldShape ShapeOfColumn(int typeCode, std::int32_t maxLength) {
    std::int64_t length = maxLength;
    if (IsFloating(typeCode)) return {kFieldDouble, 8, 8};
    switch (typeCode) {
        case type::kInt1:
            return {kFieldByte, 1, 1};
        case type::kBit:
            return {kFieldBit, 1, 1};
        case type::kInt2:
            return {kFieldShort, 2, Width16(length)};
        case type::kInt4:
            return {kFieldLong, 4, Width16(length)};
        case type::kVarChar:
            if (length > kLongestText) return {kFieldMemo, 10, 10};
            return {kFieldText, Width16(length + 1), Width16(length)};
        case type::kChar:
            return {kFieldText, Width16(length + 1), Width16(length)};
        case type::kBinary:  // held as hexadecimal text, two digits a byte, at most 255
            return {kFieldText, Width16(std::min<std::int64_t>(2 * length, 255) + 1),
                    Width16(2 * length)};
        case type::kDateTime4:
        case type::kDateTime:
            return {kFieldText, 23, 22};
        case type::kNationalChar:
            return {kFieldText, 255, 254};
        case type::kText:
        case type::kVarBinary:
            return {kFieldMemo, 8, 8};
        case type::kImage:
            return {kFieldPicture, 10, 1};
        default:
            return {kFieldText, 1, 1};
    }
}

char StoreTypeLetter(int typeCode, std::int32_t& maxLength) {
    switch (typeCode) {
        case type::kImage:
            return 'B';
        case type::kText:
        case type::kVarBinary:
            return 'M';
        case type::kVarChar:
            return maxLength > kLongestText ? 'M' : 'C';
        case type::kInt1:
        case type::kInt2:
        case type::kInt4:
            return 'N';
        case type::kBit:
            return 'L';
        case type::kDecimalLegacy:
        case type::kNumericLegacy:
            return 'F';
        case type::kDateTime4:
        case type::kDateTime:
            maxLength = 23;
            return 'C';
        default:
            return IsFloating(typeCode) ? 'F' : 'C';
    }
}

StoreFieldSize StoreFieldSizeOf(char letter, int typeCode, std::int32_t maxLength) {
    switch (letter) {
        case 'N':
        case 'F':
            return {20, 5};
        case 'L':
            return {1, 0};
        case 'B':
        case 'M':
            return {10, 0};
        case 'D':
            return {8, 0};
        case 'T':
            return {20, 0};
        default: {
            if (typeCode == type::kDateTime) return {22, 0};
            std::int64_t width = maxLength;
            if (typeCode == type::kBinary) width *= 2;
            if (width > kLongestText || typeCode == type::kNationalChar) width = kLongestText;
            if (width <= 0) width = 1;
            return {static_cast<std::int32_t>(width), 0};
        }
    }
}

ReturnCode BuildDescription(SavedDataHandle& handle, char* errorText) {
    handle.Description.reset();
    if (!handle.Query) return FailWithEmptyText(errorText);
    SqlStatement& statement = handle.Query->Statement;
    int columns = 0;
    if (!statement.ColumnCount(columns)) return TakeMessage(statement, errorText);
    if (columns >= UINT16_MAX) return ReportMessage(messages::kRecordTooWide, errorText);
    OwnedDescription description = NewDescription(static_cast<std::uint16_t>(columns + 1));
    if (!description) return kReturnNoMemory;

    FieldDescription& recordNum = *description->Fields[0];
    if (!NameField(recordNum, kRecordNum)) return kReturnNoMemory;
    recordNum.Kind = kFieldLong;
    recordNum.Width = recordNum.StoreWidth = 4;
    recordNum.TypeCode = type::kInt4;

    std::vector<std::string> lines = ColumnNameLines();
    int exprCount = 0;
    for (int c = 1; c <= columns; ++c) {
        dblib::ColumnInfo info;
        if (!statement.ColumnInfo(c, info)) return TakeMessage(statement, errorText);
        std::string name;
        if (!lines.empty())
            name = lines[std::min(static_cast<std::size_t>(c - 1), lines.size() - 1)];
        else if (!info.Name.empty())
            name = info.Name;
        else
            name = ExprName(++exprCount);
        FieldDescription& field = *description->Fields[c];
        if (!NameField(field, name.c_str())) return kReturnNoMemory;
        FieldShape shape = ShapeOfColumn(info.Type, info.MaxLength);
        field.Kind = shape.Kind;
        field.Width = shape.Width;
        field.StoreWidth = shape.StoreWidth;
        field.TypeCode = static_cast<std::int16_t>(info.Type);
    }
    if (!LayOutFields(*description)) return ReportMessage(messages::kRecordTooWide, errorText);
    handle.Description = std::move(description);
    return kReturnOk;
}

ReturnCode CreateStoreTable(SavedDataHandle& handle, const char* path, char* errorText) {
    DefinitionScope definition;
    if (!handle.Query) return FailWithEmptyText(errorText);
    SqlStatement& statement = handle.Query->Statement;
    std::size_t count = handle.Description ? handle.Description->Count : 1;

    std::vector<std::string> names(count);
    std::vector<StoreFieldDefinition> fields(count);
    names[0] = kRecordNum;
    FieldNameRegistry.Reserve(kRecordNum);
    fields[0] = {nullptr, 'N', 8, 0};
    int exprCount = 0;
    bool memo = false;
    for (std::size_t c = 1; c < count; ++c) {
        dblib::ColumnInfo info;
        if (!statement.ColumnInfo(static_cast<int>(c), info))
            return TakeMessage(statement, errorText);
        if (!info.Name.empty()) {
            names[c] = StoreFieldName(info.Name);
        } else {
            do names[c] = ExprName(++exprCount);
            while (FieldNameRegistry.Holds(names[c]));
            FieldNameRegistry.Reserve(names[c]);
        }
        std::int32_t maxLength = info.MaxLength;
        char letter = StoreTypeLetter(info.Type, maxLength);
        StoreFieldSize size = StoreFieldSizeOf(letter, info.Type, maxLength);
        fields[c] = {nullptr, letter, size.Width, size.Decimals};
        memo = memo || letter == 'B' || letter == 'M';
    }
    for (std::size_t c = 0; c < count; ++c) fields[c].Name = names[c].data();

    std::string keyName = kRecordNum, tagName = kRecordNum;
    StoreFieldDefinition key = {keyName.data(), 'N', 8, 0};
    StoreIndexDefinition index = {tagName.data(), 12, 1, &key};
    std::string pathCopy = path ? path : "";
    std::int32_t code = store::CreateTable(pathCopy.c_str(), static_cast<std::int32_t>(count),
                                           fields.data(), &index, memo ? 1 : 0);
    if (code < 0) return TranslateStoreError(code, errorText);
    return kReturnOk;
}

ReturnCode DescribeFromStore(SavedDataHandle& handle, char* errorText) {
    std::int32_t count = 0, unused = 0;
    StoreFieldDefinition* storeFields = nullptr;
    std::int32_t code =
        store::FetchTableInfo(&handle.TableState->Data, &count, &unused, &storeFields, errorText);
    if (code < 0) return TranslateStoreError(code, errorText);
    StoreFieldList list(count, storeFields);
    if (count < 0 || count > UINT16_MAX || (count > 0 && !storeFields)) count = 0;

    OwnedDescription description = NewDescription(static_cast<std::uint16_t>(count));
    if (!description) return kReturnNoMemory;
    for (std::int32_t f = 0; f < count; ++f) {
        FieldDescription& field = *description->Fields[f];
        const StoreFieldDefinition& stored = storeFields[f];
        if (f == 0) {
            if (!NameField(field, kRecordNum)) return kReturnNoMemory;
            field.Kind = kFieldLong;
            field.Width = field.StoreWidth = Width16(stored.Width);
            field.TypeCode = type_class::kNone;
            continue;
        }
        if (!NameField(field, stored.Name ? stored.Name : "")) return kReturnNoMemory;
        ShapeFromStore(field, stored.Type, stored.Width);
    }
    if (!LayOutFields(*description)) return ReportMessage(messages::kRecordTooWide, errorText);
    handle.Description = std::move(description);
    code = list.Free(errorText);
    if (code < 0) return TranslateStoreError(code, errorText);
    return kReturnOk;
}

}  // namespace vodrix
