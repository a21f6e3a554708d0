// The index is made under its temporary name beside the table, filled in the
// order of the records, and moved over the old one through the set's journal,
// so that a rebuild stopped at any point leaves the old index as it was.
#include "store/index_rebuild.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "store/errors.h"
#include "store/index_file.h"
#include "store/memo_file.h"
#include "store/names.h"
#include "store/numbers.h"
#include "store/set_replacement.h"
#include "store/table_file.h"

namespace vodstor {
namespace {

// A memo field's block number; false for text that is neither blanks nor digits.
bool MemoBlock(std::string_view field, std::uint32_t& block) {
    // Zero means the field names no memo. It also stays zero on every false return, which
    // CheckMemos relies on to tell bad text from a memo that fails to read.
    block = 0;
    std::size_t at = field.find_first_not_of(' ');
    if (at == std::string_view::npos) return true;
    std::uint64_t value = 0;
    for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at) {
        value = value * 10 + static_cast<std::uint64_t>(field[at] - '0');
        // Testing after each digit keeps the 64-bit value from overflowing, however long the
        // field: 4294967295 passes, 4294967296 is refused.
        if (value > 0xFFFFFFFFu) return false;
    }
    // Only blanks may follow the digits: "  12 " gives 12, but "12 3" stops at the second blank
    // and is refused for the 3.
    if (field.find_first_not_of(' ', at) != std::string_view::npos) return false;
    block = static_cast<std::uint32_t>(value);
    return true;
}

// Fills the empty index at `path` with one entry per record and tag. `keys[tag]` is the position
// in table.Fields() of that tag's key field, so `keys` must be in the order the tags were created
// in. The first failure ends both loops and is returned.
std::int32_t FillIndex(TableFile& table, const std::string& path,
                       const std::vector<std::size_t>& keys) {
    IndexFile index;
    std::int32_t status = index.Open(path, true);
    // Insert needs Load and Recover before it; the count is 0 because the new trees hold no
    // records yet.
    if (status == kOk) status = index.Load(0);
    if (status == kOk) status = index.Recover(0);
    const std::vector<FieldInfo>& fields = table.Fields();
    for (std::uint32_t number = 1; status == kOk && number <= table.Count(); ++number) {
        const std::uint8_t* record = nullptr;
        status = table.ReadRecord(number, record);
        for (std::size_t tag = 0; status == kOk && tag < keys.size(); ++tag) {
            const FieldInfo& key = fields[keys[tag]];
            std::uint8_t bcd[kBcdKeyLength];
            double value = 0;
            // The key bytes and `value` come from one call, as Insert expects them to describe the
            // same key.
            EncodeFieldKey(FieldText(record, key), key.decimals, bcd, value);
            status = index.Insert(tag, bcd, value, number);
        }
    }
    std::string reason;
    // Flushed here, before RebuildIndex calls Carry, so that the index is on disk before it
    // replaces the old one.
    if (status == kOk && !index.Sync(reason))
        status = Fail(kWriteFailed, "cannot flush index " + path + ": " + reason);
    return status;
}

// Stops at the first damage, so `result.memos` counts just the memos read before it. Nothing is
// returned: damage here does not fail the rebuild.
void CheckMemos(TableFile& table, const std::string& memoPath, RebuildResult& result) {
    MemoFile memo;
    if (memo.Open(memoPath, table.IsDbase3()) != kOk) {
        result.memoDamage = MessageOf(kOpenFailed);
        return;
    }
    const std::vector<FieldInfo>& fields = table.Fields();
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t number = 1; number <= table.Count(); ++number) {
        const std::uint8_t* record = nullptr;
        if (table.ReadRecord(number, record) != kOk) return;
        for (const FieldInfo& field : fields) {
            if (field.type != 'M' && field.type != 'B') continue;
            std::uint32_t block = 0;
            std::int32_t status = MemoBlock(FieldText(record, field), block) ? kOk : kBadMemo;
            if (status == kOk && block == 0) continue;
            if (status == kOk) status = memo.Read(block, bytes);
            if (status != kOk) {
                // Read is reached only with a nonzero block, so kBadMemo with block 0 can only
                // come from MemoBlock.
                result.memoDamage =
                    "record " + std::to_string(number) + ", field " + field.name + ": " +
                    (status == kBadMemo && block == 0 ? "the field holds no block number"
                                                      : MessageOf(status));
                return;
            }
            ++result.memos;
        }
    }
}

}  // namespace

std::int32_t RebuildIndex(const std::string& tablePath, RebuildResult& result) {
    SetLock lock;
    lock.Attach(tablePath);
    std::int32_t status = lock.LockWriter();
    if (status == kOk) status = SetReplacement::FinishLeftOver(lock);
    TableFile table;
    if (status == kOk) status = table.Open(tablePath);
    if (status == kOk) status = table.Recover();
    if (status != kOk) return status;
    std::vector<IndexFile::TagDefinition> tags;
    std::vector<std::size_t> keys;
    // `tags` and `keys` grow together: if fields 0 and 3 are tagged, `keys` is {0, 3} and tag 1
    // takes its keys from field 3.
    for (std::size_t field = 0; field < table.Fields().size(); ++field) {
        const FieldInfo& info = table.Fields()[field];
        if (!info.tagged) continue;
        if (info.type != 'N' && info.type != 'F') {
            return Fail(kBadDefinition, "field " + info.name + " of table " + tablePath +
                                            " is marked for the index but is not numeric");
        }
        tags.push_back({info.name, info.name});
        keys.push_back(field);
    }
    if (tags.empty())
        return Fail(kBadDefinition, "table " + tablePath + " has no field marked for its index");
    const std::string indexPath = SiblingPath(tablePath, "mdx");
    const std::string newPath = SetReplacement::NewName(indexPath);
    status = IndexFile::Create(newPath, BaseName(tablePath), tags);
    if (status == kOk) status = FillIndex(table, newPath, keys);
    SetReplacement replacement(lock);
    replacement.Move(newPath, indexPath);
    // Skipped when creating or filling failed, which leaves the old index in place.
    if (status == kOk) status = replacement.Carry();
    std::string reason;
    if (status != kOk) {
        // Once the journal is written the new index is the journal's to move.
        if (!replacement.Journalled()) File::Remove(newPath, reason);
        return status;
    }
    result.records = table.Count();
    const std::string memoPath = SiblingPath(tablePath, "dbt");
    // Runs after the new index is in place; without a memo file `memos` keeps its value and no
    // damage is reported.
    if (File::Exists(memoPath)) CheckMemos(table, memoPath, result);
    return kOk;
}

}  // namespace vodstor
