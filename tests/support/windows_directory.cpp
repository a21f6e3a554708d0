// The store library's place and the settings in the Windows directory of
// tests; see the header.
#include "tests/support/windows_directory.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <utility>
#include <vector>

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

namespace {

// Sets or, when `value` is empty, removes one key of WIN.INI where the driver
// reads it, keeping the other settings there.
void SetSetting(const fs::path& windows, const std::string& section, const std::string& key,
                const std::string& value) {
#ifdef _WIN32
    // Wine keeps WIN.INI in the prefix's registry; the profile call reaches it.
    (void)windows;
    ::WriteProfileStringA(section.c_str(), key.c_str(), value.empty() ? nullptr : value.c_str());
#else
    // The tests' own WIN.INI: a section line and one key line per setting.
    const fs::path ini = windows / "win.ini";
    std::vector<std::pair<std::string, std::string> > settings;
    std::ifstream in(ini);
    for (std::string heading, line; std::getline(in, heading) && std::getline(in, line);) {
        if (heading != "[" + section + "]" || line.rfind(key + "=", 0) != 0)
            settings.emplace_back(heading, line);
    }
    in.close();
    if (!value.empty()) settings.emplace_back("[" + section + "]", key + "=" + value);
    std::ofstream out(ini, std::ios::trunc);
    for (const auto& [heading, line] : settings) out << heading << '\n' << line << '\n';
#endif
}

}  // namespace

void SetLanguage(const fs::path& windows, const std::string& language) {
    SetSetting(windows, "intl", "sLanguage", language);
}

void SetJoinSyntax(const fs::path& windows, const std::string& syntax) {
    SetSetting(windows, "vodrix", "JoinSyntax", syntax);
}

}  // namespace vodrix_test
