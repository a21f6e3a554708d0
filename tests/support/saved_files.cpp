// The store library's place and the independent reader's field list for
// Linux tests, and for Win32 tests through with_tds_server.sh; see the header.
#include "tests/support/saved_files.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "platform/platform.h"
#include "tests/common/built_library.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vodrix_test {

namespace fs = std::filesystem;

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
    std::vector<std::string> lines;
#ifdef _WIN32
    // with_tds_server.sh runs the reader and answers in a file of its own.
    const char* requests = std::getenv("VODRIX_TEST_SERVERS");
    if (!requests) return lines;
    fs::path folder = std::string("Z:") + requests;
    std::string id = "xbase-" + std::to_string(::GetCurrentProcessId()) + "-" +
                     std::to_string(std::random_device{}());
    std::ofstream(folder / (id + ".tmp"), std::ios::binary) << fs::absolute(table).string();
    std::error_code error;
    fs::rename(folder / (id + ".tmp"), folder / (id + ".xbase"), error);
    fs::path answer = folder / (id + ".fields");
    for (int wait = 0; !error && wait < 3000 && !fs::exists(answer); ++wait) ::Sleep(20);
    std::ifstream in(answer);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    in.close();
    fs::remove(answer, error);
#else
    std::string command = "perl '" VODRIX_XBASE_FIELDS "' '" + table + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return lines;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text = line;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        lines.push_back(text);
    }
    pclose(pipe);
#endif
    return lines;
}

}  // namespace vodrix_test
