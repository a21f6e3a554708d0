// The answer-ending token blocks; see reply.h.
#include "tools/tdsserver/reply.h"

namespace tds {
namespace {
// Ends answers by parking each DONE in pending_ instead of writing it at once. The next token,
// asked for through Buffer(), or the next DONE pushes the parked one out with its "more" bit set,
// while the end of the message clears that bit. Errors and results go through Done, but a
// procedure's end fills pending_ itself.
constexpr std::uint16_t kSelectCommand = 0xC1;
}  // namespace

void Reply::Done(std::uint16_t status, std::uint16_t command, std::uint32_t rows) {
    WritePending(true);
    // Only the count bit goes; lastRows_ below still takes the real count.
    if (noCount_) status = static_cast<std::uint16_t>(status & ~kDoneCount);
    pending_ = PendingDone{status, command, rows,
                           procedureDepth_ > 0 ? std::uint8_t{0xFF} : std::uint8_t{0xFD}};
    answered_ = true;
    lastRows_ = rows;
}

void Reply::WritePending(bool more, bool final) {
    if (!pending_) return;
    std::uint16_t status = pending_->status;
    if (more) status = static_cast<std::uint16_t>(status | kDoneMore);
    // Clearing wins over the caller's guess: a DONE given with last false still ends the message
    // properly.
    if (final) status = static_cast<std::uint16_t>(status & ~kDoneMore);
    PutDone(out_, version_, status, pending_->command, pending_->rows, pending_->token);
    pending_.reset();
}

void Reply::LeaveProcedure(std::int32_t returnStatus, bool failed) {
    if (procedureDepth_ > 0) --procedureDepth_;
    // Buffer() first writes the last statement's DONE, which keeps it ahead of the return status.
    PutReturnStatus(Buffer(), returnStatus);
    // Set directly, not through Done, so lastRows_ keeps the count of the procedure's last
    // statement.
    pending_ =
        PendingDone{failed ? std::uint16_t{kDoneError} : std::uint16_t{kDoneFinal}, 0, 0, 0xFE};
    answered_ = true;
}

void Reply::Error(std::int32_t number, const std::string& text, bool last, std::uint8_t severity) {
    lastError_ = number;
    PutMessage(Buffer(), version_, true, number, 1, severity, text);
    Done(static_cast<std::uint16_t>(kDoneError | More(last)), 0, 0);
}

void Reply::EndResult(std::uint32_t rows, const std::string& problem, bool last) {
    EndResult(rows, 8115, 16, problem, last);
}

void Reply::EndResult(std::uint32_t rows, std::int32_t number, std::uint8_t severity,
                      const std::string& problem, bool last) {
    std::uint16_t status = static_cast<std::uint16_t>(kDoneCount | More(last));
    if (!problem.empty()) {
        lastError_ = number;
        PutMessage(Buffer(), version_, true, number, 1, severity, problem);
        status = static_cast<std::uint16_t>(status | kDoneError);
    }
    Done(status, kSelectCommand, rows);
}

}  // namespace tds
