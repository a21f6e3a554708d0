// Building the host records of a query one by one.
#include "host/query_records.h"

#include <cstring>

namespace host {
namespace {

// Each adding call fills one record in a deque and, for tables, columns, links, conditions and
// sorts, appends its address to a pointer list in call order. Fields join no list: a query reaches
// them only through the link, condition or sort entry they are passed to. Where and Grouped share
// Entry and differ in the list they append to. Query then points one description at these lists,
// so it is called after the last addition.
template <class T>
std::uint16_t Count(const std::vector<T*>& list) {
    // The count fields are 16 bits wide, so a list may hold at most 65,535 entries; 65,536 would
    // be counted as 0.
    return static_cast<std::uint16_t>(list.size());
}

}  // namespace

char* QueryRecords::Text(const char* text) {
    if (!text) return nullptr;
    // The size includes the terminator: "abc" takes 4 bytes.
    const std::size_t size = std::strlen(text) + 1;
    texts_.push_back(std::make_unique<char[]>(size));
    std::memcpy(texts_.back().get(), text, size);
    return texts_.back().get();
}

TableRef* QueryRecords::Table(const char* name, const char* alias, std::int16_t excluded) {
    TableRef& table = tables_.emplace_back();
    table.Name = Text(name);
    table.Alias = Text(alias);
    table.Excluded = excluded;
    // An excluded table is listed and counted too; only its Excluded value sets it apart.
    tableList_.push_back(&table);
    return &table;
}

ResultColumn* QueryRecords::Column(const char* alias, const char* name, std::uint16_t aggregate,
                                   std::int16_t kind, std::int16_t distinct) {
    ResultColumn& column = columns_.emplace_back();
    column.Aggregate = aggregate;
    column.AggregateDistinct = distinct;
    column.Kind = kind;
    column.Name = Text(name);
    column.TableAlias = Text(alias);
    columnList_.push_back(&column);
    return &column;
}

ResultColumn* QueryRecords::Expression(const char* text, std::uint16_t aggregate,
                                       std::int16_t distinct) {
    // The alias stays null because kKindExpression has the text written unchanged.
    return Column(nullptr, text, aggregate, kKindExpression, distinct);
}

FieldRef* QueryRecords::Field(const char* name, std::uint16_t valueType, std::uint16_t aggregate,
                              std::int16_t kind, std::int16_t distinct) {
    FieldRef& field = fields_.emplace_back();
    field.Aggregate = aggregate;
    field.AggregateDistinct = distinct;
    field.Kind = kind;
    field.Name = Text(name);
    field.ValueType = valueType;
    return &field;
}

TableLink* QueryRecords::Link(TableRef* from, TableRef* to, std::vector<FieldRef*> fromFields,
                              std::vector<FieldRef*> toFields, std::uint16_t join) {
    TableLink& link = links_.emplace_back();
    link.FromTable = from;
    link.ToTable = to;
    // The count is taken before the move, which leaves the parameter without its elements; the
    // moved array keeps its address while fieldArrays_ grows.
    link.FromFieldCount = static_cast<std::uint16_t>(fromFields.size());
    link.FromFields = fieldArrays_.emplace_back(std::move(fromFields)).data();
    link.ToFieldCount = static_cast<std::uint16_t>(toFields.size());
    link.ToFields = fieldArrays_.emplace_back(std::move(toFields)).data();
    link.JoinOperator = join;
    linkList_.push_back(&link);
    return &link;
}

SelectionEntry* QueryRecords::Where(const char* alias, FieldRef* field, std::uint16_t op,
                                    std::vector<const char*> values) {
    SelectionEntry* entry = Entry(alias, field, op, std::move(values));
    selection_.push_back(entry);
    return entry;
}

SelectionEntry* QueryRecords::Grouped(const char* alias, FieldRef* field, std::uint16_t op,
                                      std::vector<const char*> values) {
    SelectionEntry* entry = Entry(alias, field, op, std::move(values));
    grouped_.push_back(entry);
    // Markers come through here too, so a single one sets the flag; nothing here resets it.
    query_.HasGroupedSelection = 1;
    return entry;
}

SortEntry* QueryRecords::Sort(const char* alias, FieldRef* field, std::uint16_t direction) {
    SortItem& item = sortItems_.emplace_back();
    item.Field = field;
    item.Direction = direction;
    SortEntry& entry = sorts_.emplace_back();
    entry.TableAlias = Text(alias);
    entry.Item = &item;
    sortList_.push_back(&entry);
    return &entry;
}

QueryDescription& QueryRecords::Query() {
    // Adding to a list can move its array, so a description taken earlier needs another call to
    // Query. Distinct is not touched here and keeps what the host set.
    query_.TableCount = Count(tableList_);
    query_.Tables = tableList_.data();
    query_.ColumnCount = Count(columnList_);
    query_.Columns = columnList_.data();
    query_.SelectionCount = Count(selection_);
    query_.Selection = selection_.data();
    query_.SortCount = Count(sortList_);
    query_.SortEntries = sortList_.data();
    query_.LinkCount = Count(linkList_);
    query_.Links = linkList_.data();
    query_.GroupedCount = Count(grouped_);
    query_.GroupedSelection = grouped_.data();
    return query_;
}

SessionRecord& QueryRecords::Session(char quote) {
    options_.QuoteChar = quote;
    // Without this pointer the build exports answer 12. Every call returns the same session, with
    // the latest quote character.
    session_.Options = &options_;
    return session_;
}

SelectionEntry* QueryRecords::Entry(const char* alias, FieldRef* field, std::uint16_t op,
                                    std::vector<const char*> values) {
    std::vector<ConditionValue*>& array = valueArrays_.emplace_back();
    for (const char* text : values) {
        ConditionValue& value = values_.emplace_back();
        value.Text = Text(text);
        array.push_back(&value);
    }
    Condition& condition = conditions_.emplace_back();
    condition.Field = field;
    condition.Operator = op;
    // Count and address are read only after the loop, since push_back may move the array. Two
    // values for kOperatorBetween give a ValueCount of 2; a marker has no values and gives 0.
    condition.ValueCount = static_cast<std::uint16_t>(array.size());
    condition.Values = array.data();
    SelectionEntry& entry = entries_.emplace_back();
    entry.TableAlias = Text(alias);
    entry.Condition = &condition;
    return &entry;
}

}  // namespace host
