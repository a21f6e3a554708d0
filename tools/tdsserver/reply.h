// The reply to one client message as it is built: tokens collect in a buffer
// that goes out in whole packets as it grows, and the ERROR and DONE blocks
// that end every answer, written once for the database and the script alike.
#pragma once

#include <cstdint>
#include <string>

#include "channel.h"
#include "tokens.h"

namespace tds {

// Whether a batch goes on after an answer: Stop when the client asked for
// attention or went away.
enum class Outcome { Next, Stop };

class Reply {
  public:
    explicit Reply(Channel& channel) : channel_(channel) {}
    void setVersion(TdsVersion version) { version_ = version; }
    TdsVersion version() const { return version_; }
    // The tokens not sent yet, for the token builders.
    std::string& buffer() { return out_; }

    // DONE's "more results follow" bit, unless this is the batch's last answer.
    static uint16_t more(bool last) { return last ? 0 : kDoneMore; }
    void done(uint16_t status, uint16_t command, uint32_t rows) {
        putDone(out_, version_, status, command, rows);
    }
    // An ERROR token and DONE with the error bit.
    void error(int32_t number, const std::string& text, bool last, uint8_t severity = 16);
    // The DONE that closes a result of rows; a problem that cut it short goes
    // before it as error 8115 and sets DONE's error bit.
    void endResult(uint32_t rows, const std::string& problem, bool last);
    // The same with the error's number and severity given.
    void endResult(uint32_t rows, int32_t number, uint8_t severity, const std::string& problem,
                   bool last);

    // Sends the whole packets waiting; false when attention or a closed peer
    // stops the reply.
    bool flush() { return channel_.sendFullPackets(out_); }
    Outcome proceed() { return flush() ? Outcome::Next : Outcome::Stop; }
    // Sends all that waits without ending the message (before a delay or a drop).
    bool sendPending() { return channel_.sendPending(out_); }
    // Sends all that waits as the end of the message.
    bool finish() { return channel_.finish(out_); }

  private:
    Channel& channel_;
    std::string out_;
    TdsVersion version_ = TdsVersion::V71;
};

}  // namespace tds
