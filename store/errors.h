// Failure codes of the store and the last detailed text of each, so that
// KvtGetMessage can give a precise message from the code alone.
#pragma once

#include <cstdint>
#include <string>

namespace vodstor {

enum ErrorCode : std::int32_t {
    kOk = 0,
    kBadHandle = -1,
    kBadArgument = -2,
    kOpenFailed = -3,
    kCreateFailed = -4,
    kReadFailed = -5,
    kWriteFailed = -6,
    kBadTable = -7,
    kBadMemo = -8,
    kBadIndex = -9,
    kNoTag = -10,
    kBadDefinition = -11,
    kBadValue = -12,
    kNoMemory = -13,
    kDeleteFailed = -14,
    kReadOnly = -15,
    kInUse = -16,
    kLastCode = -16
};

// Records `detail` as the text of `code` and answers the code.
std::int32_t Fail(ErrorCode code, const std::string& detail);

// The text of a negative code, at most kMessageLimit characters.
std::string MessageOf(std::int32_t code);

constexpr std::size_t kMessageLimit = 253;

}  // namespace vodstor
