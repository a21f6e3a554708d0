// Ids of the string-table entries the library loads. The texts are in
// strings.inc (the library's own) and in each resource library's table.
#pragma once

namespace messages {

inline constexpr unsigned kFoldingCharacter = 110;
inline constexpr unsigned kNotEnoughMemory = 122;
inline constexpr unsigned kFetchFailed = 123;
inline constexpr unsigned kBufferFull = 124;
inline constexpr unsigned kComputeNotSupported = 125;
inline constexpr unsigned kExecuteFailed = 132;
inline constexpr unsigned kStoreError = 140;  // "%d" is the store's code
inline constexpr unsigned kStatementTooLong = 141;
inline constexpr unsigned kRecordTooWide = 142;  // a saved-data record over 65,535 bytes
inline constexpr unsigned kInvalidHandle = 143;
inline constexpr unsigned kUnexpectedFailure = 144;  // an exception met at an export
// Links that the ANSI join form refuses to write.
inline constexpr unsigned kJoinTableNotListed = 150;
inline constexpr unsigned kJoinOperatorUnknown = 151;
inline constexpr unsigned kJoinShapeUnwritable = 152;
inline constexpr unsigned kJoinInnerTableInRegularJoin = 153;
// Column values that cannot be saved; "%1" is the column, "%2" its type.
inline constexpr unsigned kValueContradictsType = 160;
inline constexpr unsigned kTypeWithoutText = 161;

}  // namespace messages
