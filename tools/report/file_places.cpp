// Sibling paths and writable folders.
#include "file_places.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "host_error.h"

namespace report {

namespace fs = std::filesystem;

std::string SiblingPath(const std::string& tablePath, const char* extension) {
    const std::size_t start = tablePath.find_last_of('/');
    const std::size_t dot = tablePath.find_last_of('.');
    if (dot == std::string::npos || (start != std::string::npos && dot < start)) {
        return tablePath + "." + extension;
    }
    return tablePath.substr(0, dot + 1) + extension;
}

void RequireWritableDirectory(const std::string& directory, const std::string& what) {
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) {
        throw HostError(kExitFailure, "cannot make the folder " + directory + " for " + what +
                                          ": " + error.message());
    }
    if (access(directory.c_str(), W_OK | X_OK) != 0) {
        throw HostError(kExitFailure, "cannot write " + what + " into the folder " + directory);
    }
}

}  // namespace report
