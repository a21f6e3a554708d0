// The .mdx production index: tags, each a B-tree of 1024-byte nodes with
// 12-byte BCD numeric keys over the table's record numbers.
#ifndef VODSTOR_INDEX_FILE_H
#define VODSTOR_INDEX_FILE_H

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

    static int32_t Create(const std::string& path, const std::string& tableName,
                          const std::vector<TagDefinition>& tags);

    // Opens the file and reads its tag list; Load then reads the trees.
    int32_t Open(const std::string& path, bool forWriting);
    void Close() { file_.Close(); }
    bool Writable() const { return writable_; }
    const std::string& Path() const { return path_; }
    bool StillAt(const std::string& path) { return file_.StillAt(path); }
    bool Sync(std::string& reason) { return file_.Sync(reason); }

    size_t TagCount() const { return tags_.size(); }
    int FindTag(const std::string& name) const;
    const std::string& TagName(size_t tag) const { return tags_[tag].name; }
    const std::string& Expression(size_t tag) const { return tags_[tag].expression; }

    // Checks every tree and lists its leaves, reading only. Entries of
    // records above `count` (left by an append that never completed) are
    // passed over; a record listed twice is damage.
    int32_t Load(uint32_t count);
    // For the writer alone, after Load(count) and before the first Insert:
    // drops the entries above `count` from their leaves, cuts the space a
    // killed writer reserved after the last node and resumes the allocation
    // at the new end. Loads first when the trees are not as Load(count) left them.
    int32_t Recover(uint32_t count);
    uint32_t Entries(size_t tag) const { return tags_[tag].entries; }
    void SetLimit(uint32_t count) { limit_ = count; }

    // Enters record `record` under `key`; the tree stays valid after every write.
    int32_t Insert(size_t tag, const uint8_t* key, uint32_t record);
    // The record at `position` (1 = first) in key order.
    int32_t RecordAt(size_t tag, uint32_t position, uint32_t& record);
    // Whether the tag lists records 1, 2, ... in key order: position is record.
    bool InRecordOrder(size_t tag) const { return tags_[tag].inRecordOrder; }
    // Whether `field`, the key field's text of the record RecordAt answered
    // for `position`, gives the key of that entry. A tag that lists the
    // records 1..N in key order cannot send a read to the wrong record, so
    // only the others pay for the comparison.
    int32_t CheckKey(size_t tag, uint32_t position, std::string_view field) {
        return tags_[tag].inRecordOrder ? kOk : CheckKeyOf(tag, position, field);
    }

  private:
    using Node = std::array<uint8_t, mdx::kNodeSize>;

    struct Entry {
        uint32_t ref = 0;  // record number in a leaf, child page in a branch
        std::array<uint8_t, mdx::kKeyLength> key{};
    };
    struct Decoded {
        std::vector<Entry> entries;
        uint32_t right = 0;  // last child of a branch; 0 in a leaf
    };
    struct Leaf {
        uint32_t page = 0;
        uint32_t count = 0;   // entries within the limit
        uint32_t start = 0;   // entries in the leaves before it
        uint32_t stored = 0;  // entries in the node, those above the limit too
    };
    struct Tag {
        std::string name;
        std::string expression;
        uint32_t headerPage = 0;
        uint32_t root = 0;
        std::vector<Leaf> leaves;
        bool startsDirty = false;
        uint32_t entries = 0;
        // The entries name records 1, 2, ... in key order.
        bool inRecordOrder = true;
        std::vector<uint32_t> rightPages;  // root to leaf along the last children
        std::vector<Node> rightNodes;
        bool hasMax = false;
        double maxValue = 0;
        std::array<uint8_t, mdx::kKeyLength> maxKey{};
    };

    // `treeEnd` grows to the end of the last node of the tree.
    int32_t LoadTag(Tag& tag, uint32_t count, uint64_t& treeEnd);
    // The entries of `tag` above `count` taken out of their leaves.
    int32_t DropEntriesAbove(Tag& tag, uint32_t count);
    int32_t CheckKeyOf(size_t tag, uint32_t position, std::string_view field);
    void Answered(size_t tag, uint32_t position, const Entry& entry) {
        answered_ = entry;
        answeredTag_ = tag;
        answeredPosition_ = position;
    }
    // The allocation resumes after the file's last node.
    void NextPageAfterEnd();
    int32_t LoadRightPath(Tag& tag);
    int32_t AppendRightmost(Tag& tag, const uint8_t* key, double value, uint32_t record);
    // Enters a key below the tag's largest: into its leaf, rewritten in one
    // write, or through SplitLeaf when the leaf is full.
    int32_t InsertInside(Tag& tag, const uint8_t* key, double value, uint32_t record);
    // A branch passed on the way down to a leaf, and the slot of the child taken.
    struct Step {
        uint32_t page;
        Decoded node;
        size_t slot;  // entries.size() for the last child
    };
    // What a level of a split hands to the branch above it: the two new nodes
    // it became and the key between them, or the one new page in its place.
    struct Replacement {
        bool split = false;
        uint32_t left = 0;
        uint32_t right = 0;
        std::array<uint8_t, mdx::kKeyLength> separator{};
        uint32_t page = 0;  // when not split
    };
    // The slot of the first entry with a key above `value`.
    static size_t SlotAfter(const Decoded& node, double value);
    // The leaf where `value` belongs, its page, and the branches down to it.
    int32_t FindLeaf(const Tag& tag, double value, std::vector<Step>& path, uint32_t& page,
                     Decoded& leaf);
    // A leaf too full for its new entry becomes two new leaves; every branch
    // above it is copied to a new page (CopyBranch), up to a new root, and
    // the tag is loaded again.
    int32_t SplitLeaf(Tag& tag, const Decoded& leaf, std::vector<Step>& path);
    // The copy of one branch with what the level below handed up, split in
    // two when that leaves it too full; `below` becomes what it hands up.
    int32_t CopyBranch(Step& step, Replacement& below);
    int32_t SetRoot(Tag& tag, uint32_t root);
    int32_t SaveAllocation();
    int32_t ReadNode(uint32_t page, Node& node);
    // ReadNode for reading leaves in order: the nodes after it are read with it.
    int32_t ReadNodeAhead(uint32_t page, Node& node);
    // A node not yet in the tree.
    int32_t WriteNode(uint32_t page, const Node& node);
    // A node of the tree changed as a whole: in one call, never half written.
    int32_t RewriteNode(uint32_t page, const Node& node);
    int32_t WriteNodeBytes(uint32_t page, size_t offset, const uint8_t* bytes, size_t size,
                           bool whole);
    int32_t Decode(const Node& node, uint32_t page, Decoded& out) const;
    static void Encode(const Decoded& in, Node& node);
    static Entry EntryOf(uint32_t ref, const uint8_t* key);
    static void PutEntry(Node& node, size_t slot, uint32_t ref, const uint8_t* key);
    // New nodes, not yet in the tree, on pages allocated for them.
    int32_t WriteNewNode(const Decoded& decoded, uint32_t& page);
    int32_t WriteNewPair(const Decoded& low, const Decoded& high, uint32_t& left, uint32_t& right);
    // A root over `low` and `high`, which `separator` divides.
    int32_t WriteNewRoot(uint32_t low, const uint8_t* separator, uint32_t high, uint32_t& page);
    // In place, in an order that leaves the node valid after each write: the
    // key of entry `slot` with the reference after it (`next`: the next
    // entry's, or the last child), then the node's `count`.
    int32_t WriteKeyInPlace(uint32_t page, size_t slot, const uint8_t* key, uint32_t next,
                            uint32_t count);
    uint32_t AllocatePage();
    int32_t Corrupt(const std::string& what) const;

    File file_;
    std::string path_;
    std::vector<Tag> tags_;
    uint64_t size_ = 0;
    uint32_t nextPage_ = 0;
    uint32_t savedPages_ = 0;
    uint32_t limit_ = 0;
    bool writable_ = false;
    bool recovered_ = false;  // Recover ran since the last Load
    int64_t loadedFor_ = -1;  // the count of the last Load, while no insert followed it
    uint64_t treeEnd_ = 0;    // the end of the last node of the trees Load found
    uint32_t cachedPage_ = 0;
    Node cached_{};
    // The leaf RecordAt read last: its entries within the limit.
    uint32_t readPage_ = 0;
    size_t readTag_ = 0;
    uint32_t readStart_ = 0;  // the leaf's first position, from 0
    uint32_t readLimit_ = 0;
    std::vector<Entry> readEntries_;
    // The entry RecordAt answered last, by a tag not in record order.
    Entry answered_;
    size_t answeredTag_ = 0;
    uint32_t answeredPosition_ = 0;
    // The bytes ReadNodeAhead read last, from `aheadStart_`; any write drops them.
    std::vector<uint8_t> ahead_;
    uint64_t aheadStart_ = 0;
};

}  // namespace vodstor

#endif
