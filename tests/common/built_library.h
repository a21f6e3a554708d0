// For test programs that link the driver's code directly: the built libraries
// by path, and the built driver's own string table as the frame's message
// source (tests must not carry a second exported copy of that table).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/process_state.h"
#include "platform/platform.h"

namespace test_support {

// A library of the build dir (VODRIX_BUILD_DIR), by its base name.
inline std::filesystem::path BuiltLibraryFile(const std::string& base) {
    const char* build = std::getenv("VODRIX_BUILD_DIR");
    return std::filesystem::path(build ? build : ".") / (base + platform::kLibrarySuffix);
}

// Makes messages come from the built driver's string table, as they do in the
// loaded library before InitInfoLib chooses a resource library.
inline void UseBuiltLibraryMessages() {
    static platform::ModuleHandle library =
        platform::LoadLibrary(BuiltLibraryFile("vodrix").string());
    vodrix::Process.OwnModule = library;
    vodrix::Process.MessageModule = library;
}

}  // namespace test_support
