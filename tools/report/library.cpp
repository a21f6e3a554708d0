// The program's errors of loading the driver and of calling its exports.
#include "library.h"

#include <cstdio>

#include "cp1252.h"
#include "host_error.h"

namespace report {

// Turns load failures, absent exports and nonzero return codes into HostErrors whose exit codes
// tell them apart. The VodrixLibrary must outlive its LibrarySession, which keeps a reference to
// the library's exports and calls TermInfoLib through it at the end.
HostError ExportFailure(const char* name, int code, const char* errorText) {
    std::string message = std::string(name) + " failed with code " + std::to_string(code);
    switch (code) {
        case kReturnNoMemory:
            message += " (no memory)";
            break;
        case kReturnNoOptions:
            message += " (session without options)";
            break;
        case kReturnNoStore:
            message += " (no store library found)";
            break;
        default:
            break;
    }
    if (errorText != nullptr && errorText[0] != '\0') message += ": " + Cp1252ToUtf8(errorText);
    // The export's code stays readable in the exit code: 3 ends as 13.
    return HostError(kExitExport + code, message);
}

VodrixLibrary::VodrixLibrary(const std::string& path) : library_(path) {
    if (!library_.Loaded()) {
        throw HostError(kExitLibrary,
                        "cannot load the library " + path + ": " + library_.LoadError());
    }
}

void VodrixLibrary::Require(std::initializer_list<const char*> names) const {
    const std::string lacking = library_.Lacking(names);
    if (!lacking.empty()) {
        throw HostError(kExitLibrary, "the library " + Path() + " does not export " + lacking);
    }
}

LibrarySession::LibrarySession(const VodrixLibrary& library) : exports_(library.Get()) {
    // Both are required up front because the destructor calls TermInfoLib without a null test.
    library.Require({"InitInfoLib", "TermInfoLib"});
    const ReturnCode code = exports_.InitInfoLib(0);
    // Throwing from the constructor means the destructor does not run, so a failed InitInfoLib is
    // not followed by TermInfoLib.
    if (code != kReturnOk) throw ExportFailure("InitInfoLib", code, nullptr);
}

LibrarySession::~LibrarySession() {
    char errorText[kErrorTextSize] = {};
    const ReturnCode code = exports_.TermInfoLib(errorText);
    if (code != kReturnOk) {
        // Printed, not thrown: an exception leaving a destructor, which is noexcept by default,
        // would terminate the program. ExportFailure only supplies the text here.
        std::fprintf(stderr, "vodrix-report: %s\n",
                     ExportFailure("TermInfoLib", code, errorText).what());
    }
}

}  // namespace report
