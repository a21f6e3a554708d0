// Fills the host records of a query from a checked report: the same work a
// report engine does before it calls BuildSQLQuery or BuildAndExecuteSQLQuery.
#include "host_query.h"

#include <algorithm>
#include <vector>

namespace report {

FieldRef* HostQuery::Field(const FieldDef& def, std::uint16_t valueType) {
    return records_.Field(def.name.c_str(), valueType, def.aggregate,
                          def.expression ? kKindExpression : 0, def.aggregateDistinct ? 1 : 0);
}

SelectionEntry* HostQuery::Condition(const ConditionDef& def, bool grouped) {
    std::vector<const char*> values;
    for (const std::string& text : def.values) values.push_back(text.c_str());
    const char* alias = def.field.table.c_str();
    FieldRef* field = Field(def.field, def.valueType);
    return grouped ? records_.Grouped(alias, field, def.op, std::move(values))
                   : records_.Where(alias, field, def.op, std::move(values));
}

HostQuery::HostQuery(const Report& report) {
    std::vector<TableRef*> tables;
    for (const TableDef& def : report.tables) {
        tables.push_back(records_.Table(def.name.c_str(), def.alias.c_str(), def.excluded ? 1 : 0));
    }
    const auto tableByAlias = [&](const std::string& alias) -> TableRef* {
        const auto at = std::find_if(tables.begin(), tables.end(),
                                     [&](const TableRef* t) { return alias == t->Alias; });
        return at == tables.end() ? nullptr : *at;
    };
    // Links refer to the tables by alias; the library folds the aliases only
    // while it writes, after the links are ordered.
    for (const LinkDef& def : report.links) {
        std::vector<FieldRef*> from;
        for (const std::string& name : def.fromFields) from.push_back(Field({"", name}, 0));
        std::vector<FieldRef*> to;
        for (const std::string& name : def.toFields) to.push_back(Field({"", name}, 0));
        records_.Link(tableByAlias(def.from), tableByAlias(def.to), std::move(from), std::move(to),
                      def.join);
    }
    for (const ColumnDef& def : report.columns) {
        ResultColumn* column = records_.Column(
            def.field.table.c_str(), def.field.name.c_str(), def.field.aggregate,
            def.field.expression ? kKindExpression : 0, def.field.aggregateDistinct ? 1 : 0);
        column->Heading = def.heading.empty() ? nullptr : records_.Text(def.heading.c_str());
    }
    for (const ConditionDef& def : report.selection) Condition(def, false);
    // Markers of the grouped list are entries whose condition carries only the code.
    for (const GroupedItem& item : report.groupedSelection) {
        if (item.marker)
            records_.Grouped("", Field(FieldDef{}, 0), item.marker);
        else
            Condition(item.condition, true);
    }
    for (const SortDef& def : report.sort) {
        records_.Sort(def.field.table.c_str(), Field(def.field, 0), def.direction);
    }

    query_ = &records_.Query();
    query_->Distinct = report.distinct ? 1 : 0;
    query_->HasGroupedSelection = report.hasGroupedSelection ? 1 : 0;
}

}  // namespace report
