// The server password: from VODRIX_PASSWORD, else asked for on the terminal
// without echo. Never taken from the command line, never printed.
#pragma once

#include <string>

namespace report {

std::string ReadPassword(const std::string& user, const std::string& server);

}  // namespace report
