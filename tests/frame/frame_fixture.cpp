// Test scaffolding for the frame: temporary directories, the language setting
// and the fixture libraries on both platforms.
#include "tests/frame/frame_fixture.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#undef LoadLibrary  // the platform layer's own LoadLibrary is meant below
#endif

namespace frame_test {

// Puts fixture libraries where the library under test looks for them and writes the settings it
// reads, with separate branches for Windows and other platforms. A WindowsDirectory is built
// first, libraries are then placed under its path or in the bare-name directory, and FixtureStore
// talks to a store that is in use. Off Windows the settings are kept in members, and each change
// rewrites win.ini from them. The destructor removes the placed stores and clears both settings.
std::string LibraryName(const std::string& base) {
    return base + platform::kLibrarySuffix;
}

fs::path FixtureFile(const std::string& target) {
    const char* fixtures = std::getenv("FRAME_FIXTURES");
    return fs::path(fixtures ? fixtures : ".") / LibraryName(target);
}

fs::path PlaceLibrary(const std::string& target, const fs::path& directory,
                      const std::string& name) {
    fs::create_directories(directory);
    fs::path destination = directory / LibraryName(name);
    std::error_code ignored;
    // copy_file without options fails on an existing destination, so a library left under this
    // name has to go first. An error here is dropped because copy_file throws if the old file is
    // still in the way.
    fs::remove(destination, ignored);
    fs::copy_file(FixtureFile(target), destination);
    return destination;
}

WindowsDirectory::WindowsDirectory() {
#ifndef _WIN32
    // The final 1 overwrites a value left by an earlier instance.
    setenv("VODRIX_WINDOWS_DIR", temp_.Path().string().c_str(), 1);
#endif
    storeDirectories_[0] = Path() / "brelloq";
    storeDirectories_[1] = Path() / "system";
}

WindowsDirectory::~WindowsDirectory() {
    std::error_code ignored;
    // The real Windows directory and the bare-name directory outlive this object, so a store left
    // there would be found by the next test.
    for (const fs::path& directory : storeDirectories_)
        fs::remove(directory / LibraryName("vodstor"), ignored);
    fs::remove(BareNameDirectory() / LibraryName("vodstor"), ignored);
    SetLanguage("");
    SetJoinSyntax(nullptr);
}

fs::path WindowsDirectory::Path() const {
#ifdef _WIN32
    return platform::WindowsDirectory();
#else
    return temp_.Path();
#endif
}

void WindowsDirectory::SetLanguage(const std::string& language) {
#ifdef _WIN32
    ::WriteProfileStringA("intl", "sLanguage", language.empty() ? nullptr : language.c_str());
#else
    language_ = language;
    WriteIni();
#endif
}

void WindowsDirectory::SetJoinSyntax(const char* value) {
#ifdef _WIN32
    ::WriteProfileStringA("vodrix", "JoinSyntax", value);
#else
    hasJoinSyntax_ = value != nullptr;
    joinSyntax_ = value ? value : "";
    WriteIni();
#endif
}

void WindowsDirectory::WriteIni() const {
    FILE* file = std::fopen((temp_.Path() / "win.ini").string().c_str(), "w");
    if (!file) return;
    std::fprintf(file, "[Intl]\nSLanguage = %s\n", language_.c_str());
    // An empty value is still written as a key, while a null one leaves out the whole section, so
    // the two cases stay distinct.
    if (hasJoinSyntax_) std::fprintf(file, "[VODRIX]\njoinsyntax = %s\n", joinSyntax_.c_str());
    std::fclose(file);
}

fs::path WindowsDirectory::BareNameDirectory() {
    const char* directory = std::getenv("FRAME_BARE_STORE_DIR");
    fs::path bare = directory ? directory : (fs::temp_directory_path() / "vodrix-bare-store");
    fs::create_directories(bare);
#ifdef _WIN32
    ::SetDllDirectoryA(bare.string().c_str());
#endif
    return bare;
}

FixtureStore::FixtureStore(const fs::path& file) : module_(platform::LoadLibrary(file.string())) {}

FixtureStore::~FixtureStore() {
    platform::FreeLibrary(module_);
}

void FixtureStore::Set(int32_t termination, const char* message) const {
    using SetFunction = void (*)(int32_t, const char*);
    // The compiler cannot check this cast: SetFunction must match the signature the fixture
    // library exports.
    reinterpret_cast<SetFunction>(platform::FindFunction(module_, "FixtureStoreSet"))(termination,
                                                                                      message);
}

int32_t FixtureStore::InitArgument() const {
    using Function = int32_t (*)();
    return reinterpret_cast<Function>(
        platform::FindFunction(module_, "FixtureStoreInitArgument"))();
}

int32_t FixtureStore::InitCalls() const {
    using Function = int32_t (*)();
    return reinterpret_cast<Function>(platform::FindFunction(module_, "FixtureStoreInitCalls"))();
}

}  // namespace frame_test
