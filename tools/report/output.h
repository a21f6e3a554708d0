// Saved records as text: an aligned table for people, CSV or TSV for
// spreadsheets, or JSON (an array of objects) for programs.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace report {

struct Cell {
    enum class Kind { Text, Number, Picture };
    std::string text;  // UTF-8; for a picture, how it is shown in a table
    Kind kind = Kind::Text;
    std::uint64_t pictureBytes = 0;  // 0: no picture
    std::string pictureFile;         // the file name it was or would be written as
};

struct ResultTable {
    std::string title;
    std::vector<std::string> headings;
    std::vector<std::vector<Cell>> rows;
};

enum class Format { Table, Csv, Tsv, Json };

struct OutputOptions {
    Format format = Format::Table;
    bool header = true;  // headings (and for a table its title and record count)
    bool crlf = false;   // CR LF line ends instead of LF
};

void PrintResult(std::ostream& out, const ResultTable& table, const OutputOptions& options);

// Prints to `path`, or to standard output when it is empty; throws a
// HostError when the output cannot be written.
void WriteResult(const ResultTable& table, const OutputOptions& options, const std::string& path);

}  // namespace report
