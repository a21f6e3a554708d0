// Failure codes and their texts: one fixed reason per code, and the detail
// (file and cause) of the latest failure with that code.
#include "store/errors.h"

#include <array>
#include <cstdint>

namespace vodstor {
namespace {

// Keeps one text slot per failure code for the whole process. Fail fills the slot and returns the
// code, so a caller can record and return a failure in one statement; MessageOf later reads the
// same slot, or falls back on the fixed reason. The array runs from index 0 to -kLastCode, which
// makes 17 slots for a last code of -16.
constexpr std::size_t kCodeCount = static_cast<std::size_t>(-kLastCode) + 1;

const char* ReasonOf(std::int32_t code) {
    switch (code) {
        case kBadHandle:
            return "the handle is not that of an open table";
        case kBadArgument:
            return "an argument of a store call is not valid";
        case kOpenFailed:
            return "a table file cannot be opened";
        case kCreateFailed:
            return "a table file cannot be created";
        case kReadFailed:
            return "a table file cannot be read";
        case kWriteFailed:
            return "a table file cannot be written";
        case kBadTable:
            return "the table file is damaged or not a dBASE table";
        case kBadMemo:
            return "the memo file is damaged or not a dBASE IV memo file";
        case kBadIndex:
            return "the index file is damaged or not a dBASE IV index";
        case kNoTag:
            return "the index has no such tag";
        case kBadDefinition:
            return "the table definition is not valid";
        case kBadValue:
            return "the value does not suit the field";
        case kNoMemory:
            return "the store has no memory left";
        case kDeleteFailed:
            return "a table file cannot be deleted";
        case kReadOnly:
            return "the table is open for reading only";
        case kInUse:
            return "the table is in use by another program";
        default:
            return nullptr;
    }
}

// Built on first use, so that Fail also works when it is called while other static objects are
// being set up.
std::array<std::string, kCodeCount>& Details() {
    static std::array<std::string, kCodeCount> details;
    return details;
}

}  // namespace

std::int32_t Fail(ErrorCode code, const std::string& detail) {
    // The negated code is the index: kBadTable, -7, uses slot 7. A new code below kLastCode needs
    // kLastCode moved with it.
    std::string& slot = Details()[static_cast<std::size_t>(-code)];
    slot = detail.substr(0, kMessageLimit);
    return code;
}

std::string MessageOf(std::int32_t code) {
    std::string text;
    if (code < 0 && code >= kLastCode) {
        text = Details()[static_cast<std::size_t>(-code)];
        // ReasonOf gives null for a code without a case, and a string cannot be assigned from
        // null, so each code down to kLastCode needs its case there.
        if (text.empty()) text = ReasonOf(code);
    } else {
        text = "unknown store failure " + std::to_string(code);
    }
    return text.substr(0, kMessageLimit);
}

}  // namespace vodstor
