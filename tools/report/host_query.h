// The QueryDescription a host hands to the library, with every record,
// array and text it points to owned here. The library writes into some of
// them while it builds (link order and depths, date texts, folded aliases),
// so each build needs a fresh HostQuery.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "report_file.h"
#include "vodrix.h"

namespace report {

class HostQuery {
  public:
    explicit HostQuery(const Report& report);
    HostQuery(const HostQuery&) = delete;
    HostQuery& operator=(const HostQuery&) = delete;

    QueryDescription* Description() { return &query_; }

  private:
    char* Keep(const std::string& text);
    FieldRef* Field(const FieldDef& def, std::uint16_t valueType);
    SelectionEntry* Entry(const ConditionDef& def);
    SelectionEntry* Marker(std::uint16_t marker);
    TableRef* TableByAlias(const std::string& alias);

    // Deques keep the addresses of their elements as they grow.
    std::deque<std::string> texts_;
    std::deque<TableRef> tables_;
    std::deque<ResultColumn> columns_;
    std::deque<FieldRef> fields_;
    std::deque<TableLink> links_;
    std::deque<ConditionValue> values_;
    std::deque<Condition> conditions_;
    std::deque<SelectionEntry> entries_;
    std::deque<SortItem> sortItems_;
    std::deque<SortEntry> sortEntries_;
    std::deque<std::vector<FieldRef*>> fieldArrays_;
    std::deque<std::vector<ConditionValue*>> valueArrays_;

    std::vector<TableRef*> tableArray_;
    std::vector<ResultColumn*> columnArray_;
    std::vector<TableLink*> linkArray_;
    std::vector<SelectionEntry*> selectionArray_;
    std::vector<SelectionEntry*> groupedArray_;
    std::vector<SortEntry*> sortArray_;
    QueryDescription query_{};
};

}  // namespace report
