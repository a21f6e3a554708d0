// The .mdx production index: tags, each a B-tree of 1024-byte nodes with
// 12-byte BCD numeric keys over the table's record numbers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/errors.h"
#include "store/file.h"
#include "store/mdx_layout.h"

namespace vodstor {

class IndexFile {
  public:
    struct TagDefinition {
        std::string name;
        std::string expression;  // the key field's name
    };

    static std::int32_t Create(const std::string& path, const std::string& tableName,
                               const std::vector<TagDefinition>& tags);

    // Opens the file and reads its tag list; Load then reads the trees.
    std::int32_t Open(const std::string& path, bool forWriting);
    void Close() { file_.Close(); }
    bool Writable() const { return writable_; }
    const std::string& Path() const { return path_; }
    bool StillAt(const std::string& path) { return file_.StillAt(path); }
    bool Sync(std::string& reason) { return file_.Sync(reason); }

    std::size_t TagCount() const { return tags_.size(); }
    int FindTag(const std::string& name) const;
    const std::string& TagName(std::size_t tag) const { return tags_[tag].name; }
    const std::string& Expression(std::size_t tag) const { return tags_[tag].expression; }

    // Checks every tree and lists its leaves, reading only. Entries of
    // records above `count` (left by an append that never completed) are
    // passed over; a record listed twice is damage.
    std::int32_t Load(std::uint32_t count);
    // For the writer alone, after Load(count) and before the first Insert:
    // drops the entries above `count` from their leaves, cuts the space a
    // killed writer reserved after the last node and resumes the allocation
    // at the new end. Loads first when the trees are not as Load(count) left them.
    std::int32_t Recover(std::uint32_t count);
    std::uint32_t Entries(std::size_t tag) const { return tags_[tag].entries; }
    void SetLimit(std::uint32_t count) { limit_ = count; }

    // Enters record `record` under `key`, whose value DecodeBcdKey gives as
    // `value`; the tree stays valid after every write.
    std::int32_t Insert(std::size_t tag, const std::uint8_t* key, double value,
                        std::uint32_t record);
    // The record at `position` (1 = first) in key order.
    std::int32_t RecordAt(std::size_t tag, std::uint32_t position, std::uint32_t& record);
    // Whether the tag lists records 1, 2, ... in key order: position is record.
    bool InRecordOrder(std::size_t tag) const { return tags_[tag].inRecordOrder; }
    // Whether `field`, the key field's text of the record RecordAt answered
    // for `position`, gives the key of that entry. A tag that lists the
    // records 1..N in key order cannot send a read to the wrong record, so
    // only the others pay for the comparison.
    std::int32_t CheckKey(std::size_t tag, std::uint32_t position, std::string_view field) {
        return tags_[tag].inRecordOrder ? kOk : CheckKeyOf(tag, position, field);
    }

  private:
    using Node = std::array<std::uint8_t, mdx::kNodeSize>;

    struct Entry {
        std::uint32_t ref = 0;  // record number in a leaf, child page in a branch
        std::array<std::uint8_t, mdx::kKeyLength> key{};
    };
    struct Decoded {
        std::vector<Entry> entries;
        std::uint32_t right = 0;  // last child of a branch; 0 in a leaf
    };
    struct Leaf {
        std::uint32_t page = 0;
        std::uint32_t count = 0;   // entries within the limit
        std::uint32_t start = 0;   // entries in the leaves before it
        std::uint32_t stored = 0;  // entries in the node, those above the limit too
    };
    struct Tag {
        std::string name;
        std::string expression;
        std::uint32_t headerPage = 0;
        std::uint32_t root = 0;
        std::vector<Leaf> leaves;
        bool startsDirty = false;
        std::uint32_t entries = 0;
        // The entries name records 1, 2, ... in key order.
        bool inRecordOrder = true;
        std::vector<std::uint32_t> rightPages;  // root to leaf along the last children
        std::vector<Node> rightNodes;
        bool hasMax = false;
        double maxValue = 0;
        std::array<std::uint8_t, mdx::kKeyLength> maxKey{};
    };

    // `treeEnd` grows to the end of the last node of the tree.
    std::int32_t LoadTag(Tag& tag, std::uint32_t count, std::uint64_t& treeEnd);
    // The entries of `tag` above `count` taken out of their leaves.
    std::int32_t DropEntriesAbove(Tag& tag, std::uint32_t count);
    std::int32_t CheckKeyOf(std::size_t tag, std::uint32_t position, std::string_view field);
    void Answered(std::size_t tag, std::uint32_t position, const Entry& entry) {
        answered_ = entry;
        answeredTag_ = tag;
        answeredPosition_ = position;
    }
    // The allocation resumes after the file's last node.
    void NextPageAfterEnd();
    std::int32_t LoadRightPath(Tag& tag);
    std::int32_t AppendRightmost(Tag& tag, const std::uint8_t* key, double value,
                                 std::uint32_t record);
    // Enters a key below the tag's largest: into its leaf, rewritten in one
    // write, or through SplitLeaf when the leaf is full.
    std::int32_t InsertInside(Tag& tag, const std::uint8_t* key, double value,
                              std::uint32_t record);
    // A branch passed on the way down to a leaf, and the slot of the child taken.
    struct Step {
        std::uint32_t page;
        Decoded node;
        std::size_t slot;  // entries.size() for the last child
    };
    // What a level of a split hands to the branch above it: the two new nodes
    // it became and the key between them, or the one new page in its place.
    struct Replacement {
        bool split = false;
        std::uint32_t left = 0;
        std::uint32_t right = 0;
        std::array<std::uint8_t, mdx::kKeyLength> separator{};
        std::uint32_t page = 0;  // when not split
    };
    // The slot of the first entry with a key above `value`.
    static std::size_t SlotAfter(const Decoded& node, double value);
    // The leaf where `value` belongs, its page, and the branches down to it.
    std::int32_t FindLeaf(const Tag& tag, double value, std::vector<Step>& path,
                          std::uint32_t& page, Decoded& leaf);
    // A leaf too full for its new entry becomes two new leaves; every branch
    // above it is copied to a new page (CopyBranch), up to a new root, and
    // the tag is loaded again.
    std::int32_t SplitLeaf(Tag& tag, const Decoded& leaf, std::vector<Step>& path);
    // The copy of one branch with what the level below handed up, split in
    // two when that leaves it too full; `below` becomes what it hands up.
    std::int32_t CopyBranch(Step& step, Replacement& below);
    std::int32_t SetRoot(Tag& tag, std::uint32_t root);
    std::int32_t SaveAllocation();
    std::int32_t ReadNode(std::uint32_t page, Node& node);
    // ReadNode for reading leaves in order: the nodes after it are read with it.
    std::int32_t ReadNodeAhead(std::uint32_t page, Node& node);
    // A node not yet in the tree.
    std::int32_t WriteNode(std::uint32_t page, const Node& node);
    // A node of the tree changed as a whole: in one call, never half written.
    std::int32_t RewriteNode(std::uint32_t page, const Node& node);
    std::int32_t WriteNodeBytes(std::uint32_t page, std::size_t offset, const std::uint8_t* bytes,
                                std::size_t size, bool whole);
    // Before a write to `page`: the copies of it kept for reading go.
    void DropCopiesOf(std::uint32_t page);
    // Apart from the writes, which it would otherwise weigh down.
    [[gnu::cold, gnu::noinline]] std::int32_t WriteFailed(const std::string& reason) const;
    std::int32_t Decode(const Node& node, std::uint32_t page, Decoded& out) const;
    static void Encode(const Decoded& in, Node& node);
    static Entry EntryOf(std::uint32_t ref, const std::uint8_t* key);
    static void PutEntry(Node& node, std::size_t slot, std::uint32_t ref, const std::uint8_t* key);
    // New nodes, not yet in the tree, on pages allocated for them.
    std::int32_t WriteNewNode(const Decoded& decoded, std::uint32_t& page);
    std::int32_t WriteNewPair(const Decoded& low, const Decoded& high, std::uint32_t& left,
                              std::uint32_t& right);
    // A root over `low` and `high`, which `separator` divides.
    std::int32_t WriteNewRoot(std::uint32_t low, const std::uint8_t* separator, std::uint32_t high,
                              std::uint32_t& page);
    // In place, in an order that leaves the node valid after each write: the
    // key of entry `slot` with the reference after it (`next`: the next
    // entry's, or the last child), then the node's `count`.
    std::int32_t WriteKeyInPlace(std::uint32_t page, std::size_t slot, const std::uint8_t* key,
                                 std::uint32_t next, std::uint32_t count);
    // Entry `count` of the leaf at `page`, which has room for it, written in
    // place in an order that leaves the leaf valid after each write: its key
    // and the zero after it, the leaf's count, then its record number.
    std::int32_t AppendInPlace(std::uint32_t page, std::uint32_t count, const std::uint8_t* key,
                               std::uint32_t record);
    std::uint32_t AllocatePage();
    std::int32_t Corrupt(const std::string& what) const;

    File file_;
    std::string path_;
    std::vector<Tag> tags_;
    std::uint64_t size_ = 0;
    std::uint32_t nextPage_ = 0;
    std::uint32_t savedPages_ = 0;
    std::uint32_t limit_ = 0;
    bool writable_ = false;
    bool recovered_ = false;       // Recover ran since the last Load
    std::int64_t loadedFor_ = -1;  // the count of the last Load, while no insert followed it
    std::uint64_t treeEnd_ = 0;    // the end of the last node of the trees Load found
    std::uint32_t cachedPage_ = 0;
    Node cached_{};
    // The leaf RecordAt read last: its entries within the limit.
    std::uint32_t readPage_ = 0;
    std::size_t readTag_ = 0;
    std::uint32_t readStart_ = 0;  // the leaf's first position, from 0
    std::uint32_t readLimit_ = 0;
    std::vector<Entry> readEntries_;
    // The entry RecordAt answered last, by a tag not in record order.
    Entry answered_;
    std::size_t answeredTag_ = 0;
    std::uint32_t answeredPosition_ = 0;
    // The bytes ReadNodeAhead read last, from `aheadStart_`; any write drops them.
    std::vector<std::uint8_t> ahead_;
    std::uint64_t aheadStart_ = 0;
};

}  // namespace vodstor
