// Test scaffolding for the frame: a temporary directory that plays the
// Windows directory, the WIN.INI language, and the fixture libraries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/common/temp_dir.h"

namespace frame_test {

namespace fs = std::filesystem;

using test_support::TempDir;

// A fixture library's file, e.g. FixtureFile("fixture_store").
fs::path FixtureFile(const std::string& target);
std::string LibraryName(const std::string& base);  // base + ".so" or ".dll"

// Copies a fixture library to `directory/name` (name without suffix).
fs::path PlaceLibrary(const std::string& target, const fs::path& directory,
                      const std::string& name);

// The Windows directory the library will see: on Linux a temporary one (set
// through VODRIX_WINDOWS_DIR), on Windows the real one.
class WindowsDirectory {
  public:
    WindowsDirectory();
    ~WindowsDirectory();
    WindowsDirectory(const WindowsDirectory&) = delete;
    WindowsDirectory& operator=(const WindowsDirectory&) = delete;
    fs::path Path() const;
    // Sets WIN.INI's [intl] sLanguage (empty: removes it).
    void SetLanguage(const std::string& language);
    // Sets WIN.INI's [vodrix] JoinSyntax (null: removes it).
    void SetJoinSyntax(const char* value);
    // The directory searched for a library's bare name.
    static fs::path BareNameDirectory();

  private:
    void WriteIni() const;

    TempDir temp_;
    std::string language_;
    std::string joinSyntax_;
    bool hasJoinSyntax_ = false;
    fs::path storeDirectories_[2];
};

// The control functions of a fixture store, reached through a reference of
// its own that is released at the end of its scope (Windows cannot replace or
// delete a library file that is still loaded).
class FixtureStore {
  public:
    explicit FixtureStore(const fs::path& file);
    ~FixtureStore();
    FixtureStore(const FixtureStore&) = delete;
    FixtureStore& operator=(const FixtureStore&) = delete;
    void Set(int32_t termination, const char* message) const;
    int32_t InitArgument() const;
    int32_t InitCalls() const;

  private:
    platform::ModuleHandle module_ = nullptr;
};

}  // namespace frame_test
