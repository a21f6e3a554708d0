// Byte offsets and sizes of the .mdx production index: the file header, its
// tag table, each tag's header page and the B-tree nodes with their entries,
// shared by the code that writes the index and the code that reads it.
#ifndef VODSTOR_MDX_LAYOUT_H
#define VODSTOR_MDX_LAYOUT_H

#include <cstddef>
#include <cstdint>

namespace vodstor::mdx {

constexpr uint32_t kBlock = 512;    // page numbers count blocks of this size
constexpr size_t kNodeSize = 1024;  // a node, and a tag's header page
constexpr size_t kKeyLength = 12;   // a BCD numeric key

// The file header.
constexpr size_t kHeaderSize = 2048;     // header and tag table, before the first tag
constexpr size_t kVersionAt = 0;         // version byte
constexpr uint8_t kVersion = 2;          // the only version read
constexpr size_t kTableNameAt = 4;       // the table's name, zero-padded
constexpr size_t kTableNameSize = 16;    // room for it
constexpr size_t kBlocksPerNodeAt = 20;  // 16-bit blocks per node
constexpr size_t kNodeSizeAt = 22;       // 16-bit node size in bytes
constexpr size_t kProductionAt = 24;     // 1 for a production index
constexpr size_t kTagSlotsAt = 25;       // tag table slots
constexpr size_t kTagEntrySizeAt = 26;   // size of a tag table entry
constexpr size_t kTagCountAt = 28;       // 16-bit number of tags in use
constexpr size_t kPagesAt = 32;          // 32-bit first block after the allocated ones
constexpr size_t kTagTableAt = 544;      // the tag table
constexpr size_t kTagEntrySize = 32;     // a tag table entry
constexpr size_t kMaxTags = (kHeaderSize - kTagTableAt) / kTagEntrySize;

// A tag table entry.
constexpr size_t kTagHeaderPageAt = 0;  // 32-bit block of the tag's header page
constexpr size_t kTagNameAt = 4;        // tag name, zero-padded
constexpr size_t kTagNameSize = 11;     // room for it
constexpr size_t kTagKeyFormatAt = 15;  // key format, as in the tag header
constexpr size_t kTagMarkAt = 19;       // a byte that holds kTagMark
constexpr uint8_t kTagMark = 2;         // as new tags carry it
constexpr size_t kTagKeyTypeAt = 20;    // key type letter

// A tag's header page.
constexpr size_t kRootAt = 0;            // 32-bit block of the root node
constexpr size_t kFilePagesAt = 4;       // 32-bit blocks in the file when the tag was made
constexpr size_t kKeyFormatAt = 8;       // key format
constexpr uint8_t kKeyFormat = 0x10;     // a key over one field
constexpr size_t kKeyTypeAt = 9;         // key type letter
constexpr uint8_t kNumericKey = 'N';     // the only key type read
constexpr size_t kKeyLengthAt = 12;      // 16-bit key length
constexpr size_t kMaxEntriesAt = 14;     // 16-bit entries a node holds at most
constexpr size_t kEntrySizeAt = 18;      // 16-bit size of a node entry
constexpr size_t kExpressionAt = 24;     // key expression, zero-padded
constexpr size_t kExpressionSize = 200;  // room for it

// A node: a count, 4 unused bytes, entries, then the last child of a branch
// (0 in a leaf) where the entry after the last would start.
constexpr size_t kNodeCountAt = 0;   // 32-bit number of entries
constexpr size_t kFirstEntryAt = 8;  // the first entry
constexpr size_t kEntrySize = 16;    // an entry
constexpr size_t kMaxEntries = 63;   // the most that leave room for the last child
constexpr size_t kEntryRefAt = 0;    // 32-bit record number in a leaf, child block in a branch
constexpr size_t kEntryKeyAt = 4;    // the key

// Where entry `slot` starts in a node; the last child sits at EntryAt(count).
constexpr size_t EntryAt(size_t slot) {
    return kFirstEntryAt + slot * kEntrySize;
}

static_assert(EntryAt(kMaxEntries) + 4 <= kNodeSize, "full nodes keep room for the last child");
static_assert(kEntryKeyAt + kKeyLength == kEntrySize, "an entry is its reference and its key");

}  // namespace vodstor::mdx

#endif
