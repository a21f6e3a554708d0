// The server's settings from its command line, shared by every session: the
// database or script it answers from and the login it accepts.
#pragma once

#include <string>

namespace tds {

class Script;

struct ServerConfig {
    std::string dbPath;  // empty: script only
    std::string dbName;
    std::string user;
    std::string password;
    const Script* script = nullptr;
    bool verbose = false;
    int compatibility = 80;  // the database's compatibility level
};

}  // namespace tds
