// Fills the host records of a query from a checked report: the same work a
// report engine does before it calls BuildSQLQuery or BuildAndExecuteSQLQuery.
#include "host_query.h"

#include <algorithm>

namespace report {

char* HostQuery::Keep(const std::string& text) {
    return texts_.emplace_back(text).data();
}

FieldRef* HostQuery::Field(const FieldSpec& spec, std::uint16_t valueType) {
    FieldRef& field = fields_.emplace_back();
    field.Aggregate = spec.aggregate;
    field.AggregateDistinct = spec.aggregateDistinct ? 1 : 0;
    field.Kind = spec.expression ? kKindExpression : 0;
    field.Name = Keep(spec.name);
    field.ValueType = valueType;
    return &field;
}

SelectionEntry* HostQuery::Entry(const ConditionSpec& spec) {
    std::vector<ConditionValue*>& values = valueArrays_.emplace_back();
    for (const std::string& text : spec.values) {
        values.push_back(&values_.emplace_back(ConditionValue{Keep(text)}));
    }
    Condition& condition = conditions_.emplace_back();
    condition.Field = Field(spec.field, spec.valueType);
    condition.Operator = spec.op;
    condition.ValueCount = static_cast<std::uint16_t>(values.size());
    condition.Values = values.data();
    return &entries_.emplace_back(SelectionEntry{Keep(spec.field.table), &condition});
}

// Markers of the grouped list are entries whose condition carries only the code.
SelectionEntry* HostQuery::Marker(std::uint16_t marker) {
    Condition& condition = conditions_.emplace_back();
    condition.Field = Field(FieldSpec{}, 0);
    condition.Operator = marker;
    return &entries_.emplace_back(SelectionEntry{Keep(""), &condition});
}

TableRef* HostQuery::TableByAlias(const std::string& alias) {
    const auto at = std::find_if(tables_.begin(), tables_.end(),
                                 [&](const TableRef& t) { return alias == t.Alias; });
    return at == tables_.end() ? nullptr : &*at;
}

HostQuery::HostQuery(const Report& report) {
    for (const TableSpec& spec : report.tables) {
        TableRef& table = tables_.emplace_back();
        table.Name = Keep(spec.name);
        table.Alias = Keep(spec.alias);
        table.Excluded = spec.excluded ? 1 : 0;
        tableArray_.push_back(&table);
    }
    // Links refer to the tables by alias; the library folds the aliases only
    // while it writes, after the links are ordered.
    for (const LinkSpec& spec : report.links) {
        TableLink& link = links_.emplace_back();
        link.FromTable = TableByAlias(spec.from);
        link.ToTable = TableByAlias(spec.to);
        std::vector<FieldRef*>& from = fieldArrays_.emplace_back();
        for (const std::string& name : spec.fromFields) from.push_back(Field({"", name}, 0));
        std::vector<FieldRef*>& to = fieldArrays_.emplace_back();
        for (const std::string& name : spec.toFields) to.push_back(Field({"", name}, 0));
        link.FromFieldCount = static_cast<std::uint16_t>(from.size());
        link.FromFields = from.data();
        link.ToFieldCount = static_cast<std::uint16_t>(to.size());
        link.ToFields = to.data();
        link.JoinOperator = spec.join;
        linkArray_.push_back(&link);
    }
    for (const ColumnSpec& spec : report.columns) {
        ResultColumn& column = columns_.emplace_back();
        column.Aggregate = spec.field.aggregate;
        column.AggregateDistinct = spec.field.aggregateDistinct ? 1 : 0;
        column.Kind = spec.field.expression ? kKindExpression : 0;
        column.Name = Keep(spec.field.name);
        column.TableAlias = Keep(spec.field.table);
        column.Heading = spec.heading.empty() ? nullptr : Keep(spec.heading);
        columnArray_.push_back(&column);
    }
    for (const ConditionSpec& spec : report.selection) selectionArray_.push_back(Entry(spec));
    for (const GroupedItem& item : report.groupedSelection) {
        groupedArray_.push_back(item.marker ? Marker(item.marker) : Entry(item.condition));
    }
    for (const SortSpec& spec : report.sort) {
        SortItem& item = sortItems_.emplace_back(SortItem{Field(spec.field, 0), spec.direction});
        sortArray_.push_back(&sortEntries_.emplace_back(SortEntry{Keep(spec.field.table), &item}));
    }

    query_.Distinct = report.distinct ? 1 : 0;
    query_.TableCount = static_cast<std::uint16_t>(tableArray_.size());
    query_.Tables = tableArray_.data();
    query_.ColumnCount = static_cast<std::uint16_t>(columnArray_.size());
    query_.Columns = columnArray_.data();
    query_.SelectionCount = static_cast<std::uint16_t>(selectionArray_.size());
    query_.Selection = selectionArray_.data();
    query_.SortCount = static_cast<std::uint16_t>(sortArray_.size());
    query_.SortEntries = sortArray_.data();
    query_.LinkCount = static_cast<std::uint16_t>(linkArray_.size());
    query_.Links = linkArray_.data();
    query_.GroupedCount = static_cast<std::uint16_t>(groupedArray_.size());
    query_.GroupedSelection = groupedArray_.data();
    query_.HasGroupedSelection = report.hasGroupedSelection ? 1 : 0;
}

}  // namespace report
