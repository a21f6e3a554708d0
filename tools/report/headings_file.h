// The headings file beside a saved table (NAME.headings.json): the report's
// title and column headings, which the table's own field names (at most ten
// characters) cannot keep. `run --save` writes it; `show` uses it when there.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace report {

struct SavedHeadings {
    std::string title;                  // UTF-8, may be empty
    std::vector<std::string> headings;  // UTF-8, one per report column, empty where none
    std::vector<std::size_t> dates;     // the columns that hold dates, from 0
};

// Throws a HostError when the file cannot be written.
void WriteHeadingsFile(const std::string& path, const SavedHeadings& headings);
// The headings kept for a table path; nothing when the table has no headings
// file. A file that is not one is a damaged saved table (HostError).
std::optional<SavedHeadings> HeadingsFor(const std::string& tablePath);

}  // namespace report
