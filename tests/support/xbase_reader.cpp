// perl's XBase on a saved table, asked directly on Linux and through
// with_tds_server.sh under Wine; see the header.
#include "tests/support/xbase_reader.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include "tests/support/linux_side.h"
#endif

namespace vodrix_test {

namespace fs = std::filesystem;

#ifndef _WIN32
namespace {

// The lines xbase_fields.pl prints for the table.
std::vector<std::string> ReadXBase(const std::string& options, const std::string& table) {
    // An empty result covers both a pipe that did not open and a run that printed nothing.
    std::vector<std::string> lines;
    // The options text brings its own trailing blank, as "--count " does, because the quoted table
    // path follows it directly.
    std::string command = "perl '" VODRIX_XBASE_FIELDS "' " + options + "'" + table + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return lines;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text = line;
        // fgets keeps the newline, which has to go so that callers can compare whole lines.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        lines.push_back(text);
    }
    pclose(pipe);
    return lines;
}

}  // namespace
#endif

std::vector<std::string> XBaseFields(const std::string& table) {
#ifdef _WIN32
    // The path is made absolute so that it does not depend on this process's working directory.
    return AskLinuxSide("xbase", LinuxSideRequestId(), "fields " + fs::absolute(table).string());
#else
    return ReadXBase("", table);
#endif
}

long XBaseRecordCount(const std::string& table) {
#ifdef _WIN32
    std::vector<std::string> lines =
        AskLinuxSide("xbase", LinuxSideRequestId(), "count " + fs::absolute(table).string());
#else
    std::vector<std::string> lines = ReadXBase("--count ", table);
#endif
    // No lines at all becomes -1, so an empty table, answered as "0", stays distinct from an
    // unanswered request.
    return lines.empty() ? -1 : std::atol(lines[0].c_str());
}

std::vector<std::string> XBaseValues(const std::string& table) {
#ifdef _WIN32
    (void)table;
    return {};
#else
    return ReadXBase("--values ", table);
#endif
}

}  // namespace vodrix_test
