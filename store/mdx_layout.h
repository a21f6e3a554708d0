// Byte offsets and sizes of the .mdx production index: the file header, its
// tag table, each tag's header page and the B-tree nodes with their entries,
// shared by the code that writes the index and the code that reads it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vodstor::mdx {

constexpr std::uint32_t kBlock = 512;    // page numbers count blocks of this size
constexpr std::size_t kNodeSize = 1024;  // a node, and a tag's header page
constexpr std::size_t kKeyLength = 12;   // a BCD numeric key

// The file header.
constexpr std::size_t kHeaderSize = 2048;     // header and tag table, before the first tag
constexpr std::size_t kVersionAt = 0;         // version byte
constexpr std::uint8_t kVersion = 2;          // the only version read
constexpr std::size_t kTableNameAt = 4;       // the table's name, zero-padded
constexpr std::size_t kTableNameSize = 16;    // room for it
constexpr std::size_t kBlocksPerNodeAt = 20;  // 16-bit blocks per node
constexpr std::size_t kNodeSizeAt = 22;       // 16-bit node size in bytes
constexpr std::size_t kProductionAt = 24;     // 1 for a production index
constexpr std::size_t kTagSlotsAt = 25;       // tag table slots
constexpr std::size_t kTagEntrySizeAt = 26;   // size of a tag table entry
constexpr std::size_t kTagCountAt = 28;       // 16-bit number of tags in use
constexpr std::size_t kPagesAt = 32;          // 32-bit first block after the allocated ones
constexpr std::size_t kTagTableAt = 544;      // the tag table
constexpr std::size_t kTagEntrySize = 32;     // a tag table entry
constexpr std::size_t kMaxTags = (kHeaderSize - kTagTableAt) / kTagEntrySize;

// A tag table entry.
constexpr std::size_t kTagHeaderPageAt = 0;  // 32-bit block of the tag's header page
constexpr std::size_t kTagNameAt = 4;        // tag name, zero-padded
constexpr std::size_t kTagNameSize = 11;     // room for it
constexpr std::size_t kTagKeyFormatAt = 15;  // key format, as in the tag header
constexpr std::size_t kTagMarkAt = 19;       // a byte that holds kTagMark
constexpr std::uint8_t kTagMark = 2;         // as new tags carry it
constexpr std::size_t kTagKeyTypeAt = 20;    // key type letter

// A tag's header page.
constexpr std::size_t kRootAt = 0;            // 32-bit block of the root node
constexpr std::size_t kFilePagesAt = 4;       // 32-bit blocks in the file when the tag was made
constexpr std::size_t kKeyFormatAt = 8;       // key format
constexpr std::uint8_t kKeyFormat = 0x10;     // a key over one field
constexpr std::size_t kKeyTypeAt = 9;         // key type letter
constexpr std::uint8_t kNumericKey = 'N';     // the only key type read
constexpr std::size_t kKeyLengthAt = 12;      // 16-bit key length
constexpr std::size_t kMaxEntriesAt = 14;     // 16-bit entries a node holds at most
constexpr std::size_t kEntrySizeAt = 18;      // 16-bit size of a node entry
constexpr std::size_t kExpressionAt = 24;     // key expression, zero-padded
constexpr std::size_t kExpressionSize = 200;  // room for it

// A node: a count, 4 unused bytes, entries, then the last child of a branch
// (0 in a leaf) where the entry after the last would start.
constexpr std::size_t kNodeCountAt = 0;   // 32-bit number of entries
constexpr std::size_t kFirstEntryAt = 8;  // the first entry
constexpr std::size_t kEntrySize = 16;    // an entry
constexpr std::size_t kMaxEntries = 63;   // the most that leave room for the last child
constexpr std::size_t kEntryRefAt = 0;    // 32-bit record number in a leaf, child block in a branch
constexpr std::size_t kEntryKeyAt = 4;    // the key

// Where entry `slot` starts in a node; the last child sits at EntryAt(count).
constexpr std::size_t EntryAt(std::size_t slot) {
    return kFirstEntryAt + slot * kEntrySize;
}

static_assert(EntryAt(kMaxEntries) + 4 <= kNodeSize, "full nodes keep room for the last child");
static_assert(kEntryKeyAt + kKeyLength == kEntrySize, "an entry is its reference and its key");

}  // namespace vodstor::mdx
