// The records a host hands to BuildSQLQuery and BuildAndExecuteSQLQuery,
// built up one by one, with every record, array and text owned here and every
// text a writable copy. The library writes into some of them while it builds
// (link order and depths, date texts, folded aliases), so each build needs a
// fresh QueryRecords.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "vodrix.h"

namespace host {

class QueryRecords {
  public:
    QueryRecords() = default;
    QueryRecords(const QueryRecords&) = delete;
    QueryRecords& operator=(const QueryRecords&) = delete;

    // A writable copy of `text` that lives as long as the records; null stays null.
    char* Text(const char* text);

    TableRef* Table(const char* name, const char* alias, std::int16_t excluded = 0);
    ResultColumn* Column(const char* alias, const char* name, std::uint16_t aggregate = 0,
                         std::int16_t kind = 0, std::int16_t distinct = 0);
    ResultColumn* Expression(const char* text, std::uint16_t aggregate = 0,
                             std::int16_t distinct = 0);
    FieldRef* Field(const char* name, std::uint16_t valueType = 0, std::uint16_t aggregate = 0,
                    std::int16_t kind = 0, std::int16_t distinct = 0);
    TableLink* Link(TableRef* from, TableRef* to, std::vector<FieldRef*> fromFields,
                    std::vector<FieldRef*> toFields, std::uint16_t join = kJoinEqual);

    // A condition of the plain selection list.
    SelectionEntry* Where(const char* alias, FieldRef* field, std::uint16_t op,
                          std::vector<const char*> values);
    // A condition or (with a null field) a marker of the grouped selection list.
    SelectionEntry* Grouped(const char* alias, FieldRef* field, std::uint16_t op,
                            std::vector<const char*> values = {});
    SelectionEntry* Marker(std::uint16_t op) { return Grouped(nullptr, nullptr, op); }

    SortEntry* Sort(const char* alias, FieldRef* field, std::uint16_t direction);

    // The description over everything added so far.
    QueryDescription& Query();
    // A session whose options carry `quote` as the quote character.
    SessionRecord& Session(char quote = 0);

  private:
    SelectionEntry* Entry(const char* alias, FieldRef* field, std::uint16_t op,
                          std::vector<const char*> values);

    // Deques keep the addresses of their elements as they grow.
    std::deque<std::unique_ptr<char[]>> texts_;
    std::deque<TableRef> tables_;
    std::deque<ResultColumn> columns_;
    std::deque<FieldRef> fields_;
    std::deque<TableLink> links_;
    std::deque<std::vector<FieldRef*>> fieldArrays_;
    std::deque<ConditionValue> values_;
    std::deque<std::vector<ConditionValue*>> valueArrays_;
    std::deque<Condition> conditions_;
    std::deque<SelectionEntry> entries_;
    std::deque<SortItem> sortItems_;
    std::deque<SortEntry> sorts_;
    std::vector<TableRef*> tableList_;
    std::vector<ResultColumn*> columnList_;
    std::vector<TableLink*> linkList_;
    std::vector<SelectionEntry*> selection_;
    std::vector<SelectionEntry*> grouped_;
    std::vector<SortEntry*> sortList_;
    QueryDescription query_{};
    SessionOptions options_{};
    SessionRecord session_{};
};

}  // namespace host
