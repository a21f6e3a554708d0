// The dBASE IV production index. A 2048-byte header (version 2, 1024-byte
// nodes, tag table at 544), a 1024-byte header per tag, and nodes: a 32-bit
// entry count, 4 unused bytes, then 16-byte entries (a record number or child
// page, and a 12-byte key); a branch has one more child after its entries,
// where a leaf has 0. Page numbers count 512-byte blocks.
//
// Every change keeps the file valid after each single write: new nodes are
// written first and become part of the tree by one last write (a node or the
// tag's root pointer). Appends in key order fill the last leaf and then open
// a new one beside it; other inserts copy the nodes they change. Loading
// only reads: what a killed writer left is taken out by the next writer.
#include "store/index_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "store/bytes.h"
#include "store/errors.h"
#include "store/mdx_layout.h"
#include "store/names.h"
#include "store/numbers.h"

namespace vodstor {
namespace {

using mdx::EntryAt;
using mdx::kBlock;
using mdx::kEntrySize;
using mdx::kHeaderSize;
using mdx::kKeyLength;
using mdx::kMaxEntries;
using mdx::kMaxTags;
using mdx::kNodeSize;
using mdx::kTagEntrySize;
// A path deeper than this is reported as damage, which also stops a chain of child pointers that
// leads back to itself.
constexpr std::size_t kMaxDepth = 32;
constexpr std::size_t kAheadBytes = 64 * 1024;  // leaves read in order, 64 at a time

// Cuts the name at room bytes and adds no terminator. A shorter name relies on the buffer being
// zeroed beforehand, as Create's is.
void CopyName(std::uint8_t* to, const std::string& name, std::size_t room) {
    std::memcpy(to, name.data(), std::min(name.size(), room));
}

// Reads a fixed field that ends at its first zero byte or at its full width, and drops padding
// spaces: "ID  " becomes "ID".
std::string NameAt(const std::uint8_t* p, std::size_t room) {
    std::size_t n = 0;
    while (n < room && p[n] != 0) ++n;
    while (n > 0 && p[n - 1] == ' ') --n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Keys are compared as numbers, not as bytes, because two encodings may stand for the same value.
double KeyValue(const std::uint8_t* key) {
    double value = 0;
    DecodeBcdKey(key, value);
    return value;
}

}  // namespace

// Builds the whole empty index in memory and writes it with one WriteAt. An index already at path
// is emptied by kCreate.
std::int32_t IndexFile::Create(const std::string& path, const std::string& tableName,
                               const std::vector<TagDefinition>& tags) {
    std::size_t count = tags.size();
    // The header takes 4 blocks, and each tag takes 4 more: 2 for its header and 2 for its root
    // node. Two tags make 12 blocks, or 6144 bytes.
    std::uint32_t pages = static_cast<std::uint32_t>(kHeaderSize / kBlock + 4 * count);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(pages) * kBlock, 0);
    std::uint8_t* h = bytes.data();
    h[mdx::kVersionAt] = mdx::kVersion;
    CopyName(h + mdx::kTableNameAt, tableName, mdx::kTableNameSize);
    Put16(h, mdx::kBlocksPerNodeAt, kNodeSize / kBlock);
    Put16(h, mdx::kNodeSizeAt, kNodeSize);
    h[mdx::kProductionAt] = 1;
    h[mdx::kTagSlotsAt] = static_cast<std::uint8_t>(kMaxTags + 1);
    h[mdx::kTagEntrySizeAt] = kTagEntrySize;
    Put16(h, mdx::kTagCountAt, static_cast<std::uint32_t>(count));
    Put32(h, mdx::kPagesAt, pages);
    for (std::size_t i = 0; i < count; ++i) {
        // All tag headers come first, then all root nodes. With two tags the headers are at blocks
        // 4 and 6 and the roots at 8 and 10.
        std::uint32_t headerPage = static_cast<std::uint32_t>(kHeaderSize / kBlock + 2 * i);
        std::uint32_t rootPage =
            static_cast<std::uint32_t>(kHeaderSize / kBlock + 2 * count + 2 * i);
        std::uint8_t* t = h + mdx::kTagTableAt + i * kTagEntrySize;
        Put32(t, mdx::kTagHeaderPageAt, headerPage);
        CopyName(t + mdx::kTagNameAt, tags[i].name, mdx::kTagNameSize);
        t[mdx::kTagKeyFormatAt] = mdx::kKeyFormat;
        t[mdx::kTagMarkAt] = mdx::kTagMark;
        t[mdx::kTagKeyTypeAt] = mdx::kNumericKey;
        std::uint8_t* th = h + static_cast<std::size_t>(headerPage) * kBlock;
        // The root node itself is left as zeros, which reads as a leaf with no entries: count 0
        // and no child after them.
        Put32(th, mdx::kRootAt, rootPage);
        Put32(th, mdx::kFilePagesAt, pages);
        th[mdx::kKeyFormatAt] = mdx::kKeyFormat;
        th[mdx::kKeyTypeAt] = mdx::kNumericKey;
        Put16(th, mdx::kKeyLengthAt, kKeyLength);
        Put16(th, mdx::kMaxEntriesAt, kMaxEntries);
        Put16(th, mdx::kEntrySizeAt, kEntrySize);
        CopyName(th + mdx::kExpressionAt, tags[i].expression, mdx::kExpressionSize);
    }
    File file;
    std::string reason;
    if (!file.Open(path, File::Mode::kCreate, reason)) {
        return Fail(kCreateFailed, "cannot create index " + path + ": " + reason);
    }
    if (!file.WriteAt(0, bytes.data(), bytes.size(), reason)) {
        return Fail(kWriteFailed, "cannot write index " + path + ": " + reason);
    }
    return kOk;
}

std::int32_t IndexFile::Corrupt(const std::string& what) const {
    return Fail(kBadIndex, "index " + path_ + " is damaged: " + what);
}

// Reads the header and the tag headers but no nodes; Load has to follow before positions can be
// looked up, and Recover before Insert accepts entries.
std::int32_t IndexFile::Open(const std::string& path, bool forWriting) {
    path_ = path;
    std::string reason;
    // If opening for writing fails, the file is tried again for reading. The call can then succeed
    // with writable_ false, and Recover and Insert answer kReadOnly.
    writable_ = forWriting && file_.Open(path, File::Mode::kReadWrite, reason);
    if (!writable_ && !file_.Open(path, File::Mode::kRead, reason)) {
        return Fail(kOpenFailed, "cannot open index " + path + ": " + reason);
    }
    if (!file_.Size(size_, reason))
        return Fail(kReadFailed, "cannot read index " + path + ": " + reason);
    // The least possible file is the header and one tag header, 3072 bytes.
    if (size_ < kHeaderSize + kNodeSize) {
        return Corrupt("it is too short for a header (" + std::to_string(size_) + " bytes)");
    }
    std::vector<std::uint8_t> header(kHeaderSize);
    std::size_t got = 0;
    if (!file_.ReadAt(0, header.data(), kHeaderSize, got, reason) || got != kHeaderSize) {
        return Fail(kReadFailed, "cannot read index " + path + ": " + reason);
    }
    const std::uint8_t* h = header.data();
    if (h[mdx::kVersionAt] != mdx::kVersion || Get16(h, mdx::kNodeSizeAt) != kNodeSize ||
        h[mdx::kTagEntrySizeAt] != kTagEntrySize) {
        return Corrupt("its header is not that of a dBASE IV index with 1024-byte nodes");
    }
    std::size_t count = Get16(h, mdx::kTagCountAt);
    if (count == 0 || count > kMaxTags) {
        return Corrupt("it states " + std::to_string(count) + " tags");
    }
    tags_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* t = h + mdx::kTagTableAt + i * kTagEntrySize;
        Tag tag;
        tag.headerPage = Get32(t, mdx::kTagHeaderPageAt);
        tag.name = NameAt(t + mdx::kTagNameAt, mdx::kTagNameSize);
        // Widened before multiplying, since a damaged 32-bit page number times 512 would wrap and
        // could seem to lie inside the file.
        std::uint64_t at = static_cast<std::uint64_t>(tag.headerPage) * kBlock;
        if (at < kHeaderSize || at + kNodeSize > size_) {
            return Corrupt("tag " + tag.name + " has its header outside the file");
        }
        std::uint8_t th[kNodeSize];
        if (!file_.ReadAt(at, th, sizeof th, got, reason) || got != sizeof th) {
            return Fail(kReadFailed, "cannot read index " + path + ": " + reason);
        }
        if (th[mdx::kKeyTypeAt] != mdx::kNumericKey || Get16(th, mdx::kKeyLengthAt) != kKeyLength ||
            Get16(th, mdx::kEntrySizeAt) != kEntrySize) {
            return Corrupt("tag " + tag.name + " is not a numeric tag with 12-byte keys");
        }
        tag.root = Get32(th, mdx::kRootAt);
        tag.expression = NameAt(th + mdx::kExpressionAt, mdx::kExpressionSize);
        tags_.push_back(tag);
    }
    savedPages_ = Get32(h, mdx::kPagesAt);
    // Has to come before NextPageAfterEnd, which narrows the block count to 32 bits and then adds
    // to it.
    if ((size_ + kBlock - 1) / kBlock > 0x7FFFFFF0u) return Corrupt("it is too large");
    NextPageAfterEnd();
    // Page 0 means that nothing is held. It cannot be mistaken for a node, because block 0 is the
    // file header and ReadNode refuses pages there.
    cachedPage_ = 0;
    readPage_ = 0;
    ahead_.clear();
    loadedFor_ = -1;
    recovered_ = false;
    return kOk;
}

// Takes the larger of the header's page count and the file's real length, so nodes written before
// a stopped writer saved the count are not overwritten. With 12 pages stated and 16 blocks
// present, the next node goes to 16; 17 blocks would give 18.
void IndexFile::NextPageAfterEnd() {
    auto blocks = static_cast<std::uint32_t>((size_ + kBlock - 1) / kBlock);
    nextPage_ = std::max<std::uint32_t>(savedPages_, blocks);
    nextPage_ += nextPage_ % 2;  // nodes on even blocks never straddle a 4 KB page
}

// Gives the tag's place in tags_, the index that Insert and RecordAt take, or -1 if no name
// matches.
int IndexFile::FindTag(const std::string& name) const {
    for (std::size_t i = 0; i < tags_.size(); ++i) {
        if (SameName(tags_[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

// Reads one node through a one-node cache. The range check comes before the cache, so page 0 is
// refused even while cachedPage_ is 0.
std::int32_t IndexFile::ReadNode(std::uint32_t page, Node& node) {
    std::uint64_t at = static_cast<std::uint64_t>(page) * kBlock;
    // A reader beside a writer meets nodes added since it measured the file.
    std::string reason;
    if (!writable_ && at + kNodeSize > size_ && !file_.Size(size_, reason))
        return Fail(kReadFailed, "cannot read index " + path_ + ": " + reason);
    if (at < kHeaderSize || at + kNodeSize > size_) {
        return Corrupt("a node at block " + std::to_string(page) + " lies outside the file");
    }
    if (page == cachedPage_) {
        node = cached_;
        return kOk;
    }
    std::size_t got = 0;
    if (!file_.ReadAt(at, node.data(), kNodeSize, got, reason) || got != kNodeSize) {
        return Fail(kReadFailed, "cannot read index " + path_ + ": " + reason);
    }
    cachedPage_ = page;
    cached_ = node;
    return kOk;
}

// Serves RecordAt's reads of leaves, which often lie one after another in the file. A node outside
// the buffer starts a new read at that node: block 100 loads bytes from 51200 on, and block 102 is
// then copied from offset 1024 of the buffer.
std::int32_t IndexFile::ReadNodeAhead(std::uint32_t page, Node& node) {
    std::uint64_t at = static_cast<std::uint64_t>(page) * kBlock;
    if (at < aheadStart_ || at + kNodeSize > aheadStart_ + ahead_.size()) {
        // A node past the known end goes to ReadNode, which measures the file again for a reader
        // and reports pages that are really outside.
        if (at < kHeaderSize || at + kNodeSize > size_) return ReadNode(page, node);
        // Cut at the end of the file, so near the end the buffer holds fewer than 64 nodes.
        ahead_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kAheadBytes, size_ - at)));
        std::size_t got = 0;
        std::string reason;
        bool read = file_.ReadAt(at, ahead_.data(), ahead_.size(), got, reason);
        // After a failed read the buffer is emptied, so that old bytes cannot be taken for the
        // nodes at the new start.
        ahead_.resize(read ? got : 0);
        aheadStart_ = at;
        if (!read || got < kNodeSize)
            return Fail(kReadFailed, "cannot read index " + path_ + ": " + reason);
    }
    std::memcpy(node.data(), ahead_.data() + (at - aheadStart_), kNodeSize);
    return kOk;
}

// For pages fresh from AllocatePage. No root or branch points to them yet, so a partly written one
// does not harm the tree.
std::int32_t IndexFile::WriteNode(std::uint32_t page, const Node& node) {
    return WriteNodeBytes(page, 0, node.data(), kNodeSize, false);
}

// For a leaf that the tree already reaches, where the old contents are replaced; it goes through
// File::WriteWhole instead of File::WriteAt.
std::int32_t IndexFile::RewriteNode(std::uint32_t page, const Node& node) {
    return WriteNodeBytes(page, 0, node.data(), kNodeSize, true);
}

// Forgets the node cache, the decoded leaf and the read-ahead buffer. The buffer is dropped whole,
// whichever page changed, because it may cover that page.
void IndexFile::DropCopiesOf(std::uint32_t page) {
    if (page == cachedPage_) cachedPage_ = 0;
    if (page == readPage_) readPage_ = 0;
    ahead_.clear();
}

std::int32_t IndexFile::WriteFailed(const std::string& reason) const {
    return Fail(kWriteFailed, "cannot write index " + path_ + ": " + reason);
}

// Writes part or all of a node. The copies are dropped before the write, so a write that fails
// halfway leaves no copy that differs from the file.
std::int32_t IndexFile::WriteNodeBytes(std::uint32_t page, std::size_t offset,
                                       const std::uint8_t* bytes, std::size_t size, bool whole) {
    std::uint64_t at = static_cast<std::uint64_t>(page) * kBlock;
    std::string reason;
    DropCopiesOf(page);
    bool written = whole ? file_.WriteWhole(at + offset, bytes, size, reason)
                         : file_.WriteAt(at + offset, bytes, size, reason);
    if (!written) return WriteFailed(reason);
    // Uses the end of the node, not of the bytes written, so that ReadNode accepts a node just
    // added at the end.
    size_ = std::max<std::uint64_t>(size_, at + kNodeSize);
    return kOk;
}

// Unpacks a node for changing or walking. The count is checked first because it decides how far
// into the 1024 bytes the loop reads.
std::int32_t IndexFile::Decode(const Node& node, std::uint32_t page, Decoded& out) const {
    std::uint32_t count = Get32(node.data(), mdx::kNodeCountAt);
    if (count > kMaxEntries) {
        return Corrupt("the node at block " + std::to_string(page) + " states " +
                       std::to_string(count) + " entries");
    }
    out.entries.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t at = EntryAt(i);
        out.entries[i].ref = Get32(node.data(), at + mdx::kEntryRefAt);
        std::memcpy(out.entries[i].key.data(), node.data() + at + mdx::kEntryKeyAt, kKeyLength);
    }
    // The child after the last entry; 0 marks a leaf. LoadTag, LoadRightPath and FindLeaf tell
    // leaves from branches by this alone.
    out.right = Get32(node.data(), EntryAt(count) + mdx::kEntryRefAt);
    return kOk;
}

// The reverse of Decode. The caller must keep the entries within kMaxEntries, as the node has no
// room for more; CopyBranch and SplitLeaf divide fuller ones first.
void IndexFile::Encode(const Decoded& in, Node& node) {
    // Clears what the node held, so entries that were dropped do not remain behind the new end.
    node.fill(0);
    Put32(node.data(), mdx::kNodeCountAt, static_cast<std::uint32_t>(in.entries.size()));
    for (std::size_t i = 0; i < in.entries.size(); ++i) {
        PutEntry(node, i, in.entries[i].ref, in.entries[i].key.data());
    }
    Put32(node.data(), EntryAt(in.entries.size()) + mdx::kEntryRefAt, in.right);
}

IndexFile::Entry IndexFile::EntryOf(std::uint32_t ref, const std::uint8_t* key) {
    Entry entry;
    entry.ref = ref;
    std::memcpy(entry.key.data(), key, kKeyLength);
    return entry;
}

// Fills one slot and leaves the count and the child after the entries alone; the caller sets
// those.
void IndexFile::PutEntry(Node& node, std::size_t slot, std::uint32_t ref, const std::uint8_t* key) {
    std::size_t at = EntryAt(slot);
    Put32(node.data(), at + mdx::kEntryRefAt, ref);
    std::memcpy(node.data() + at + mdx::kEntryKeyAt, key, kKeyLength);
}

// Writes a node that nothing refers to yet and returns its page. The caller makes it part of the
// tree by a later write to a branch or root pointer.
std::int32_t IndexFile::WriteNewNode(const Decoded& decoded, std::uint32_t& page) {
    Node node;
    Encode(decoded, node);
    page = AllocatePage();
    return WriteNode(page, node);
}

// Takes both pages before writing, so the halves lie side by side: with nextPage_ at 20 they go to
// 20 and 22. If the second write fails, the first is just an unused node.
std::int32_t IndexFile::WriteNewPair(const Decoded& low, const Decoded& high, std::uint32_t& left,
                                     std::uint32_t& right) {
    left = AllocatePage();
    right = AllocatePage();
    Node node;
    Encode(low, node);
    std::int32_t status = WriteNode(left, node);
    if (status != kOk) return status;
    Encode(high, node);
    return WriteNode(right, node);
}

// The least possible root above two children: low under the separator, high as the child after the
// single entry. The root pointer is not changed here; SetRoot does that.
std::int32_t IndexFile::WriteNewRoot(std::uint32_t low, const std::uint8_t* separator,
                                     std::uint32_t high, std::uint32_t& page) {
    Decoded root;
    root.entries.push_back(EntryOf(low, separator));
    root.right = high;
    return WriteNewNode(root, page);
}

// Adds an entry to a branch by two small writes. In a branch with 5 entries, slot 5 already holds
// the last child, so the first write adds that child's key and the new last child after it. Until
// the second write raises the count to 6, the node still reads as the old 5 entries with the same
// last child.
std::int32_t IndexFile::WriteKeyInPlace(std::uint32_t page, std::size_t slot,
                                        const std::uint8_t* key, std::uint32_t next,
                                        std::uint32_t count) {
    std::uint8_t tail[kKeyLength + 4];
    std::memcpy(tail, key, kKeyLength);
    Put32(tail, kKeyLength, next);
    std::uint8_t counted[4];
    Put32(counted, 0, count);
    std::int32_t status =
        WriteNodeBytes(page, EntryAt(slot) + mdx::kEntryKeyAt, tail, sizeof tail, false);
    if (status == kOk) {
        status = WriteNodeBytes(page, mdx::kNodeCountAt, counted, sizeof counted, false);
    }
    return status;
}

// The slot after the last entry holds the leaf's 0, and that 0 stays as the record number until
// the third write. A stop after the count leaves an entry for record 0, which LoadTag passes over
// and DropEntriesAbove takes out.
std::int32_t IndexFile::AppendInPlace(std::uint32_t page, std::uint32_t count,
                                      const std::uint8_t* key, std::uint32_t record) {
    // WriteNodeBytes three times over, the page's copies dropped once.
    DropCopiesOf(page);
    const std::uint64_t at = static_cast<std::uint64_t>(page) * kBlock;
    std::uint8_t tail[kKeyLength + 4];
    std::memcpy(tail, key, kKeyLength);
    Put32(tail, kKeyLength, 0);
    std::uint8_t counted[4];
    Put32(counted, 0, count + 1);
    std::uint8_t number[4];
    Put32(number, 0, record);
    std::string reason;
    // The order matters: with the record number first, the slot after the old entries would no
    // longer be 0 and the leaf would read as a branch.
    if (!file_.WriteAt(at + EntryAt(count) + mdx::kEntryKeyAt, tail, sizeof tail, reason) ||
        !file_.WriteAt(at + mdx::kNodeCountAt, counted, sizeof counted, reason) ||
        !file_.WriteAt(at + EntryAt(count) + mdx::kEntryRefAt, number, sizeof number, reason))
        return WriteFailed(reason);
    size_ = std::max<std::uint64_t>(size_, at + kNodeSize);
    return kOk;
}

// Hands out two blocks at a time, in memory only. The header learns of it in SaveAllocation, and
// until then NextPageAfterEnd can work it out again from the file's length.
std::uint32_t IndexFile::AllocatePage() {
    std::uint32_t page = nextPage_;
    nextPage_ += kNodeSize / kBlock;
    return page;
}

// Called after new nodes are linked. A stop before it leaves a page count that is too low, which
// NextPageAfterEnd and the limit in Recover allow for.
std::int32_t IndexFile::SaveAllocation() {
    if (nextPage_ == savedPages_) return kOk;
    std::uint8_t bytes[4];
    Put32(bytes, 0, nextPage_);
    std::string reason;
    if (!file_.WriteAt(mdx::kPagesAt, bytes, sizeof bytes, reason)) {
        return Fail(kWriteFailed, "cannot write index " + path_ + ": " + reason);
    }
    savedPages_ = nextPage_;
    return kOk;
}

// This one 4-byte write switches the tag from the old tree to the new one, so the nodes under root
// must already be written.
std::int32_t IndexFile::SetRoot(Tag& tag, std::uint32_t root) {
    std::uint8_t bytes[4];
    Put32(bytes, 0, root);
    std::string reason;
    ahead_.clear();
    if (!file_.WriteAt(static_cast<std::uint64_t>(tag.headerPage) * kBlock + mdx::kRootAt, bytes,
                       sizeof bytes, reason)) {
        return Fail(kWriteFailed, "cannot write index " + path_ + ": " + reason);
    }
    // Changed after the write has succeeded, so a failure leaves the tag on the old root in memory
    // too.
    tag.root = root;
    return kOk;
}

// Rebuilds the leaf lists of the tags from the file, counting records 1 to count. Higher record
// numbers stay in the file and are passed over. Insert is refused afterwards until Recover has
// run.
std::int32_t IndexFile::Load(std::uint32_t count) {
    limit_ = count;
    // Set back first, so a load that fails midway is not taken for a finished one by Recover.
    loadedFor_ = -1;
    recovered_ = false;
    ahead_.clear();
    treeEnd_ = 0;
    for (Tag& tag : tags_) {
        std::int32_t status = LoadTag(tag, count, treeEnd_);
        if (status != kOk) return status;
    }
    loadedFor_ = count;
    return kOk;
}

// Makes the index ready for Insert: loads it if needed, takes out entries above count, cuts unused
// space and works out where new nodes go. recovered_ is set last, so after a failure in a fresh
// load's recovery Insert still refuses.
std::int32_t IndexFile::Recover(std::uint32_t count) {
    if (!writable_) return Fail(kReadOnly, "index " + path_ + " is open for reading only");
    // loadedFor_ is wider than count, so its -1 for "not loaded" differs from each possible record
    // count.
    std::int32_t status = loadedFor_ == static_cast<std::int64_t>(count) ? kOk : Load(count);
    for (std::size_t i = 0; status == kOk && i < tags_.size(); ++i) {
        status = DropEntriesAbove(tags_[i], count);
    }
    if (status != kOk) return status;
    // Space a killed writer reserved goes, but never a node of the trees,
    // which may be all zeros (an emptied leaf).
    std::uint64_t saved = static_cast<std::uint64_t>(savedPages_) * kBlock;
    std::string reason;
    // The limit is the header's page count, held to the file's length, but at least the end of the
    // last node in a tree. With 20 pages stated (10240 bytes) and a tree node at block 22, it is
    // 12288, so that node stays although the count was not saved.
    if (!file_.TrimReservedTail(std::max(std::min(saved, size_), treeEnd_), kNodeSize, reason))
        return Fail(kWriteFailed,
                    "cannot cut the reserved space of index " + path_ + ": " + reason);
    if (!file_.Size(size_, reason))
        return Fail(kReadFailed, "cannot read index " + path_ + ": " + reason);
    // The cut may have moved the end of the file, so the next free page has to be worked out
    // again.
    NextPageAfterEnd();
    recovered_ = true;
    return kOk;
}

// Rewrites the leaves in which the file holds more entries than LoadTag kept. With count 100, a
// leaf naming 99, 100 and 101 has stored 3 and count 2, and is written back with two entries. A
// leaf that becomes empty stays in the tree.
std::int32_t IndexFile::DropEntriesAbove(Tag& tag, std::uint32_t count) {
    Node node;
    Decoded decoded;
    bool dropped = false;
    for (Leaf& leaf : tag.leaves) {
        if (leaf.stored == leaf.count) continue;
        std::int32_t status = ReadNode(leaf.page, node);
        if (status == kOk) status = Decode(node, leaf.page, decoded);
        if (status != kOk) return status;
        std::erase_if(decoded.entries,
                      [count](const Entry& entry) { return entry.ref == 0 || entry.ref > count; });
        Encode(decoded, node);
        status = RewriteNode(leaf.page, node);
        if (status != kOk) return status;
        leaf.stored = leaf.count;
        dropped = true;
    }
    // The last leaf may be among those rewritten, and AppendRightmost works from the copies in
    // rightNodes, so they are read again.
    return dropped ? LoadRightPath(tag) : kOk;
}

// Walks the tree from the root with its own stack, lists the leaves in key order and checks keys
// and record numbers on the way. It raises treeEnd to the end of the furthest node met, and Load
// passes one value through the tags.
std::int32_t IndexFile::LoadTag(Tag& tag, std::uint32_t count, std::uint64_t& treeEnd) {
    struct Pending {
        std::uint32_t page;
        std::size_t depth;
    };
    tag.leaves.clear();
    tag.entries = 0;
    tag.hasMax = false;
    tag.startsDirty = false;
    tag.inRecordOrder = true;
    // Bit r: record r is listed; filled once the entries leave record order.
    std::vector<std::uint64_t> seen;
    std::uint64_t visits = 0;  // more visits than nodes means a cycle
    std::vector<Pending> stack{{tag.root, 0}};
    Node node;
    Decoded decoded;
    while (!stack.empty()) {
        Pending item = stack.back();
        stack.pop_back();
        // The file may grow under a reader while a writer appends.
        if (++visits > size_ / kNodeSize + 1)
            return Corrupt("the nodes of tag " + tag.name + " form a cycle");
        // The visit limit above depends on the file's size and may be large; this one stops a long
        // chain of single children sooner.
        if (item.depth > kMaxDepth) return Corrupt("tag " + tag.name + " is too deep");
        std::int32_t status = ReadNode(item.page, node);
        if (status == kOk) status = Decode(node, item.page, decoded);
        if (status != kOk) return status;
        treeEnd = std::max<std::uint64_t>(
            treeEnd, static_cast<std::uint64_t>(item.page) * kBlock + kNodeSize);
        if (decoded.right != 0) {
            // Children are pushed from last to first, so the first is taken off next and leaves
            // come up in key order: for children A, B and last child C the stack receives C, B, A.
            // A child page of 0 is refused by ReadNode.
            stack.push_back({decoded.right, item.depth + 1});
            for (std::size_t i = decoded.entries.size(); i-- > 0;) {
                stack.push_back({decoded.entries[i].ref, item.depth + 1});
            }
            continue;
        }
        std::uint32_t kept = 0;
        for (const Entry& entry : decoded.entries) {
            // An append that was stopped before it wrote its record number
            // leaves it 0 in the last entry of the last leaf.
            if (entry.ref == 0 && &entry != &decoded.entries.back()) {
                return Corrupt("an entry at block " + std::to_string(item.page) +
                               " names record 0");
            }
            // These count in stored but not in kept, and that difference tells DropEntriesAbove
            // which leaves to rewrite. Their keys are not checked.
            if (entry.ref == 0 || entry.ref > count) continue;
            double value = 0;
            if (!DecodeBcdKey(entry.key.data(), value)) {
                return Corrupt("a key at block " + std::to_string(item.page) + " is not a number");
            }
            // Equal keys are allowed. The greatest key carries over from leaf to leaf, so this
            // also checks the order between leaves.
            if (tag.hasMax && value < tag.maxValue) {
                return Corrupt("the keys of tag " + tag.name + " are out of order at block " +
                               std::to_string(item.page));
            }
            tag.hasMax = true;
            tag.maxValue = value;
            tag.maxKey = entry.key;
            // Checked here, where every leaf is decoded anyway, so that reads
            // stay as cheap as they were. Records 1, 2, ... in key order
            // need nothing more. Past the first entry out of that order every
            // record is marked, those before it being 1 to `listed`, so one
            // listed twice is found; CheckKey then finds a swapped pair.
            std::uint32_t listed = tag.entries + kept;
            if (tag.inRecordOrder && entry.ref != listed + 1) {
                tag.inRecordOrder = false;
                // One word more than count / 64, so that record count has a bit: with count 64,
                // record 64 is bit 0 of the second word. For records 1, 2, 4, 3 the bitmap starts
                // at the 4, with 1 and 2 marked by the loop below.
                seen.assign(count / 64 + 1, 0);
                for (std::uint32_t r = 1; r <= listed; ++r)
                    seen[r / 64] |= std::uint64_t{1} << (r % 64);
            }
            if (!tag.inRecordOrder) {
                std::uint64_t bit = std::uint64_t{1} << (entry.ref % 64);
                if (seen[entry.ref / 64] & bit) {
                    return Corrupt("tag " + tag.name + " lists record " +
                                   std::to_string(entry.ref) + " twice (again at block " +
                                   std::to_string(item.page) + ")");
                }
                seen[entry.ref / 64] |= bit;
            }
            ++kept;
        }
        auto stored = static_cast<std::uint32_t>(decoded.entries.size());
        // The third value is the number of entries before this leaf, by which RecordAt finds the
        // leaf for a position. Empty leaves are listed too.
        tag.leaves.push_back({item.page, kept, tag.entries, stored});
        tag.entries += kept;
    }
    return LoadRightPath(tag);
}

// Keeps pages and copies of the nodes from the root down to the last leaf, root first.
// AppendRightmost depends on them matching the file, so a change that goes another way has to call
// this again.
std::int32_t IndexFile::LoadRightPath(Tag& tag) {
    tag.rightPages.clear();
    tag.rightNodes.clear();
    std::uint32_t page = tag.root;
    Decoded decoded;
    // The bound ends a chain of last children that loops, since no visits are counted here.
    for (std::size_t depth = 0; depth <= kMaxDepth; ++depth) {
        Node node;
        std::int32_t status = ReadNode(page, node);
        if (status == kOk) status = Decode(node, page, decoded);
        if (status != kOk) return status;
        tag.rightPages.push_back(page);
        tag.rightNodes.push_back(node);
        if (decoded.right == 0) return kOk;
        page = decoded.right;
    }
    return Corrupt("tag " + tag.name + " is too deep");
}

// Adds one entry; value must be the number that key encodes, since the place is chosen by value
// and key is what gets stored. A key not below the greatest goes to the end, others into the tree.
std::int32_t IndexFile::Insert(std::size_t index, const std::uint8_t* key, double value,
                               std::uint32_t record) {
    if (!writable_) return Fail(kReadOnly, "index " + path_ + " is open for reading only");
    if (!recovered_) {
        return Fail(kBadArgument, "index " + path_ + " takes no entries before it is recovered");
    }
    // The entry makes the load out of date, so a later Recover reads the trees again even for the
    // same count.
    loadedFor_ = -1;
    Tag& tag = tags_[index];
    // A key equal to the greatest is appended behind it, so equal keys keep the order in which
    // they were added. SlotAfter does the same inside the tree.
    if (!tag.hasMax || value >= tag.maxValue) return AppendRightmost(tag, key, value, record);
    return InsertInside(tag, key, value, record);
}

std::int32_t IndexFile::AppendRightmost(Tag& tag, const std::uint8_t* key, double value,
                                        std::uint32_t record) {
    Node& leaf = tag.rightNodes.back();
    std::uint32_t count = Get32(leaf.data(), mdx::kNodeCountAt);
    if (count < kMaxEntries) {
        // In place, in an order that leaves the leaf valid after each step:
        // the key and the zero after the entry, the count, the record number.
        std::int32_t status = AppendInPlace(tag.rightPages.back(), count, key, record);
        if (status != kOk) return status;
        // The copy of the leaf gets the same changes once the file has them. The order is free
        // here, as no one reads the copy in between.
        PutEntry(leaf, count, record, key);
        Put32(leaf.data(), EntryAt(count + 1) + mdx::kEntryRefAt, 0);
        Put32(leaf.data(), mdx::kNodeCountAt, count + 1);
        tag.leaves.back().count++;
        tag.leaves.back().stored++;
    } else {
        // A new last leaf, then new branches above it as far as the last
        // branches are full, then one write that links them in. The new
        // right path is kept as written, from the leaf up, not read back.
        Decoded fresh;
        fresh.entries.push_back(EntryOf(record, key));
        std::vector<std::uint32_t> newPages;
        std::vector<Node> newNodes(1);
        Encode(fresh, newNodes.back());
        std::uint32_t child = 0;
        std::int32_t status = WriteNewNode(fresh, child);
        if (status != kOk) return status;
        newPages.push_back(child);
        std::uint32_t newLeaf = child;
        // Starts at the leaf's own level; the loop steps up before its first use. If the root is
        // itself the leaf, the loop does not run and a new root is made below.
        std::size_t level = tag.rightPages.size() - 1;
        bool linked = false;
        Decoded parent;
        while (level-- > 0) {
            status = Decode(tag.rightNodes[level], tag.rightPages[level], parent);
            if (status != kOk) return status;
            if (parent.entries.size() < kMaxEntries) {
                // The last child becomes the new entry's: its key and the
                // new last child after it first, then the count.
                std::size_t slot = parent.entries.size();
                status = WriteKeyInPlace(tag.rightPages[level], slot, tag.maxKey.data(), child,
                                         static_cast<std::uint32_t>(slot + 1));
                if (status != kOk) return status;
                // The same bytes in the copy of the node.
                std::uint8_t* node = tag.rightNodes[level].data();
                std::memcpy(node + EntryAt(slot) + mdx::kEntryKeyAt, tag.maxKey.data(), kKeyLength);
                Put32(node, EntryAt(slot) + mdx::kEntryKeyAt + kKeyLength, child);
                Put32(node, mdx::kNodeCountAt, static_cast<std::uint32_t>(slot + 1));
                linked = true;
                break;
            }
            Decoded branch;
            // A branch with no entries and just a last child is valid. The next leaf that fills up
            // gives it its first entry, with the old last child under that key.
            branch.right = child;
            newNodes.emplace_back();
            Encode(branch, newNodes.back());
            status = WriteNewNode(branch, child);
            if (status != kOk) return status;
            newPages.push_back(child);
        }
        if (!linked) {
            std::uint32_t rootPage = 0;
            Decoded root;
            // Every branch on the right path was full, so the old tree as a whole becomes the low
            // child, under its greatest key, and the tree gets one level deeper.
            root.entries.push_back(EntryOf(tag.root, tag.maxKey.data()));
            root.right = child;
            newNodes.emplace_back();
            Encode(root, newNodes.back());
            status = WriteNewRoot(tag.root, tag.maxKey.data(), child, rootPage);
            if (status == kOk) status = SetRoot(tag, rootPage);
            if (status != kOk) return status;
            newPages.push_back(rootPage);
            level = 0;
            tag.rightPages.clear();
            tag.rightNodes.clear();
        } else {
            // Levels from the root to the branch that took the link stay; those below it are
            // replaced. If the root took it in a tree of three levels, one level stays, and the
            // new branch and leaf follow.
            tag.rightPages.resize(level + 1);
            tag.rightNodes.resize(level + 1);
        }
        // The new nodes were collected from the leaf up, while the right path runs from the root
        // down, so they go in reversed.
        tag.rightPages.insert(tag.rightPages.end(), newPages.rbegin(), newPages.rend());
        tag.rightNodes.insert(tag.rightNodes.end(), newNodes.rbegin(), newNodes.rend());
        status = SaveAllocation();
        if (status != kOk) return status;
        // The new leaf starts after all entries so far, so tag.entries must not be raised before
        // this.
        tag.leaves.push_back({newLeaf, 1, tag.entries, 1});
    }
    // Compared before the count goes up: in a tag with 40 entries, record 41 keeps the record
    // order and any other ends it.
    if (record != tag.entries + 1) tag.inRecordOrder = false;
    tag.entries++;
    tag.hasMax = true;
    // Changed at the end, because the links above need the greatest key of the old last leaf as
    // separator, not the new key.
    tag.maxValue = value;
    std::memcpy(tag.maxKey.data(), key, kKeyLength);
    return kOk;
}

// Finds the first entry whose key is greater than value, or the number of entries if there is
// none. For keys 5, 7, 7, 9 and value 7 it gives 3, behind the equal keys.
std::size_t IndexFile::SlotAfter(const Decoded& node, double value) {
    std::size_t slot = 0;
    while (slot < node.entries.size() && KeyValue(node.entries[slot].key.data()) <= value) ++slot;
    return slot;
}

// Goes down from the root to the leaf where value belongs. path must come in empty and ends with
// the leaf's parent; the leaf itself is returned in page and leaf.
std::int32_t IndexFile::FindLeaf(const Tag& tag, double value, std::vector<Step>& path,
                                 std::uint32_t& page, Decoded& leaf) {
    page = tag.root;
    Node node;
    for (;;) {
        if (path.size() > kMaxDepth) return Corrupt("tag " + tag.name + " is too deep");
        std::int32_t status = ReadNode(page, node);
        if (status == kOk) status = Decode(node, page, leaf);
        if (status != kOk) return status;
        if (leaf.right == 0) return kOk;
        // A branch key is the upper bound of its child, so the child to follow is the one under
        // the first greater key, or the last child. A value equal to a branch key goes to the next
        // child, behind its equals.
        std::size_t slot = SlotAfter(leaf, value);
        std::uint32_t next = slot < leaf.entries.size() ? leaf.entries[slot].ref : leaf.right;
        // Keeps the decoded branch with the slot taken, so that CopyBranch can change it without
        // reading it again.
        path.push_back({page, leaf, slot});
        page = next;
    }
}

// Puts the new child or pair from below into a copy of the branch, writes the copy to new pages
// and leaves in below what the next level up has to take in. The branch in the file stays as it
// was, so the old tree holds until SetRoot.
std::int32_t IndexFile::CopyBranch(Step& step, Replacement& below) {
    Decoded& parent = step.node;
    std::size_t slot = step.slot;
    if (below.split) {
        Entry lowEntry = EntryOf(below.left, below.separator.data());
        // If the last child was split, it has no key of its own: the lower half gets the separator
        // and the upper half becomes the last child.
        if (slot == parent.entries.size()) {
            parent.entries.push_back(lowEntry);
            parent.right = below.right;
        } else {
            // The old key still bounds the upper half. If B under key 9 splits at 7 into B1 and
            // B2, the entries A 5, B 9 become A 5, B1 7, B2 9.
            parent.entries[slot].ref = below.right;
            parent.entries.insert(parent.entries.begin() + static_cast<std::ptrdiff_t>(slot),
                                  lowEntry);
        }
    } else if (slot == parent.entries.size()) {
        parent.right = below.page;
    } else {
        parent.entries[slot].ref = below.page;
    }
    if (parent.entries.size() <= kMaxEntries) {
        // The split ends here; further up, just one page number has to be replaced.
        below.split = false;
        return WriteNewNode(parent, below.page);
    }
    // Too full for the new entry: the middle entry's key goes up between two
    // new branches, its child becoming the lower branch's last.
    std::size_t middle = parent.entries.size() / 2;
    Decoded lowBranch;
    Decoded highBranch;
    lowBranch.entries.assign(parent.entries.begin(),
                             parent.entries.begin() + static_cast<std::ptrdiff_t>(middle));
    // With 5 entries the middle is 2: entries 0 and 1 stay low, the child of entry 2 becomes their
    // last child, its key moves up, and entries 3 and 4 go high. The key is left out of both
    // halves.
    lowBranch.right = parent.entries[middle].ref;
    below.separator = parent.entries[middle].key;
    highBranch.entries.assign(parent.entries.begin() + static_cast<std::ptrdiff_t>(middle) + 1,
                              parent.entries.end());
    highBranch.right = parent.right;
    return WriteNewPair(lowBranch, highBranch, below.left, below.right);
}

// Takes a leaf with one entry too many, already in order, and writes it as two new leaves. The
// branches on path are then copied from the bottom up, and the root pointer is switched last. The
// nodes replaced stay in the file, out of the tree.
std::int32_t IndexFile::SplitLeaf(Tag& tag, const Decoded& leaf, std::vector<Step>& path) {
    std::size_t half = leaf.entries.size() / 2;
    Decoded low;
    Decoded high;
    low.entries.assign(leaf.entries.begin(),
                       leaf.entries.begin() + static_cast<std::ptrdiff_t>(half));
    high.entries.assign(leaf.entries.begin() + static_cast<std::ptrdiff_t>(half),
                        leaf.entries.end());
    Replacement below;
    below.split = true;
    // The greatest key of the lower leaf is its upper bound, as in AppendRightmost.
    below.separator = low.entries.back().key;
    std::int32_t status = WriteNewPair(low, high, below.left, below.right);
    for (std::size_t level = path.size(); status == kOk && level-- > 0;)
        status = CopyBranch(path[level], below);
    // The split reached the top, so the two halves need a new root above them. Otherwise
    // below.page is already the copied root.
    if (status == kOk && below.split) {
        status = WriteNewRoot(below.left, below.separator.data(), below.right, below.page);
    }
    if (status == kOk) status = SetRoot(tag, below.page);
    if (status == kOk) status = SaveAllocation();
    if (status != kOk) return status;
    std::uint64_t treeEnd = 0;
    return LoadTag(tag, limit_ + 1, treeEnd);
}

// Adds an entry below the greatest key. maxKey and maxValue stay as they are, since the new value
// is smaller.
std::int32_t IndexFile::InsertInside(Tag& tag, const std::uint8_t* key, double value,
                                     std::uint32_t record) {
    std::vector<Step> path;
    std::uint32_t page = 0;
    Decoded leaf;
    std::int32_t status = FindLeaf(tag, value, path, page, leaf);
    if (status != kOk) return status;
    leaf.entries.insert(leaf.entries.begin() + static_cast<std::ptrdiff_t>(SlotAfter(leaf, value)),
                        EntryOf(record, key));
    // Nothing has been written yet at this point; the fuller leaf exists in memory alone.
    if (leaf.entries.size() > kMaxEntries) return SplitLeaf(tag, leaf, path);
    Node node;
    Encode(leaf, node);
    status = RewriteNode(page, node);
    if (status != kOk) return status;
    tag.entries++;
    // The leaf kept its page, so its place in the list is found by page number and just its counts
    // change.
    for (Leaf& counted : tag.leaves) {
        if (counted.page == page) {
            counted.count++;
            counted.stored++;
            break;
        }
    }
    // Every leaf behind this one now starts one entry later. RecordAt works the starts out when
    // next asked, so many inserts in a row cost one pass.
    tag.startsDirty = true;
    tag.inRecordOrder = false;  // a record after the others, entered before some of them
    // The leaf may be the last one, whose copy in rightNodes would now miss the entry.
    return LoadRightPath(tag);
}

// Gives the record at a position in key order, counted from 1. It tries the leaf decoded last,
// then searches the leaf list by start and reads one leaf. Position 0 wraps to the largest number
// and is reported as not among the leaves.
std::int32_t IndexFile::RecordAt(std::size_t index, std::uint32_t position, std::uint32_t& record) {
    Tag& tag = tags_[index];
    // Counts 40, 41 and 10 give starts 0, 40 and 81. The decoded leaf is dropped because
    // readStart_ may be one of the old starts.
    if (tag.startsDirty) {
        std::uint32_t start = 0;
        for (Leaf& leaf : tag.leaves) {
            leaf.start = start;
            start += leaf.count;
        }
        tag.startsDirty = false;
        readPage_ = 0;
    }
    // Reading in order, the next position is mostly in the leaf read last.
    std::uint32_t wanted = position - 1;
    if (readPage_ != 0 && readTag_ == index && readLimit_ == limit_ && wanted >= readStart_ &&
        wanted - readStart_ < readEntries_.size()) {
        const Entry& entry = readEntries_[wanted - readStart_];
        record = entry.ref;
        if (!tag.inRecordOrder) Answered(index, position, entry);
        return kOk;
    }
    // Finds the first leaf that starts behind the wanted entry; the one before it holds the entry.
    // With starts 0, 40, 81, position 42 looks for entry 41 and lands in the second leaf at place
    // 1. An empty leaf shares its start with the next one, and the later of the two is chosen.
    auto after = std::upper_bound(tag.leaves.begin(), tag.leaves.end(), wanted,
                                  [](std::uint32_t p, const Leaf& leaf) { return p < leaf.start; });
    if (after != tag.leaves.begin() && wanted < (after - 1)->start + (after - 1)->count) {
        const Leaf& leaf = *(after - 1);
        if (readPage_ != leaf.page || readTag_ != index || readLimit_ != limit_) {
            Node node;
            Decoded decoded;
            // Cleared before reading, so a failure does not leave readEntries_ marked as a valid
            // leaf.
            readPage_ = 0;
            std::int32_t status = ReadNodeAhead(leaf.page, node);
            if (status == kOk) status = Decode(node, leaf.page, decoded);
            if (status != kOk) return status;
            readEntries_.clear();
            for (const Entry& entry : decoded.entries) {
                // The same choice as in LoadTag, so that places in readEntries_ agree with the
                // leaf's start and count.
                if (entry.ref != 0 && entry.ref <= limit_) readEntries_.push_back(entry);
            }
            readPage_ = leaf.page;
            readTag_ = index;
            readStart_ = leaf.start;
            readLimit_ = limit_;
        }
        std::uint32_t inLeaf = wanted - leaf.start;
        // The leaf now holds fewer usable entries than when it was loaded, so the starts no longer
        // fit the file.
        if (inLeaf < readEntries_.size()) {
            record = readEntries_[inLeaf].ref;
            if (!tag.inRecordOrder) Answered(index, position, readEntries_[inLeaf]);
            return kOk;
        }
        return Corrupt("the node at block " + std::to_string(leaf.page) +
                       " changed under the reader");
    }
    return Corrupt("position " + std::to_string(position) + " is not among the leaves of tag " +
                   tag.name);
}

// Compares the key that the index lists at a position with the key made from the record's own
// field, and reports damage if they differ.
std::int32_t IndexFile::CheckKeyOf(std::size_t index, std::uint32_t position,
                                   std::string_view field) {
    // Right after RecordAt has answered for the same tag and position the entry is still in
    // answered_, and no second lookup is needed.
    if (answeredTag_ != index || answeredPosition_ != position) {
        std::uint32_t record = 0;
        std::int32_t status = RecordAt(index, position, record);
        if (status != kOk) return status;
    }
    // By value: another writer may put the digits of a key in another form.
    std::uint8_t key[kKeyLength];
    EncodeBcdKey(field, key);
    // Both sides go through the same decoding, so an exact comparison of doubles is enough: equal
    // numbers give equal doubles.
    double found = KeyValue(key);
    double listed = KeyValue(answered_.key.data());
    if (found == listed) return kOk;
    char text[160];
    // snprintf cuts the message to fit text and still ends it with a zero, so a long name cannot
    // run over.
    std::snprintf(text, sizeof text,
                  "position %u of tag %s names record %u, whose key is %.15g, not %.15g", position,
                  tags_[index].name.c_str(), answered_.ref, found, listed);
    return Corrupt(text);
}

}  // namespace vodstor
