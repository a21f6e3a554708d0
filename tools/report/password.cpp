// Reads the password from the environment or from the terminal through
// readpassphrase(3), which switches echo off and restores the terminal
// however the read ends, also on a signal (which it passes on afterwards).
#include "password.h"

#include <bsd/readpassphrase.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "host_error.h"
#include "stop_signal.h"

namespace report {

std::string ReadPassword(const std::string& user, const std::string& server) {
    if (const char* fromEnvironment = std::getenv("VODRIX_PASSWORD")) return fromEnvironment;
    const std::string prompt = "Password for " + user + " on " + server + ": ";
    std::vector<char> buffer(1024);
    const char* read =
        readpassphrase(prompt.c_str(), buffer.data(), buffer.size(), RPP_REQUIRE_TTY);
    StopIfSignalled();
    if (read == nullptr) {
        throw HostError(kExitConnection, "no password: set VODRIX_PASSWORD or run from a terminal");
    }
    std::string password(read);
    explicit_bzero(buffer.data(), buffer.size());
    return password;
}

}  // namespace report
