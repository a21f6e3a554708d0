// The headings file in JSON: {"title": "...", "headings": ["...", ...],
// "dates": [column, ...]}; a file without "dates" has none.
#include "headings_file.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "file_places.h"
#include "host_error.h"

namespace report {

// Stores a table's title, headings and date columns as JSON and reads them back with their types
// checked. The writer takes the finished path, while the reader derives it from the table path
// through SiblingPath. A file that cannot be opened gives nothing; one with the wrong content
// throws.
void WriteHeadingsFile(const std::string& path, const SavedHeadings& headings) {
    const nlohmann::json document = {
        {"title", headings.title}, {"headings", headings.headings}, {"dates", headings.dates}};
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << document.dump(2) << '\n';
    // A failed open or write leaves the stream in a failed state, so this one test after the flush
    // catches both.
    if (!file.flush()) throw HostError(kExitFailure, "cannot write " + path);
}

std::optional<SavedHeadings> HeadingsFor(const std::string& tablePath) {
    const std::string path = SiblingPath(tablePath, "headings.json");
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    // With exceptions off, malformed or empty text gives a discarded value, which is no object and
    // so fails the next check.
    const nlohmann::json document = nlohmann::json::parse(text.str(), nullptr, false);
    SavedHeadings headings;
    const auto damaged = [&]() {
        return HostError(kExitDamaged, path + ": not a headings file of a saved table");
    };
    // The contains test must come first, because operator[] on a const document requires the key
    // to exist.
    if (!document.is_object() || !document.contains("headings") ||
        !document["headings"].is_array()) {
        throw damaged();
    }
    if (document.contains("title")) {
        if (!document["title"].is_string()) throw damaged();
        headings.title = document["title"].get<std::string>();
    }
    for (const auto& heading : document["headings"]) {
        if (!heading.is_string()) throw damaged();
        headings.headings.push_back(heading.get<std::string>());
    }
    if (document.contains("dates")) {
        if (!document["dates"].is_array()) throw damaged();
        for (const auto& column : document["dates"]) {
            // Only non-negative integers pass: [0, 2] is accepted, [-1] and [1.5] are damaged.
            if (!column.is_number_unsigned()) throw damaged();
            headings.dates.push_back(column.get<std::size_t>());
        }
    }
    return headings;
}

}  // namespace report
