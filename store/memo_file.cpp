// The dBASE IV memo file. Block 0 holds the next free block, the table's name
// and the block size at byte 20; each memo starts a block with FF FF 08 00 and
// a length that counts those 8 bytes, then its bytes and 1A 1A. New memos go
// after the last block in the file, then block 0 is brought up to date.
#include "store/memo_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "store/bytes.h"
#include "store/dbt_layout.h"
#include "store/errors.h"

namespace vodstor {
namespace {

using dbt::kBlockSize;
using dbt::kMemoHead;
using dbt::kMemoMark;
// Stays below 2^31, so a memo's size plus its 8-byte head fits the 32-bit length field.
constexpr std::uint32_t kMaxMemo = 0x7FFFFFF0;
constexpr std::size_t kScanChunk =
    64 * 1024;  // the most read at once looking for an older memo's end

}  // namespace

// Writes block 0 alone, with 1 as the next free block. Header bytes not set here stay zero from
// the initializer.
std::int32_t MemoFile::Create(const std::string& path, const std::string& tableName) {
    std::uint8_t header[kBlockSize] = {};
    Put32(header, dbt::kNextBlockAt, 1);
    // A name longer than its field is cut and then has no terminator. A shorter one is followed by
    // zeros.
    std::memcpy(header + dbt::kTableNameAt, tableName.data(),
                std::min<std::size_t>(tableName.size(), dbt::kTableNameSize));
    Put16(header, dbt::kBlockSizeAt, kBlockSize);
    File file;
    std::string reason;
    if (!file.Open(path, File::Mode::kCreate, reason)) {
        return Fail(kCreateFailed, "cannot create memo file " + path + ": " + reason);
    }
    if (!file.WriteAt(0, header, sizeof header, reason)) {
        return Fail(kWriteFailed, "cannot write memo file " + path + ": " + reason);
    }
    return kOk;
}

// Tries read-write first and falls back to reading, so a read-only file still opens, but Recover
// and Write then refuse it. A reopened object needs Recover again before Write.
std::int32_t MemoFile::Open(const std::string& path, bool dbase3) {
    path_ = path;
    std::string reason;
    writable_ = file_.Open(path, File::Mode::kReadWrite, reason);
    if (!writable_ && !file_.Open(path, File::Mode::kRead, reason)) {
        return Fail(kOpenFailed, "cannot open memo file " + path + ": " + reason);
    }
    std::uint8_t header[dbt::kHeadRead];
    std::size_t got = 0;
    if (!file_.Size(size_, reason) || !file_.ReadAt(0, header, sizeof header, got, reason)) {
        return Fail(kReadFailed, "cannot read memo file " + path + ": " + reason);
    }
    if (got < sizeof header) {
        return Fail(kBadMemo, "memo file " + path + " is too short for a header (" +
                                  std::to_string(size_) + " bytes)");
    }
    // Either the caller's flag or the version byte selects the older kind. The block size is then
    // fixed and the header's own field is ignored.
    dbase3_ = dbase3 || header[dbt::kVersionAt] == dbt::kOlderVersion;
    blockSize_ = dbase3_ ? kBlockSize : Get16(header, dbt::kBlockSizeAt);
    if (blockSize_ == 0) blockSize_ = kBlockSize;
    // Later code divides by the block size, and a memo's 8-byte head must fit in its first block.
    // 1024 passes, 100 does not.
    if (blockSize_ < 64 || blockSize_ % 64 != 0) {
        return Fail(kBadMemo,
                    "memo file " + path + " states a block size of " + std::to_string(blockSize_));
    }
    // Widened before multiplying, since a block number times the block size can exceed 32 bits. A
    // next block of 10 at 512 bytes gives 5120. Only Recover uses this.
    stated_ = static_cast<std::uint64_t>(Get32(header, dbt::kNextBlockAt)) * blockSize_;
    recovered_ = false;
    scanned_.clear();
    return NextBlockAfterEnd();
}

std::int32_t MemoFile::Recover() {
    if (!writable_) return Fail(kReadOnly, "memo file " + path_ + " is open for reading only");
    std::string reason;
    // The header may count blocks beyond the file's end, hence the smaller of the two offsets.
    if (!file_.TrimReservedTail(std::min(stated_, size_), blockSize_, reason)) {
        return Fail(kWriteFailed,
                    "cannot cut the reserved space of memo file " + path_ + ": " + reason);
    }
    // The cut may have changed the size, so it is read again before the next block is worked out.
    // Scanned runs go too, as one may end at the old end of the file.
    if (!file_.Size(size_, reason))
        return Fail(kReadFailed, "cannot read memo file " + path_ + ": " + reason);
    scanned_.clear();
    std::int32_t status = NextBlockAfterEnd();
    recovered_ = status == kOk;
    return status;
}

// Rounds the size up, so a partly filled last block is skipped, not shared: 1300 bytes in blocks
// of 512 give next block 3. Block 0 is the header, so the answer is at least 1. The limit keeps
// the cast to 32 bits lossless.
std::int32_t MemoFile::NextBlockAfterEnd() {
    std::uint64_t blocks = (size_ + blockSize_ - 1) / blockSize_;
    if (blocks > 0xFFFFFFF0u) return Fail(kBadMemo, "memo file " + path_ + " is too large");
    nextBlock_ = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(blocks));
    return kOk;
}

// Builds the memo as whole blocks in staging_, writes them, then updates the header. `block`,
// nextBlock_ and size_ change only once both writes succeed, so after a failure the next call
// writes at the same place.
std::int32_t MemoFile::Write(const std::uint8_t* data, std::size_t size, std::uint32_t& block) {
    if (!writable_) return Fail(kReadOnly, "memo file " + path_ + " is open for reading only");
    if (!recovered_) {
        return Fail(kBadArgument, "memo file " + path_ + " takes no memos before it is recovered");
    }
    if (size > kMaxMemo) {
        return Fail(kBadValue,
                    "a memo of " + std::to_string(size) + " bytes is too long for " + path_);
    }
    // The head and the two end marks take room as well: with 512-byte blocks, 502 bytes of data
    // fill one block exactly and 503 need two.
    std::size_t used = kMemoHead + size + 2;
    std::size_t blocks = (used + blockSize_ - 1) / blockSize_;
    if (static_cast<std::uint64_t>(nextBlock_) + blocks > 0xFFFFFFF0u) {
        return Fail(kWriteFailed, "memo file " + path_ + " is full");
    }
    // Zeros pad the last block, and Read accepts a zero after a memo's stated length.
    staging_.assign(blocks * blockSize_, 0);
    std::memcpy(staging_.data() + dbt::kMemoMarkAt, kMemoMark, sizeof kMemoMark);
    // The stored length counts the head but not the end marks: 5 bytes of data are stored as 13.
    Put32(staging_.data(), dbt::kMemoLengthAt, static_cast<std::uint32_t>(size + kMemoHead));
    if (size > 0) std::memcpy(staging_.data() + kMemoHead, data, size);
    staging_[kMemoHead + size] = dbt::kMemoEnd;
    staging_[kMemoHead + size + 1] = dbt::kMemoEnd;
    std::string reason;
    std::uint64_t at = static_cast<std::uint64_t>(nextBlock_) * blockSize_;
    if (!file_.WriteAt(at, staging_.data(), staging_.size(), reason)) {
        return Fail(kWriteFailed, "cannot write a memo to " + path_ + ": " + reason);
    }
    std::uint32_t next = nextBlock_ + static_cast<std::uint32_t>(blocks);
    std::uint8_t head[4];
    Put32(head, 0, next);
    // Comes after the memo itself, so the header never counts blocks whose write failed.
    if (!file_.WriteAt(dbt::kNextBlockAt, head, sizeof head, reason)) {
        return Fail(kWriteFailed, "cannot write the header of " + path_ + ": " + reason);
    }
    block = nextBlock_;
    nextBlock_ = next;
    size_ = at + staging_.size();
    scanned_.clear();  // a run that reached the old end may go on into the new memo
    return kOk;
}

// The mark at the block decides how a memo is read. One with the mark goes by its length even in a
// file of the older kind; one without it is accepted only there. Failure shows in the status
// alone, as `data` may already hold bytes by then.
std::int32_t MemoFile::Read(std::uint32_t block, std::vector<std::uint8_t>& data) {
    data.clear();
    std::uint64_t at = static_cast<std::uint64_t>(block) * blockSize_;
    std::string where = "memo block " + std::to_string(block) + " of " + path_;
    if (block == 0 || at >= size_) {
        return Fail(kBadMemo,
                    where + " lies outside the file (" + std::to_string(size_) + " bytes)");
    }
    std::uint8_t head[kMemoHead];
    std::size_t got = 0;
    std::string reason;
    if (!file_.ReadAt(at, head, sizeof head, got, reason)) {
        return Fail(kReadFailed, "cannot read " + where + ": " + reason);
    }
    // A short read is no error yet: an older memo near the file's end can have fewer than 8 bytes
    // left.
    if (got == sizeof head &&
        std::memcmp(head + dbt::kMemoMarkAt, kMemoMark, sizeof kMemoMark) == 0) {
        std::uint32_t length = Get32(head, dbt::kMemoLengthAt);
        // A length of exactly 8 is an empty memo. The sum is done in 64 bits and cannot wrap.
        if (length < kMemoHead || length > kMaxMemo || at + length > size_) {
            return Fail(kBadMemo, where + " states a length of " + std::to_string(length) +
                                      " bytes but the file ends " + std::to_string(size_ - at) +
                                      " bytes after it");
        }
        // This writer and others end a memo with 1A 1A, and others pad its
        // last block with zeros. Another byte after the stated length in
        // that block is the memo running on past a length made shorter.
        // (A memo that fills its last block is followed by the next memo.)
        std::size_t count = length - kMemoHead;
        std::uint64_t end = at + length;
        // With 512-byte blocks, a memo at 1024 of length 13 ends at 1037, so one more byte is read
        // and checked. With length 512 it ends at 1536, a block boundary, and nothing is checked.
        bool followed = end < size_ && end % blockSize_ != 0;
        data.reserve(count + 1);  // and the terminator the registry adds
        data.resize(count + (followed ? 1 : 0));
        if (!file_.ReadAt(at + kMemoHead, data.data(), data.size(), got, reason)) {
            return Fail(kReadFailed, "cannot read " + where + ": " + reason);
        }
        if (got != data.size()) return Fail(kBadMemo, where + " is cut short");
        if (followed) {
            std::uint8_t after = data.back();
            data.pop_back();
            if (after != dbt::kMemoEnd && after != 0) {
                return Fail(kBadMemo, where + " states a length of " + std::to_string(length) +
                                          " bytes but its text runs on after them");
            }
        }
        return kOk;
    }
    if (dbase3_) return ReadDbase3(at, data, where);
    return Fail(kBadMemo, where + " does not start a memo");
}

std::int32_t MemoFile::ReadDbase3(std::uint64_t at, std::vector<std::uint8_t>& data,
                                  const std::string& where) {
    std::uint64_t end = 0;
    bool inChunk = false;
    std::int32_t status = Dbase3End(at, end, inChunk);
    if (status != kOk) return status;
    if (end - at > kMaxMemo) {
        return Fail(kBadMemo, where + " runs on for " + std::to_string(end - at) +
                                  " bytes, more than a memo can hold");
    }
    auto count = static_cast<std::size_t>(end - at);
    data.reserve(count + 1);  // and the terminator the registry adds
    // chunk_ begins at the memo's first byte here, so its first `count` bytes are the memo and no
    // second read is needed.
    if (inChunk) {
        data.assign(chunk_.begin(), chunk_.begin() + static_cast<std::ptrdiff_t>(count));
        return kOk;
    }
    data.resize(count);
    std::size_t got = 0;
    std::string reason;
    // An empty memo skips the read, and `got` stays 0 to match.
    if (count > 0 && !file_.ReadAt(at, data.data(), count, got, reason)) {
        return Fail(kReadFailed, "cannot read " + where + ": " + reason);
    }
    if (got != count) return Fail(kBadMemo, where + " is cut short");
    return kOk;
}

// Looks for a run that already covers `at`, otherwise scans forward and records a new one. After a
// run from 512 to 1300, a memo at 1024 ends at 1300 without any reading.
std::int32_t MemoFile::Dbase3End(std::uint64_t at, std::uint64_t& end, bool& inChunk) {
    inChunk = false;
    auto next = scanned_.upper_bound(at);
    // A start equal to the run's end counts as inside: the memo begins on the end mark or at the
    // file's end and is empty.
    if (next != scanned_.begin() && at <= std::prev(next)->second) {
        end = std::prev(next)->second;
        return kOk;
    }
    // Up to the next run scanned before, in chunks that grow from one block:
    // most memos end in their first, and are then taken from it.
    std::uint64_t limit = next == scanned_.end() ? size_ : next->first;
    std::uint64_t from = at;
    std::size_t step = blockSize_;
    while (from < limit) {
        // Never reads into the next known run, whose end is already recorded.
        chunk_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(step, limit - from)));
        std::size_t got = 0;
        std::string reason;
        if (!file_.ReadAt(from, chunk_.data(), chunk_.size(), got, reason)) {
            return Fail(kReadFailed, "cannot read memo file " + path_ + ": " + reason);
        }
        if (got == 0) break;  // the file is shorter than it was
        auto last = chunk_.begin() + static_cast<std::ptrdiff_t>(got);
        auto mark = std::find(chunk_.begin(), last, dbt::kMemoEnd);
        if (mark != last) {
            end = from + static_cast<std::uint64_t>(mark - chunk_.begin());
            // Only the first chunk starts at the memo; a later one holds just its tail, and the
            // caller must read the whole again.
            inChunk = from == at;
            scanned_[at] = end;
            return kOk;
        }
        // Moves on by the bytes received, not those asked for, so a short read leaves no gap.
        from += got;
        step = std::min(step * 2, kScanChunk);
    }
    end = from;
    // No mark before the next run means the memo continues into it and shares its end. With a run
    // from 2048 to 2500, a scan from 1024 becomes 1024 to 2500. The old entry is dropped so that
    // runs do not overlap, after its end has been copied.
    if (next != scanned_.end() && from == next->first) {
        end = next->second;
        scanned_.erase(next);
    }
    scanned_[at] = end;
    return kOk;
}

}  // namespace vodstor
