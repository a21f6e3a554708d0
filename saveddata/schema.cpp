// The saved-data schema: field shapes from the table of column types, the TableDescription
// of a query or of a stored table, and the store definition of a new table.
#include "saveddata/schema.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/dblib.h"
#include "common/messages.h"
#include "common/process_state.h"
#include "common/store_binding.h"
#include "query/column_types.h"
#include "saveddata/field_names.h"

namespace vodrix {

namespace {

namespace type = dblib::type;

// Derives the fields of a saved-data table from query columns or from the store. Field 0 is the
// record number and result column c is field c, so one index serves the statement, the description
// and the store definition. BuildDescription comes first for a new table: CreateStoreTable takes
// its field count from the description, then reads the columns again for names and types.
// DescribeFromStore needs no query and fills the same description from the store's own field list.
const char kRecordNum[] = "RecordNum";

// Widths beyond 16 bits cannot be laid out; the record check then refuses them.
std::uint16_t Width16(std::int64_t width) {
    // Clamping keeps an oversized width recognisable: 70000 becomes 65535, where a plain cast
    // would wrap it to 4464. Negative widths become 0.
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(width, 0, UINT16_MAX));
}

std::string ExprName(int count) {
    return "Expr_" + std::to_string(count);
}

// The lines of a private copy of the column-name list; empty without a list.
std::vector<std::string> ColumnNameLines() {
    std::vector<std::string> lines;
    if (!Process.ColumnNameList) return lines;
    std::string list = Process.ColumnNameList.get();
    std::size_t start = 0;
    for (;;) {
        std::size_t end = list.find('\n', start);
        // On the last line end is npos, so the length is huge and substr cuts it at the end of the
        // list. "A\nB" gives two lines, and an empty list still gives one empty line.
        lines.push_back(list.substr(start, end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// Releases the store's field list when the description from it is done.
class StoreFieldList {
  public:
    StoreFieldList(std::int32_t count, StoreFieldDefinition* fields)
        : count_(count), fields_(fields) {}
    ~StoreFieldList() {
        // Covers the early returns and exceptions. The store writes its text to scratch_, so a
        // message already reported to the caller is not overwritten.
        if (fields_) store::FreeTableInfo(count_, fields_, scratch_);
    }
    StoreFieldList(const StoreFieldList&) = delete;
    StoreFieldList& operator=(const StoreFieldList&) = delete;
    // Releases the list now and answers the store's code.
    std::int32_t Free(char* errorText) {
        StoreFieldDefinition* fields = fields_;
        // Cleared before the call so that the destructor does not release the list a second time,
        // even when the release fails.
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
    const StoreLetterRow& row = StoreLetterOf(letter);
    field.StoreWidth = Width16(storeWidth);
    field.Kind = row.kind;
    // A terminated kind needs one byte more than the store's width, so 10 becomes 11. The sum is
    // made in 64 bits, so the largest 32-bit width cannot overflow before Width16 clamps it.
    field.Width = Width16(row.terminated ? std::int64_t{storeWidth} + 1 : storeWidth);
    field.TypeCode = static_cast<std::int16_t>(row.typeClass);
}

}  // namespace

FieldShape ShapeOfColumn(int typeCode, std::int32_t maxLength) {
    const ColumnTypeRow& row = ColumnTypeOf(typeCode, maxLength);
    return {row.kind, Width16(Resolve(row.width, maxLength)),
            Width16(Resolve(row.storeWidth, maxLength))};
}

StoreField StoreFieldOf(int typeCode, std::int32_t maxLength) {
    const ColumnTypeRow& row = ColumnTypeOf(typeCode, maxLength);
    // The width is capped while still 64 bits wide, so a very large one becomes INT32_MAX instead
    // of a negative number.
    return {row.letter,
            static_cast<std::int32_t>(
                std::min<std::int64_t>(Resolve(row.fieldWidth, maxLength), INT32_MAX)),
            row.decimals};
}

ReturnCode BuildDescription(SavedDataHandle& handle, char* errorText) {
    // Dropping the old description first means that every failure below leaves the handle without
    // one, not with one from an earlier query.
    handle.Description.reset();
    if (!handle.Query) return FailWithEmptyText(errorText);
    SqlStatement& statement = handle.Query->Statement;
    int columns = 0;
    if (!statement.ColumnCount(columns)) return TakeMessage(statement, errorText);
    // Field 0 is added to the columns and the sum must fit 16 bits: 65534 columns make 65535
    // fields, while 65535 columns would wrap to 0.
    if (columns >= UINT16_MAX) return ReportMessage(messages::kRecordTooWide, errorText);
    OwnedDescription description = NewDescription(static_cast<std::uint16_t>(columns + 1));

    FieldDescription& recordNum = *description->Fields[0];
    NameField(recordNum, kRecordNum);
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
        NameField(field, name.c_str());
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
    if (!handle.Query) return FailWithEmptyText(errorText);
    SqlStatement& statement = handle.Query->Statement;
    // The count includes field 0. Without a description it is 1, and the table gets the record
    // number alone.
    std::size_t count = handle.Description ? handle.Description->Count : 1;

    std::vector<std::string> names(count);
    std::vector<StoreFieldDefinition> fields(count);
    names[0] = kRecordNum;
    FieldNameRegistry fieldNames;
    fieldNames.Reserve(kRecordNum);
    fields[0] = {nullptr, 'N', 8, 0};
    int exprCount = 0;
    bool memo = false;
    for (std::size_t c = 1; c < count; ++c) {
        dblib::ColumnInfo info;
        if (!statement.ColumnInfo(static_cast<int>(c), info))
            return TakeMessage(statement, errorText);
        if (!info.Name.empty()) {
            names[c] = fieldNames.StoreFieldName(info.Name);
        } else {
            // Counts on past names already in the registry: if an earlier column is called Expr_1,
            // the first unnamed one becomes Expr_2.
            do names[c] = ExprName(++exprCount);
            while (fieldNames.Holds(names[c]));
            fieldNames.Reserve(names[c]);
        }
        StoreField stored = StoreFieldOf(info.Type, info.MaxLength);
        fields[c] = {nullptr, stored.Letter, stored.Width, stored.Decimals};
        // A single field of letter B or M is enough to set the memo flag passed to CreateTable.
        memo = memo || stored.Letter == 'B' || stored.Letter == 'M';
    }
    // The pointers are taken only after every name is final, since assigning to a string can move
    // its characters. names must outlive the CreateTable call.
    for (std::size_t c = 0; c < count; ++c) fields[c].Name = names[c].data();

    std::string keyName = kRecordNum, tagName = kRecordNum;
    // The index key repeats the name, letter and width of field 0, so the two must be changed
    // together.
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
    // Takes the count as the store gave it, before the next line may set it to 0, so the release
    // gets the original value.
    StoreFieldList list(count, storeFields);
    // A count outside 0 to 65535, or a missing list, is treated as a table without fields.
    if (count < 0 || count > UINT16_MAX || (count > 0 && !storeFields)) count = 0;

    OwnedDescription description = NewDescription(static_cast<std::uint16_t>(count));
    for (std::int32_t f = 0; f < count; ++f) {
        FieldDescription& field = *description->Fields[f];
        const StoreFieldDefinition& stored = storeFields[f];
        // Field 0 is named RecordNum whatever name the store lists, and it has no type class.
        if (f == 0) {
            NameField(field, kRecordNum);
            field.Kind = kFieldLong;
            field.Width = field.StoreWidth = Width16(stored.Width);
            field.TypeCode = dblib::type_class::kNone;
            continue;
        }
        NameField(field, stored.Name ? stored.Name : "");
        ShapeFromStore(field, stored.Type, stored.Width);
    }
    if (!LayOutFields(*description)) return ReportMessage(messages::kRecordTooWide, errorText);
    handle.Description = std::move(description);
    // Released here and not by the destructor, so that a failing release reaches the caller. The
    // handle already holds the new description by then.
    code = list.Free(errorText);
    if (code < 0) return TranslateStoreError(code, errorText);
    return kReturnOk;
}

}  // namespace vodrix
