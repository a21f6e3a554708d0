// Sibling paths, temporary names and writable folders.
#include "file_places.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "host_error.h"

namespace report {

namespace fs = std::filesystem;

// Derives file names from a target path and tests the folders and processes behind them.
// PartialPath puts a process id into a name and PartialOwner reads it back, so their pattern must
// change in both. PartialOwnerIsGone then judges that id.
std::string SiblingPath(const std::string& tablePath, const char* extension) {
    const std::size_t start = tablePath.find_last_of('/');
    const std::size_t dot = tablePath.find_last_of('.');
    // A dot before the last slash belongs to a folder: /data.v1/sales with dbt gives
    // /data.v1/sales.dbt.
    if (dot == std::string::npos || (start != std::string::npos && dot < start)) {
        return tablePath + "." + extension;
    }
    return tablePath.substr(0, dot + 1) + extension;
}

std::string PartialPath(const std::string& target, pid_t pid) {
    const fs::path path(target);
    return (path.parent_path() /
            (path.stem().string() + "-partial-" + std::to_string(pid) + path.extension().string()))
        .string();
}

pid_t PartialOwner(const std::string& file, const std::string& target) {
    const std::string prefix = fs::path(target).stem().string() + "-partial-";
    const std::string name = fs::path(file).filename().string();
    if (name.rfind(prefix, 0) != 0) return 0;
    const std::size_t digits = name.find_first_not_of("0123456789", prefix.size());
    const std::size_t end = digits == std::string::npos ? name.size() : digits;
    // At most nine digits keep the number within a 32-bit pid_t. For target sales.dbf,
    // sales-partial-12x.dbf gives 0.
    if (end == prefix.size() || end - prefix.size() > 9 ||
        (end < name.size() && name[end] != '.')) {
        return 0;
    }
    return static_cast<pid_t>(std::stol(name.substr(prefix.size(), end - prefix.size())));
}

bool PartialOwnerIsGone(pid_t owner) {
    // Signal 0 only probes. EPERM means the process exists under another user, so ESRCH alone
    // counts as gone. Zero and negative ids would address process groups.
    return owner > 0 && owner != getpid() && kill(owner, 0) != 0 && errno == ESRCH;
}

void RequireWritableDirectory(const std::string& directory, const std::string& what) {
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) {
        throw HostError(kExitFailure, "cannot make the folder " + directory + " for " + what +
                                          ": " + error.message());
    }
    // An existing folder passes create_directories whatever its permissions, so access is asked
    // separately.
    if (access(directory.c_str(), W_OK | X_OK) != 0) {
        throw HostError(kExitFailure, "cannot write " + what + " into the folder " + directory);
    }
}

}  // namespace report
