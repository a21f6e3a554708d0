// The answer-ending token blocks; see reply.h.
#include "reply.h"

namespace tds {
namespace {
constexpr uint16_t kSelectCommand = 0xC1;
}  // namespace

void Reply::error(int32_t number, const std::string& text, bool last, uint8_t severity) {
    putMessage(out_, version_, true, number, 1, severity, text);
    done(static_cast<uint16_t>(kDoneError | more(last)), 0, 0);
}

void Reply::endResult(uint32_t rows, const std::string& problem, bool last) {
    endResult(rows, 8115, 16, problem, last);
}

void Reply::endResult(uint32_t rows, int32_t number, uint8_t severity, const std::string& problem,
                      bool last) {
    uint16_t status = static_cast<uint16_t>(kDoneCount | more(last));
    if (!problem.empty()) {
        putMessage(out_, version_, true, number, 1, severity, problem);
        status = static_cast<uint16_t>(status | kDoneError);
    }
    done(status, kSelectCommand, rows);
}

}  // namespace tds
