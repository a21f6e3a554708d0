// ColumnNameList: built from the query description's headings and names.
#include "query/column_names.h"

#include <cstring>

#include "common/process_state.h"

namespace vodrix {

namespace {

// The column's heading when present and not empty, else its name.
const char* ChosenName(const ResultColumn* column) {
    if (!column) return "";
    if (column->Heading && *column->Heading) return column->Heading;
    return column->Name ? column->Name : "";
}

}  // namespace

void RebuildColumnNameList(const QueryDescription& query) {
    Process.ColumnNameList.reset();
    std::size_t size = 1;
    for (std::uint16_t c = 0; c < query.ColumnCount; ++c)
        size += std::strlen(ChosenName(query.Columns[c])) + 1;
    std::unique_ptr<char[]> list(new char[size]);
    char* end = list.get();
    for (std::uint16_t c = 0; c < query.ColumnCount; ++c) {
        if (c > 0) *end++ = '\n';
        const char* name = ChosenName(query.Columns[c]);
        std::size_t length = std::strlen(name);
        std::memcpy(end, name, length);
        end += length;
    }
    *end = '\0';
    Process.ColumnNameList = std::move(list);
}

}  // namespace vodrix
