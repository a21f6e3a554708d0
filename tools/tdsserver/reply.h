// The reply to one client message as it is built: tokens collect in a buffer
// that goes out in whole packets as it grows, and the ERROR and DONE blocks
// that end every answer, written once for the database and the script alike.
// A statement's DONE waits until the next token or the end of the message,
// so that its "more results" bit says whether anything follows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/tdsserver/channel.h"
#include "tools/tdsserver/tokens.h"

namespace tds {

// Whether a batch goes on after an answer: Stop when the client asked for
// attention or went away.
enum class Outcome { Next, Stop };

class Reply {
  public:
    explicit Reply(Channel& channel) : channel_(channel) {}
    void SetVersion(TdsVersion version) { version_ = version; }
    TdsVersion Version() const { return version_; }
    // The tokens not sent yet, for the token builders; a waiting DONE goes
    // first, with its "more" bit.
    std::string& Buffer() {
        WritePending(true);
        return out_;
    }

    // DONE's "more results follow" bit, unless this is the batch's last answer.
    static std::uint16_t More(bool last) { return last ? 0 : kDoneMore; }
    // A DONE, held back until the next token or the end of the message;
    // under SET NOCOUNT ON without its count bit.
    void Done(std::uint16_t status, std::uint16_t command, std::uint32_t rows);
    void SetNoCount(bool on) { noCount_ = on; }
    // Inside a procedure statements end with DONEINPROC; the procedure's
    // end sends its return status and DONEPROC.
    void EnterProcedure() { ++procedureDepth_; }
    void LeaveProcedure(std::int32_t returnStatus, bool failed);
    // Whether a DONE was given since the message began.
    bool Answered() const { return answered_; }
    // The number of the last error sent since ClearLastError, 0 for none,
    // and the row count of the last DONE (for @@ERROR and @@ROWCOUNT).
    std::int32_t LastError() const { return lastError_; }
    void ClearLastError() { lastError_ = 0; }
    std::uint32_t LastRows() const { return lastRows_; }
    // Whether the client asked for attention or went away, looking at the
    // socket without waiting: what a long statement checks as it runs.
    bool StopRequested() { return channel_.PollForAttention(); }
    // An ERROR token and DONE with the error bit.
    void Error(std::int32_t number, const std::string& text, bool last, std::uint8_t severity = 16);
    // The DONE that closes a result of rows; a problem that cut it short goes
    // before it as error 8115 and sets DONE's error bit.
    void EndResult(std::uint32_t rows, const std::string& problem, bool last);
    // The same with the error's number and severity given.
    void EndResult(std::uint32_t rows, std::int32_t number, std::uint8_t severity,
                   const std::string& problem, bool last);

    // Sends the whole packets waiting; false when attention or a closed peer
    // stops the reply.
    bool Flush() { return channel_.SendFullPackets(out_); }
    Outcome Proceed() { return Flush() ? Outcome::Next : Outcome::Stop; }
    // Sends all that waits without ending the message (before a delay or a drop).
    bool SendPending() {
        WritePending(false);
        return channel_.SendPending(out_);
    }
    // Sends all that waits as the end of the message.
    bool Finish() {
        WritePending(false, true);
        answered_ = false;
        return channel_.Finish(out_);
    }

  private:
    // Writes the waiting DONE: with the "more" bit set (something follows),
    // cleared (the message ends) or as it was given.
    void WritePending(bool more, bool final = false);

    struct PendingDone {
        std::uint16_t status = 0, command = 0;
        std::uint32_t rows = 0;
        std::uint8_t token = 0xFD;
    };
    Channel& channel_;
    std::string out_;
    TdsVersion version_ = TdsVersion::V71;
    std::optional<PendingDone> pending_;
    bool noCount_ = false;
    bool answered_ = false;
    int procedureDepth_ = 0;
    std::int32_t lastError_ = 0;
    std::uint32_t lastRows_ = 0;
};

}  // namespace tds
