// Table output pads by characters, not bytes (the texts are UTF-8); CSV
// follows RFC 4180, quoting fields that hold separators, quotes or line ends.
#include "output.h"

#include <algorithm>

namespace report {
namespace {

std::size_t Width(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void Pad(std::ostream& out, const std::string& text, std::size_t width, bool right) {
    const std::string padding(width - std::min(width, Width(text)), ' ');
    out << (right ? padding + text : text + padding);
}

void PrintTable(std::ostream& out, const ResultTable& table) {
    std::vector<std::size_t> widths;
    for (const std::string& heading : table.headings) widths.push_back(Width(heading));
    for (const auto& row : table.rows) {
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], Width(row[i].text));
        }
    }
    for (std::size_t i = 0; i < widths.size(); ++i) {
        out << (i ? "  " : "");
        Pad(out, table.headings[i], i + 1 < widths.size() ? widths[i] : 0, false);
    }
    out << '\n';
    for (std::size_t i = 0; i < widths.size(); ++i)
        out << (i ? "  " : "") << std::string(widths[i], '-');
    out << '\n';
    for (const auto& row : table.rows) {
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            out << (i ? "  " : "");
            const bool last = i + 1 == widths.size();
            Pad(out, row[i].text, last && !row[i].number ? 0 : widths[i], row[i].number);
        }
        out << '\n';
    }
    out << "(" << table.rows.size() << (table.rows.size() == 1 ? " record)\n" : " records)\n");
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

void PrintCsv(std::ostream& out, const ResultTable& table) {
    for (std::size_t i = 0; i < table.headings.size(); ++i) {
        out << (i ? "," : "") << CsvField(table.headings[i]);
    }
    out << "\r\n";
    for (const auto& row : table.rows) {
        for (std::size_t i = 0; i < row.size(); ++i) out << (i ? "," : "") << CsvField(row[i].text);
        out << "\r\n";
    }
}

}  // namespace

void PrintResult(std::ostream& out, const ResultTable& table, Format format) {
    if (format == Format::Csv) {
        PrintCsv(out, table);
    } else {
        PrintTable(out, table);
    }
}

}  // namespace report
