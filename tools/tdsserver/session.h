// One client connection from login to close: checks the login, then takes
// SQL batches apart, answers SET and USE itself and the rest from the
// database or the script, and answers ATTENTION at any time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "channel.h"
#include "config.h"
#include "database.h"
#include "dialect.h"
#include "reply.h"
#include "scriptplayer.h"

namespace tds {

class Session {
  public:
    Session(int fd, const ServerConfig& config, uint16_t spid);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    void run();

  private:
    bool login();
    // Sends a login's ERROR and DONE and ends the session: always false.
    bool refuseLogin(int32_t number, uint8_t severity, const std::string& text);
    std::string_view batchText(std::string_view payload) const;
    void batch(const std::string& sql);
    Outcome statement(const Statement& s, bool last);
    Outcome setOption(const Statement& s, bool last);
    Outcome useDatabase(const Statement& s, bool last);

    Channel channel_;
    const ServerConfig& config_;
    uint16_t spid_;
    Reply reply_;
    SessionOptions options_;
    Database database_;
    ScriptPlayer scriptPlayer_;
};

}  // namespace tds
