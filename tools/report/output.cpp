// Table output pads by characters, not bytes (the texts are UTF-8); CSV
// follows RFC 4180, quoting fields that hold separators, quotes or line ends;
// TSV writes tabs and line ends inside a field as blanks.
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "host_error.h"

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

void PrintTable(std::ostream& out, const ResultTable& table, const OutputOptions& options,
                const char* end) {
    std::vector<std::size_t> widths;
    for (const std::string& heading : table.headings) {
        widths.push_back(options.header ? Width(heading) : 0);
    }
    for (const auto& row : table.rows) {
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            widths[i] = std::max(widths[i], Width(row[i].text));
        }
    }
    if (options.header) {
        if (!table.title.empty()) out << table.title << end << end;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            out << (i ? "  " : "");
            Pad(out, table.headings[i], i + 1 < widths.size() ? widths[i] : 0, false);
        }
        out << end;
        for (std::size_t i = 0; i < widths.size(); ++i)
            out << (i ? "  " : "") << std::string(widths[i], '-');
        out << end;
    }
    for (const auto& row : table.rows) {
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
            out << (i ? "  " : "");
            const bool number = row[i].kind == Cell::Kind::Number;
            const bool last = i + 1 == widths.size();
            Pad(out, row[i].text, last && !number ? 0 : widths[i], number);
        }
        out << end;
    }
    if (options.header) {
        out << "(" << table.rows.size() << (table.rows.size() == 1 ? " record)" : " records)")
            << end;
    }
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string TsvField(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return text;
}

void PrintSeparated(std::ostream& out, const ResultTable& table, const OutputOptions& options,
                    const char* end) {
    const bool csv = options.format == Format::Csv;
    const char separator = csv ? ',' : '\t';
    const auto line = [&](const auto& fields, const auto& textOf) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) out << separator;
            out << (csv ? CsvField(textOf(fields[i])) : TsvField(textOf(fields[i])));
        }
        out << end;
    };
    if (options.header) line(table.headings, [](const std::string& text) { return text; });
    for (const auto& row : table.rows) line(row, [](const Cell& cell) { return cell.text; });
}

nlohmann::json JsonValue(const Cell& cell) {
    switch (cell.kind) {
        case Cell::Kind::Number: {
            const nlohmann::json number = nlohmann::json::parse(cell.text, nullptr, false);
            return number.is_number() ? number : nlohmann::json(cell.text);
        }
        case Cell::Kind::Picture:
            if (cell.pictureBytes == 0) return nullptr;
            return {{"bytes", cell.pictureBytes}, {"file", cell.pictureFile}};
        default:
            return cell.text;
    }
}

// One object per record, keyed by the headings; the title and headings are
// the keys themselves, so --no-header changes nothing here.
void PrintJson(std::ostream& out, const ResultTable& table, const char* end) {
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    for (const auto& row : table.rows) {
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        for (std::size_t i = 0; i < row.size() && i < table.headings.size(); ++i) {
            record[table.headings[i]] = JsonValue(row[i]);
        }
        records.push_back(std::move(record));
    }
    std::string text = records.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    if (std::strcmp(end, "\n") != 0) {
        std::string converted;
        for (const char c : text) converted += c == '\n' ? std::string(end) : std::string(1, c);
        text = std::move(converted);
    }
    out << text << end;
}

}  // namespace

void PrintResult(std::ostream& out, const ResultTable& table, const OutputOptions& options) {
    const char* end = options.crlf ? "\r\n" : "\n";
    switch (options.format) {
        case Format::Table:
            PrintTable(out, table, options, end);
            break;
        case Format::Csv:
        case Format::Tsv:
            PrintSeparated(out, table, options, end);
            break;
        case Format::Json:
            PrintJson(out, table, end);
            break;
    }
}

void WriteResult(const ResultTable& table, const OutputOptions& options, const std::string& path) {
    if (path.empty()) {
        PrintResult(std::cout, table, options);
        if (!std::cout.flush()) throw HostError(kExitFailure, "cannot write standard output");
        return;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        throw HostError(kExitFailure, "cannot write " + path + ": " + std::strerror(errno));
    }
    PrintResult(file, table, options);
    if (!file.flush()) throw HostError(kExitFailure, "cannot write " + path);
}

}  // namespace report
