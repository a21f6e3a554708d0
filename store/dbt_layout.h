// Byte offsets and sizes of the .dbt memo file: block 0 and the header that
// starts each memo, shared by the code that writes memos and the code that reads them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vodstor::dbt {

// Block 0.
constexpr std::uint32_t kBlockSize = 512;  // block size of new files and of older memo files
constexpr std::size_t kNextBlockAt = 0;    // 32-bit first free block
constexpr std::size_t kTableNameAt = 8;    // the table's name, not ended
constexpr std::size_t kTableNameSize = 8;  // room for it
constexpr std::size_t kVersionAt = 16;     // version byte
constexpr std::uint8_t kOlderVersion = 3;  // the version byte of an older memo file
constexpr std::size_t kBlockSizeAt = 20;   // 16-bit block size
constexpr std::size_t kHeadRead = 24;      // bytes of block 0 read on opening

// The header of a memo, at the start of its first block.
inline constexpr std::uint8_t kMemoMark[4] = {0xFF, 0xFF, 0x08, 0x00};  // starts a memo
constexpr std::size_t kMemoMarkAt = 0;                                  // where it stands
constexpr std::size_t kMemoLengthAt = 4;  // 32-bit length, these 8 bytes included
constexpr std::size_t kMemoHead = 8;      // the memo's bytes follow
constexpr std::uint8_t kMemoEnd = 0x1A;   // two of them follow the memo's bytes

}  // namespace vodstor::dbt
