// The driver is loaded only to ask its version: no Windows directory, no InitInfoLib.
#include "version.h"

#include <sybdb.h>
#include <sybfront.h>

#include <filesystem>
#include <iostream>

#include "host_error.h"
#include "library.h"

namespace report {

// Gives the FreeTDS version text and prints one line each for the driver and the store; the store
// is only checked to exist beside the driver, not loaded here.
std::string FreeTdsVersion() {
    const char* version = dbversion();
    return version ? version : "(unknown)";
}

int PrintLibraryVersions(const CommonOptions& options) {
    const std::string path = Host::LibraryPath(options);
    const VodrixLibrary library(path);
    library.Require({"InfoLibVersionNumber"});
    std::int16_t major = 0, minor = 0;
    library.Get().InfoLibVersionNumber(&major, &minor, nullptr);
    std::cout << "driver " << path << ": vodrix " << kVersion << ", interface " << major << "."
              << minor << "\n";
    const std::string store = (std::filesystem::path(path).parent_path() / "vodstor.so").string();
    // The driver's line is already printed by now, so a missing store still leaves it on the
    // output before the error.
    if (!std::filesystem::exists(store)) {
        throw HostError(kExitLibrary, "the store library " + store + " does not exist");
    }
    std::cout << "store " << store << ": vodstor " << kVersion << "\n";
    // The flush brings out a failed write, such as a full disk, as kExitFailure.
    return std::cout.flush() ? kExitOk : kExitFailure;
}

}  // namespace report
