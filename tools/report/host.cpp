// The shared set-up of the commands and the saved-data location record.
#include "host.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "host_error.h"

namespace report {

namespace fs = std::filesystem;

std::string Host::LibraryPath(const CommonOptions& options) {
    if (!options.library.empty()) return fs::absolute(options.library).string();
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error)
        throw HostError(kExitLibrary, "cannot find the program's own directory; give --library");
    // Beside the program in the build, in ../lib once installed.
    const fs::path beside = program.parent_path() / "vodrix.so";
    const fs::path installed = program.parent_path().parent_path() / "lib" / "vodrix.so";
    return (fs::exists(beside, error) || !fs::exists(installed, error) ? beside : installed)
        .string();
}

// The store library is expected beside the driver, where the build puts both.
Host::Host(const CommonOptions& options)
    : libraryPath_(LibraryPath(options)),
      library_(libraryPath_),
      windows_((fs::path(libraryPath_).parent_path() / "vodstor.so").string(), options.language,
               options.joinSyntax),
      session_(library_) {}

OpenSavedTable::~OpenSavedTable() {
    // Held through a global pointer that is never destroyed, so the handles
    // stay reachable until the process ends.
    static auto* keptUntilExit = new std::vector<SavedDataHandle*>;
    if (handle_ == nullptr) return;
    char errorText[kErrorTextSize] = {};
    if (exports_.FreeSavedDataInfo != nullptr) {
        TableDescription* description = nullptr;
        exports_.FreeSavedDataInfo(handle_, &description, nullptr);
    }
    if (open_ && exports_.DisconnectDataSource != nullptr) {
        exports_.DisconnectDataSource(handle_, errorText);
    }
    keptUntilExit->push_back(handle_);
}

ReadOptions ReadOptionsOf(const CommonOptions& options) {
    ReadOptions read;
    read.shortenMemos = options.output.format == Format::Table;
    read.pictureDirectory = options.pictureDirectory;
    read.pictureName = options.pictureName;
    return read;
}

SavedDataLocation LocationOf(const std::string& path) {
    SavedDataLocation location{};
    const std::string full = fs::absolute(path).lexically_normal().string();
    if (full.size() >= sizeof location.Path) {
        throw HostError(kExitUsage, "the table path " + full + " is longer than 259 characters");
    }
    std::memcpy(location.Path, full.c_str(), full.size() + 1);
    return location;
}

}  // namespace report
