// What --version shows: the program's version, FreeTDS's, and the driver's
// interface version (InfoLibVersionNumber) and the store library it loads.
#pragma once

#include <string>

#include "host.h"

namespace report {

// The version of this build: the program, the driver and the store are built together.
constexpr const char* kVersion = VODRIX_VERSION;

std::string FreeTdsVersion();
// Prints the driver's and the store's lines; answers the exit code.
int PrintLibraryVersions(const CommonOptions& options);

}  // namespace report
