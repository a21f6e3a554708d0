// The report file: a JSON description of a report's data (tables, links,
// columns, selection, grouping and sort) read into plain values. Every fault
// is reported as a ReportFileError that names the place in the file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace report {

struct ReportFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A database column of a table (by alias) or an expression written as it stands.
struct FieldDef {
    std::string table;
    std::string name;
    bool expression = false;
    std::uint16_t aggregate = 0;
    bool aggregateDistinct = false;
};

struct TableDef {
    std::string name;
    std::string alias;
    bool excluded = false;
};

struct LinkDef {
    std::string from;
    std::string to;
    std::vector<std::string> fromFields;
    std::vector<std::string> toFields;
    std::uint16_t join = 0;
};

struct ColumnDef {
    FieldDef field;
    std::string heading;
};

// One condition; `values` hold the texts in the form the library expects.
struct ConditionDef {
    FieldDef field;
    std::uint16_t valueType = 0;
    std::uint16_t op = 0;
    std::vector<std::string> values;
};

// An element of the grouped selection: a condition (marker 0) or a marker.
struct GroupedItem {
    std::uint16_t marker = 0;
    ConditionDef condition;
};

struct SortDef {
    FieldDef field;
    std::uint16_t direction = 0;
};

struct Report {
    std::string title;  // CP1252, may be empty
    bool distinct = false;
    std::vector<TableDef> tables;
    std::vector<LinkDef> links;
    std::vector<ColumnDef> columns;
    std::vector<ConditionDef> selection;
    bool hasGroupedSelection = false;
    std::vector<GroupedItem> groupedSelection;
    std::vector<SortDef> sort;
};

// Reads and checks a report file; `source` names it in messages.
Report ParseReport(const std::string& jsonText, const std::string& source);
Report LoadReportFile(const std::string& path);

}  // namespace report
