// Byte offsets and sizes of the .dbf header and its field descriptors, shared
// by the code that writes a table file and the code that reads one back.
#ifndef VODSTOR_DBF_LAYOUT_H
#define VODSTOR_DBF_LAYOUT_H

#include <cstddef>
#include <cstdint>

namespace vodstor::dbf {

// The file header.
constexpr size_t kHeaderSize = 32;          // fixed part, before the descriptors
constexpr size_t kVersionAt = 0;            // version byte
constexpr size_t kDateAt = 1;               // last update: year - 1900, month, day
constexpr size_t kCountAt = 4;              // 32-bit record count
constexpr size_t kHeaderLengthAt = 8;       // 16-bit length of header and descriptors
constexpr size_t kRecordLengthAt = 10;      // 16-bit record length, deletion mark included
constexpr size_t kProductionIndexAt = 28;   // 1 when a production index belongs to the table
constexpr uint8_t kVersionPlain = 0x03;     // dBASE IV without memo file
constexpr uint8_t kVersionWithMemo = 0x8B;  // dBASE IV with a memo file
constexpr uint8_t kLevelMask = 0x07;        // version bits that give the format level

// A field descriptor, one after the header per field.
constexpr size_t kDescriptorSize = 32;   // one descriptor
constexpr size_t kFieldNameAt = 0;       // name, zero-padded
constexpr size_t kFieldNameSize = 11;    // ten characters and at least one zero
constexpr size_t kFieldTypeAt = 11;      // type letter
constexpr size_t kFieldWidthAt = 16;     // width (low byte for long character fields)
constexpr size_t kFieldDecimalsAt = 17;  // decimals (high width byte for long character fields)
constexpr size_t kFieldTaggedAt = 31;    // 1 when the production index has a tag on it

constexpr uint8_t kFieldEnd = 0x0D;  // ends the descriptors
constexpr uint8_t kFileEnd = 0x1A;   // follows the last record

}  // namespace vodstor::dbf

#endif
