// Byte offsets and sizes of the .dbf header and its field descriptors, shared
// by the code that writes a table file and the code that reads one back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vodstor::dbf {

// The file header.
constexpr std::size_t kHeaderSize = 32;          // fixed part, before the descriptors
constexpr std::size_t kVersionAt = 0;            // version byte
constexpr std::size_t kDateAt = 1;               // last update: year - 1900, month, day
constexpr std::size_t kCountAt = 4;              // 32-bit record count
constexpr std::size_t kHeaderLengthAt = 8;       // 16-bit length of header and descriptors
constexpr std::size_t kRecordLengthAt = 10;      // 16-bit record length, deletion mark included
constexpr std::size_t kProductionIndexAt = 28;   // 1 when a production index belongs to the table
constexpr std::uint8_t kVersionPlain = 0x03;     // dBASE IV without memo file
constexpr std::uint8_t kVersionWithMemo = 0x8B;  // dBASE IV with a memo file
constexpr std::uint8_t kLevelMask = 0x07;        // version bits that give the format level

// A field descriptor, one after the header per field.
constexpr std::size_t kDescriptorSize = 32;  // one descriptor
constexpr std::size_t kFieldNameAt = 0;      // name, zero-padded
constexpr std::size_t kFieldNameSize = 11;   // ten characters and at least one zero
constexpr std::size_t kFieldTypeAt = 11;     // type letter
constexpr std::size_t kFieldWidthAt = 16;    // width (low byte for long character fields)
constexpr std::size_t kFieldDecimalsAt =
    17;                                     // decimals (high width byte for long character fields)
constexpr std::size_t kFieldTaggedAt = 31;  // 1 when the production index has a tag on it

constexpr std::uint8_t kFieldEnd = 0x0D;  // ends the descriptors
constexpr std::uint8_t kFileEnd = 0x1A;   // follows the last record

}  // namespace vodstor::dbf
