// Fills the host records of a query from a checked report: the same work a
// report engine does before it calls BuildSQLQuery or BuildAndExecuteSQLQuery.
#include "host_query.h"

#include <algorithm>

namespace report {

char* HostQuery::Keep(const std::string& text) {
    return texts_.emplace_back(text).data();
}

FieldRef* HostQuery::Field(const FieldDef& def, std::uint16_t valueType) {
    FieldRef& field = fields_.emplace_back();
    field.Aggregate = def.aggregate;
    field.AggregateDistinct = def.aggregateDistinct ? 1 : 0;
    field.Kind = def.expression ? kKindExpression : 0;
    field.Name = Keep(def.name);
    field.ValueType = valueType;
    return &field;
}

SelectionEntry* HostQuery::Entry(const ConditionDef& def) {
    std::vector<ConditionValue*>& values = valueArrays_.emplace_back();
    for (const std::string& text : def.values) {
        values.push_back(&values_.emplace_back(ConditionValue{Keep(text)}));
    }
    Condition& condition = conditions_.emplace_back();
    condition.Field = Field(def.field, def.valueType);
    condition.Operator = def.op;
    condition.ValueCount = static_cast<std::uint16_t>(values.size());
    condition.Values = values.data();
    return &entries_.emplace_back(SelectionEntry{Keep(def.field.table), &condition});
}

// Markers of the grouped list are entries whose condition carries only the code.
SelectionEntry* HostQuery::Marker(std::uint16_t marker) {
    Condition& condition = conditions_.emplace_back();
    condition.Field = Field(FieldDef{}, 0);
    condition.Operator = marker;
    return &entries_.emplace_back(SelectionEntry{Keep(""), &condition});
}

TableRef* HostQuery::TableByAlias(const std::string& alias) {
    const auto at = std::find_if(tables_.begin(), tables_.end(),
                                 [&](const TableRef& t) { return alias == t.Alias; });
    return at == tables_.end() ? nullptr : &*at;
}

HostQuery::HostQuery(const Report& report) {
    for (const TableDef& def : report.tables) {
        TableRef& table = tables_.emplace_back();
        table.Name = Keep(def.name);
        table.Alias = Keep(def.alias);
        table.Excluded = def.excluded ? 1 : 0;
        tableArray_.push_back(&table);
    }
    // Links refer to the tables by alias; the library folds the aliases only
    // while it writes, after the links are ordered.
    for (const LinkDef& def : report.links) {
        TableLink& link = links_.emplace_back();
        link.FromTable = TableByAlias(def.from);
        link.ToTable = TableByAlias(def.to);
        std::vector<FieldRef*>& from = fieldArrays_.emplace_back();
        for (const std::string& name : def.fromFields) from.push_back(Field({"", name}, 0));
        std::vector<FieldRef*>& to = fieldArrays_.emplace_back();
        for (const std::string& name : def.toFields) to.push_back(Field({"", name}, 0));
        link.FromFieldCount = static_cast<std::uint16_t>(from.size());
        link.FromFields = from.data();
        link.ToFieldCount = static_cast<std::uint16_t>(to.size());
        link.ToFields = to.data();
        link.JoinOperator = def.join;
        linkArray_.push_back(&link);
    }
    for (const ColumnDef& def : report.columns) {
        ResultColumn& column = columns_.emplace_back();
        column.Aggregate = def.field.aggregate;
        column.AggregateDistinct = def.field.aggregateDistinct ? 1 : 0;
        column.Kind = def.field.expression ? kKindExpression : 0;
        column.Name = Keep(def.field.name);
        column.TableAlias = Keep(def.field.table);
        column.Heading = def.heading.empty() ? nullptr : Keep(def.heading);
        columnArray_.push_back(&column);
    }
    for (const ConditionDef& def : report.selection) selectionArray_.push_back(Entry(def));
    for (const GroupedItem& item : report.groupedSelection) {
        groupedArray_.push_back(item.marker ? Marker(item.marker) : Entry(item.condition));
    }
    for (const SortDef& def : report.sort) {
        SortItem& item = sortItems_.emplace_back(SortItem{Field(def.field, 0), def.direction});
        sortArray_.push_back(&sortEntries_.emplace_back(SortEntry{Keep(def.field.table), &item}));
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
