// Saved records as text: an aligned table for people or CSV for programs.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace report {

struct Cell {
    std::string text;  // UTF-8
    bool number = false;
};

struct ResultTable {
    std::vector<std::string> headings;
    std::vector<std::vector<Cell>> rows;
};

enum class Format { Table, Csv };

void PrintResult(std::ostream& out, const ResultTable& table, Format format);

}  // namespace report
