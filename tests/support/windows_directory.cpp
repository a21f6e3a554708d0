// The store library's place and the language setting in the Windows
// directory of tests; see the header.
#include "tests/support/windows_directory.h"

#include <cstdio>
#include <cstdlib>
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

void SetLanguage(const fs::path& windows, const std::string& language) {
#ifdef _WIN32
    // Wine keeps [intl] in the prefix's registry; the profile call reaches it.
    (void)windows;
    ::WriteProfileStringA("intl", "sLanguage", language.empty() ? nullptr : language.c_str());
#else
    FILE* file = std::fopen((windows / "win.ini").string().c_str(), "w");
    if (!file) return;
    std::fprintf(file, "[intl]\nsLanguage=%s\n", language.c_str());
    std::fclose(file);
#endif
}

void SetJoinSyntax(const fs::path& windows, const std::string& syntax) {
#ifdef _WIN32
    (void)windows;
    ::WriteProfileStringA("vodrix", "JoinSyntax", syntax.empty() ? nullptr : syntax.c_str());
#else
    FILE* file = std::fopen((windows / "win.ini").string().c_str(), "w");
    if (!file) return;
    std::fprintf(file, "[vodrix]\nJoinSyntax=%s\n", syntax.c_str());
    std::fclose(file);
#endif
}

}  // namespace vodrix_test
