// Failures of the host program and the exit codes that tell them apart.
#pragma once

#include <stdexcept>
#include <string>

namespace report {

enum ExitCode {
    kExitOk = 0,
    kExitFailure = 1,     // files, pictures, a query that timed out
    kExitUsage = 2,       // command line or report file
    kExitConnection = 3,  // the server connection or login
    kExitLibrary = 4,     // vodrix.so cannot be loaded or lacks an export
    kExitRefused = 5,     // the server refused the statement, or gave no result to save
    kExitBrokeOff = 6,    // the transfer broke off
    kExitDamaged = 7,     // a saved table that cannot be opened or read
    kExitExport = 10      // another export failure: 10 + its ReturnCode
    // A stop signal ends the program with 128 + the signal (130, 143).
};

// Room for the error texts the exports write (they need at least 254 bytes).
constexpr int kErrorTextSize = 1024;

struct HostError : std::runtime_error {
    HostError(int code, const std::string& message) : std::runtime_error(message), exitCode(code) {}
    int exitCode;
};

// An export that answered a ReturnCode other than 0, with its error text.
HostError ExportFailure(const char* name, int code, const char* errorText);

}  // namespace report
