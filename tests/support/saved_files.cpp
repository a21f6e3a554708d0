// The store library's place and the independent reader's field list for
// Linux tests, and for Win32 tests through with_tds_server.sh; see the header.
#include "tests/support/saved_files.h"

#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/platform.h"
#include "tests/common/built_library.h"

#ifdef _WIN32
#include "tests/support/linux_side.h"
#endif

namespace vodrix_test {

namespace fs = std::filesystem;

#ifndef _WIN32
namespace {

// The lines xbase_fields.pl prints for the table.
std::vector<std::string> ReadXBase(const std::string& options, const std::string& table) {
    std::vector<std::string> lines;
    std::string command = "perl '" VODRIX_XBASE_FIELDS "' " + options + "'" + table + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return lines;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text = line;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        lines.push_back(text);
    }
    pclose(pipe);
    return lines;
}

}  // namespace
#endif

std::string PlaceStoreLibrary(const fs::path& windows) {
    fs::path store = test_support::BuiltLibraryFile("vodstor");
    std::error_code error;
#ifdef _WIN32
    (void)windows;
    fs::path folder = fs::path(platform::WindowsDirectory()) / "brelloq";
    fs::create_directories(folder, error);
    // Other programs of the run may place it at the same time: copy, then rename.
    fs::path copy = folder / ("vodstor-" + std::to_string(std::random_device{}()) + ".tmp");
    if (!error) fs::copy_file(store, copy, fs::copy_options::overwrite_existing, error);
    if (!error) fs::rename(copy, folder / "vodstor.dll", error);
#else
    fs::create_directories(windows / "brelloq", error);
    if (!error) fs::create_symlink(store, windows / "brelloq" / "vodstor.so", error);
    setenv("VODRIX_WINDOWS_DIR", windows.c_str(), 1);
#endif
    return error ? "cannot place the store library: " + error.message() : "";
}

std::vector<std::string> XBaseFields(const std::string& table) {
#ifdef _WIN32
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
    return lines.empty() ? -1 : std::atol(lines[0].c_str());
}

}  // namespace vodrix_test
