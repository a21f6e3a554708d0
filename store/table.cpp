// A table's file set and its record cycle: put values, append (record, memo
// blocks and index entries first, the header count last), read by position.
#include "store/table.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "store/bytes.h"
#include "store/errors.h"
#include "store/names.h"
#include "store/numbers.h"
#include "store/set_replacement.h"
#include "store/short_number.h"

namespace vodstor {
namespace {

// Each retry in Open sleeps one millisecond first, so a table that still looks damaged after all
// 50 has held its opener for at least 50 ms, and the status of the last try is returned.
constexpr int kRereads = 50;

// The statuses that a second read may cure when a writer is at work. Others, such as a missing
// index file or an unknown tag, are given back by Open at once.
bool IsDamage(std::int32_t status) {
    return status == kBadTable || status == kBadMemo || status == kBadIndex;
}

// Fields of these types hold the number of a block in the memo file, written by PutMemo, in place
// of the value itself.
bool IsMemoType(char type) {
    return type == 'M' || type == 'B';
}

// The length of a text bounded by a zero byte and, when given, by a count.
constexpr std::size_t kUnbounded = SIZE_MAX;

// With kUnbounded the text must end in a zero byte. With a count, no byte past it is looked at:
// "AB", a zero byte and "C" under a bound of 4 give 2, while four bytes without a zero give 4.
std::size_t TextLength(const char* text, std::size_t bound) {
    if (bound == kUnbounded) return std::strlen(text);
    const void* zero = std::memchr(text, 0, bound);
    return zero == nullptr ? bound
                           : static_cast<std::size_t>(static_cast<const char*>(zero) - text);
}

// Whether a field takes a value of text: those of numbers, logicals and memos do not.
bool TakesText(char type) {
    return !IsMemoType(type) && type != 'N' && type != 'F' && type != 'L';
}

// A text of at most `bound` bytes, up to a zero byte, into the field of
// `width` bytes at `at`, cut at its width and blanks after it. Fields of up
// to 32 bytes are blanked and copied in moves of fixed size. Inline: the
// record loop puts several texts a record.
[[gnu::always_inline]] inline void PutTextInto(std::size_t width, const char* text,
                                               std::size_t bound, char* at) {
    // The smaller of the two bounds goes in, so an unbounded text is searched no further than the
    // field's width and a long one is cut there.
    const std::size_t length = TextLength(text, std::min(bound, width));
    if (width > 32) {
        std::memcpy(at, text, length);
        std::memset(at + length, ' ', width - length);
        return;
    }
    // Blanks for the widest field of the short path. The whole width is blanked first and the text
    // laid over it, so "AB" in a field of 5 becomes "AB" and three blanks.
    static constexpr char kBlanks[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                         ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                         ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    CopyShort(at, kBlanks, width);
    CopyShort(at, text, length);
}

// A byte count given as decimal text: leading blanks and a sign allowed.
bool ParseCount(const char* text, std::size_t& count) {
    // A null text counts as not a number. Without this the scan below would read through the null
    // pointer.
    if (text == nullptr) return false;
    while (*text == ' ') ++text;
    if (*text == '+') ++text;
    // At least one digit must follow the blanks and the plus; a minus sign, an empty text or
    // blanks alone fail here, with `count` left as it was.
    if (*text < '0' || *text > '9') return false;
    // The limit is tested after every digit, so the 64-bit value cannot overflow however long the
    // text is: 2147483632 is still taken, 2147483633 is not. Reading ends at the first byte that
    // is no digit, and what follows it is not looked at.
    std::uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + static_cast<std::uint64_t>(*text - '0');
        if (value > 0x7FFFFFF0u) return false;
    }
    count = static_cast<std::size_t>(value);
    return true;
}

// The files of a new table set, made under temporary names beside their
// targets; the new files that were not moved into place go with the set.
class NewFileSet {
  public:
    NewFileSet() = default;
    // The destructor deletes files by name, so a copy going out of scope would take away files
    // that the other object still has to move.
    NewFileSet(const NewFileSet&) = delete;
    NewFileSet& operator=(const NewFileSet&) = delete;
    ~NewFileSet() {
        // Once the set is in place, or its journal is on the disk, the new files are no longer
        // this object's to delete: the journal's steps still need them as the source of their
        // moves.
        if (placed_) return;
        std::string reason;
        for (const std::string& target : targets_)
            File::Remove(SetReplacement::NewName(target), reason);
    }

    // The temporary name to make `target` under.
    std::string Add(const std::string& target) {
        // Noted before the caller makes the file, so that one whose making fails halfway is also
        // removed by the destructor.
        targets_.push_back(target);
        return SetReplacement::NewName(target);
    }

    // Moves each file to its target in one replacement, which also removes
    // the old files in `stale`.
    std::int32_t MoveIntoPlace(SetLock& lock, const std::vector<std::string>& stale) {
        // The moves are queued in the order of Add, with the removals after them, and nothing on
        // the disk changes before Carry runs.
        SetReplacement replacement(lock);
        for (const std::string& target : targets_)
            replacement.Move(SetReplacement::NewName(target), target);
        for (const std::string& target : stale) replacement.Remove(target);
        std::int32_t status = replacement.Carry();
        // Once the journal is written its new files belong to it.
        placed_ = status == kOk || replacement.Journalled();
        return status;
    }

  private:
    std::vector<std::string> targets_;
    bool placed_ = false;
};

}  // namespace

// Builds a whole set under temporary names while holding the writer lock, then swaps it in with
// one replacement. Each step runs only if `status` is still kOk, so the first failure falls
// through to the end, where `made` deletes what was built and the old set stays as it was.
std::int32_t Table::Create(const std::string& path, const std::vector<FieldInfo>& fields,
                           const std::vector<IndexFile::TagDefinition>& tags, bool withMemo) {
    std::string memoPath = SiblingPath(path, "dbt");
    std::string indexPath = SiblingPath(path, "mdx");
    // All three targets are asked about, even those this call would remove and not replace, before
    // the lock is taken or any file is made.
    for (const std::string& target : {path, memoPath, indexPath}) {
        if (File::ReadOnly(target))
            return Fail(kReadOnly, "cannot replace " + target + ": the file is read-only");
    }
    SetLock lock;
    lock.Attach(path);
    std::int32_t status = lock.LockWriter();
    // What an earlier process left is cleared first, because its new files bear the same temporary
    // names as those made below.
    if (status == kOk) status = SetReplacement::FinishLeftOver(lock);
    if (status != kOk) return status;
    // Declared after `lock` and so destroyed before it: the unplaced files are deleted while the
    // lock object still exists.
    NewFileSet made;
    if (withMemo) status = MemoFile::Create(made.Add(memoPath), BaseName(path));
    if (status == kOk && !tags.empty())
        status = IndexFile::Create(made.Add(indexPath), BaseName(path), tags);
    // The table is added last, so its move is also the last of the moves, after the memo and index
    // files that it refers to.
    if (status == kOk) status = TableFile::Create(made.Add(path), fields, withMemo, !tags.empty());
    std::vector<std::string> stale;
    // A memo or index file of the table being replaced must go when the new table has none, or it
    // would lie beside a table it does not belong to.
    if (!withMemo && File::Exists(memoPath)) stale.push_back(memoPath);
    if (tags.empty() && File::Exists(indexPath)) stale.push_back(indexPath);
    if (status == kOk) status = made.MoveIntoPlace(lock, stale);
    return status;
}

// Attaches the lock, waits out or finishes a replacement, then reads the files without the right
// to write. The writer lock is tried but not waited for, and it is given back before returning;
// TakeWriterLock takes it for good at the first write.
std::int32_t Table::Open(const std::string& path, const char* memoPath, const char* tagName) {
    lock_.Attach(path);
    // The text is compared, not the pointer: a memo path equal to the table's own path asks for
    // the "dbt" file beside the table. A null leaves memoPath_ alone; with that empty, OpenFiles
    // opens no memo file and memo calls are refused.
    if (memoPath != nullptr)
        memoPath_ = memoPath == path ? SiblingPath(path, "dbt") : std::string(memoPath);
    // Kept as a name and not as a number, since OpenFiles looks the tag up anew each time the
    // files are opened.
    if (tagName != nullptr) tagName_ = tagName;
    std::int32_t status = SetReplacement::EnterForOpening(lock_);
    // The end of the table tells damage only where no writer appends: with
    // the writer's lock held from before the count is read to the check.
    const bool alone = status == kOk && lock_.TryWriter();
    if (status == kOk) status = OpenFiles(false);
    // Beside a writer that appends, a node being written in place may be read
    // half old and half new: what looks like damage then is read again.
    for (int again = 0; !alone && IsDamage(status) && again < kRereads; ++again) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        status = OpenFiles(false);
    }
    if (status == kOk && alone) status = table_.CheckEnd();
    if (alone) lock_.UnlockWriter();
    // Where open files cannot be renamed over, openers keep replacements out
    // until they close.
    if (status != kOk || File::ReplacesOpenFiles()) lock_.UnlockOpening();
    return status;
}

// Opens or reopens the set from the paths kept in the object and rebuilds everything derived from
// the files. Pointers into the record buffer, the fields or the slots must be fetched again
// afterwards, as PutValues does.
std::int32_t Table::OpenFiles(bool forWriting) {
    const std::string path = lock_.TablePath();
    // This runs again for each reread and when the writer lock is taken. The lists are filled by
    // push_back, so without clearing them a second run would double their entries.
    keyFields_.clear();
    keyDigits_.clear();
    putSlots_.clear();
    hasIndex_ = false;
    activeTag_ = -1;
    std::int32_t status = table_.Open(path);
    if (status != kOk) return status;
    keyDigits_.assign(table_.Fields().size(), {});
    for (const FieldInfo& field : table_.Fields()) {
        PutSlot slot;
        slot.offset = static_cast<std::uint16_t>(field.offset);
        slot.width = static_cast<std::uint16_t>(field.width);
        slot.decimals = static_cast<std::uint8_t>(field.decimals);
        const bool number = field.type == 'N' || field.type == 'F';
        // The form of value that PutValues may write straight into this field. 'N' is given only
        // to shapes that ShortNumberShape takes, because FormatShortNumberOfShape does not check
        // them again: a number field with 8 decimals gets 0 and goes through PutForm. Memo fields
        // get 0 as well.
        slot.form = number && ShortNumberShape(field.width, field.decimals) ? 'N'
                    : field.type == 'L'                                     ? 'L'
                    : TakesText(field.type)                                 ? 'C'
                                                                            : 0;
        putSlots_.push_back(slot);
    }
    if (!memoPath_.empty()) {
        status = memo_.Open(memoPath_, table_.IsDbase3());
        if (status != kOk) return status;
    }
    if (!table_.HasProductionIndex()) return kOk;
    std::string indexPath = SiblingPath(path, "mdx");
    if (!File::Exists(indexPath)) {
        return Fail(kOpenFailed,
                    "table " + path + " has a production index but " + indexPath + " is missing");
    }
    // Loaded with the table's count, which is already known here because the table was opened
    // first.
    status = index_.Open(indexPath, forWriting && table_.Writable());
    if (status == kOk) status = index_.Load(table_.Count());
    if (status != kOk) return status;
    hasIndex_ = true;
    // With an index and no tag named, records are read by the first tag; without an index
    // activeTag_ stays -1 and they are read in file order.
    activeTag_ = 0;
    if (!tagName_.empty()) {
        activeTag_ = index_.FindTag(tagName_);
        if (activeTag_ < 0) return Fail(kNoTag, "index " + indexPath + " has no tag " + tagName_);
    }
    // Comes last because it needs both the slots, in which it marks the key fields, and the loaded
    // index.
    return CheckTags();
}

// Turns a table opened for reading into one that can be written. On each failure after the lock
// was asked for, the lock is given back; on success it stays held, so the count and the index ends
// read here remain this writer's own.
std::int32_t Table::TakeWriterLock() {
    if (!table_.Writable()) return Fail(kReadOnly, "table " + Path() + " is open for reading only");
    std::int32_t status = lock_.LockWriter();
    // Goes before the comparison below, since finishing a left-over replacement may itself put
    // other files at these paths, which the comparison must then notice.
    if (status == kOk) status = SetReplacement::FinishLeftOver(lock_);
    if (status != kOk) {
        lock_.UnlockWriter();
        return status;
    }
    // Another writer may have appended, or replaced the set, since it was opened.
    bool same = table_.StillAt(Path()) && (memoPath_.empty() || memo_.StillAt(memoPath_)) &&
                (!hasIndex_ || index_.StillAt(index_.Path()));
    if (!same) {
        lock_.UnlockWriter();
        return Fail(kOpenFailed, "table " + Path() + " was replaced since it was opened; " +
                                     "open it again to write to it");
    }
    status = OpenFiles(true);
    // The table recovers first, because the index is then recovered to the table's count.
    if (status == kOk) status = table_.Recover();
    if (status == kOk && memo_.IsOpen()) status = memo_.Recover();
    if (status == kOk && hasIndex_) status = index_.Recover(table_.Count());
    if (status != kOk) {
        lock_.UnlockWriter();
        return status;
    }
    written_ = true;
    return kOk;
}

// The table, the memo file and the index are flushed in that order, and the first failure ends the
// call with its reason. With nothing marked as written it costs nothing.
std::int32_t Table::Flush() {
    if (!written_) return kOk;
    written_ = false;
    std::string reason;
    if (!table_.Sync(reason) || (memo_.IsOpen() && !memo_.Sync(reason)) ||
        (hasIndex_ && !index_.Sync(reason))) {
        return Fail(kWriteFailed, "cannot flush table " + Path() + " to the disk: " + reason);
    }
    return kOk;
}

// The files are flushed while still open and closed before the lock is released, so that no other
// process gets the lock while this one has data to write. A failed flush cannot be reported from
// here; a caller that must know calls Flush first.
Table::~Table() {
    Flush();
    table_.Close();
    memo_.Close();
    index_.Close();
    lock_.Release();
}

// Ties each tag to the field whose name is its key expression. A tag is refused if its expression
// is anything but the name of an 'N' or 'F' field, or if it does not hold one entry for each
// record.
std::int32_t Table::CheckTags() {
    const std::vector<FieldInfo>& fields = table_.Fields();
    for (std::size_t tag = 0; tag < index_.TagCount(); ++tag) {
        const std::string& expression = index_.Expression(tag);
        std::size_t field = 0;
        while (field < fields.size() && !SameName(fields[field].name, expression)) ++field;
        std::string which = "tag " + index_.TagName(tag) + " of " + index_.Path();
        if (field == fields.size() || (fields[field].type != 'N' && fields[field].type != 'F')) {
            return Fail(kBadIndex, which + " keys on " + expression +
                                       ", which is not a numeric field of the table");
        }
        // Beside a writer this may also be a passing state, since Append adds index entries before
        // it raises the count. The status is one that IsDamage knows, so Open reads the files
        // again.
        if (index_.Entries(tag) != table_.Count()) {
            return Fail(kBadIndex, which + " holds " + std::to_string(index_.Entries(tag)) +
                                       " entries for " + std::to_string(table_.Count()) +
                                       " records");
        }
        // One entry per tag in tag order, so keyFields_[tag] is the field of that tag; Append and
        // ReadThroughTag rely on it. Two tags on one field enter it twice.
        keyFields_.push_back(field);
        putSlots_[field].keyed = true;
    }
    return kOk;
}

// Closes the files before removing them, as Windows may refuse to delete a file that is open. The
// memo file removed is the one the table was opened with, or the "dbt" file beside it if none was
// given.
std::int32_t Table::Drop() {
    std::int32_t status = lock_.LockWriter();
    if (status != kOk) return status;
    table_.Close();
    memo_.Close();
    index_.Close();
    // Keeps the destructor's Flush from syncing files that are closed by then.
    written_ = false;
    dropped_ = true;
    std::string reason;
    std::string memoPath = memoPath_.empty() ? SiblingPath(Path(), "dbt") : memoPath_;
    for (const std::string& file : {Path(), memoPath, SiblingPath(Path(), "mdx")}) {
        if (!File::Remove(file, reason)) {
            return Fail(kDeleteFailed, "cannot delete " + file + ": " + reason);
        }
    }
    lock_.Release();
    return kOk;
}

std::int32_t Table::RejectForm(const FieldInfo& field, std::int32_t form) const {
    char text[96];
    std::snprintf(text, sizeof text, "a value of form %c cannot go into field %s of type %c",
                  static_cast<char>(form), field.name.c_str(), field.type);
    return Fail(kBadValue, std::string(text) + " in table " + Path());
}

// Checks the field number and the value before BeginWriting, so a bad argument does not cost a
// wait for the writer lock. A null result means that `status` holds the failure.
const FieldInfo* Table::FieldToPut(std::int32_t number, const void* value, std::int32_t& status) {
    const std::vector<FieldInfo>& fields = Fields();
    if (number < 0 || static_cast<std::size_t>(number) >= fields.size()) {
        status = Fail(kBadArgument, "table " + Path() + " has no field " + std::to_string(number) +
                                        " (it has " + std::to_string(fields.size()) + ")");
        return nullptr;
    }
    if (value == nullptr) {
        status = Fail(kBadArgument, "no value was given for a field of " + Path());
        return nullptr;
    }
    status = BeginWriting();
    // The address is taken after BeginWriting, which may have opened the files again.
    return status == kOk ? &fields[static_cast<std::size_t>(number)] : nullptr;
}

// Puts one value. `text` is read only for form 'B', where it gives the byte count; texts of the
// other forms end at their zero byte.
std::int32_t Table::Put(std::int32_t form, std::int32_t number, const void* value,
                        const char* text) {
    std::int32_t status = kOk;
    const FieldInfo* field = FieldToPut(number, value, status);
    if (field == nullptr) return status;
    std::size_t length = kUnbounded;
    // The count is parsed only for a memo field, so that form 'B' on another field is reported by
    // PutForm as a wrong form and not as a bad count.
    if (form == 'B' && IsMemoType(field->type) && !ParseCount(text, length)) {
        return Fail(kBadArgument, "the byte count of a binary memo for field " + field->name +
                                      " of " + Path() + " is not a number");
    }
    return PutForm(*field, form, value, length);
}

// Puts many values in the order given and stops at the first failure; the values before it stay in
// the record buffer. If the writer lock is not yet held, the first value takes the slow way, which
// gets the lock, and the rest can go straight into the buffer.
std::int32_t Table::PutValues(std::span<const StoreFieldValue> values) {
    // Kept in locals, which the stores into the record cannot alias: the
    // loop reads them once, not after every value.
    std::uint8_t* record = table_.Buffer();
    const PutSlot* slots = putSlots_.data();
    std::size_t slotCount = putSlots_.size();
    // The lock once held, FieldToPut takes it no more.
    bool writing = lock_.HoldsWriter();
    for (const StoreFieldValue& value : values) {
        // Numbers and texts into fields of their kind at once, once the
        // writer lock is held; every other value, and every failure, the
        // way Put takes them. A negative field number is beyond every slot.
        const auto number = static_cast<std::size_t>(static_cast<std::uint32_t>(value.Field));
        // The cast turns field -1 into 4294967295, which fails the slot test. Since the value's
        // form must equal the slot's, a number for a logical field, say, is left to PutForm.
        if (writing && number < slotCount && value.Length >= 0 && value.Value != nullptr &&
            value.Form == slots[number].form) {
            const PutSlot& slot = slots[number];
            char* at = reinterpret_cast<char*>(record + slot.offset);
            if (value.Form == 'N') {
                double numberValue;
                // Copied bytewise, as the caller's pointer need not be aligned for a double.
                std::memcpy(&numberValue, value.Value, sizeof numberValue);
                std::uint64_t digits = 0;
                // When this declines, the field is untouched and the value falls through to
                // PutForm, where FormatNumber writes it or the failure is reported.
                if (FormatShortNumberOfShape(numberValue, slot.width, slot.decimals, at, digits)) {
                    if (slot.keyed)
                        NoteKeyDigits(number, slot.width, slot.decimals, digits, numberValue < 0);
                    continue;
                }
            } else if (value.Form == 'L') {
                *at = *static_cast<const std::uint8_t*>(value.Value) ? 'T' : 'F';
                continue;
            } else if (value.Form == 'C') {
                PutTextInto(slot.width, static_cast<const char*>(value.Value),
                            static_cast<std::size_t>(value.Length), at);
                continue;
            }
        }
        if (value.Length < 0) {
            return Fail(kBadArgument, "a value for field " + std::to_string(value.Field) + " of " +
                                          Path() + " has a negative length");
        }
        // The checks of FieldToPut, in its order; the writer lock once.
        if (number >= slotCount || value.Value == nullptr || !writing) {
            std::int32_t status = kOk;
            if (FieldToPut(value.Field, value.Value, status) == nullptr) return status;
            writing = true;
            // Taking the lock opens the files again, the record and the slots with them.
            record = table_.Buffer();
            slots = putSlots_.data();
            slotCount = putSlots_.size();
        }
        std::int32_t status = PutForm(Fields()[number], value.Form, value.Value,
                                      static_cast<std::size_t>(value.Length));
        if (status != kOk) return status;
    }
    return kOk;
}

// Sends a value to the writer for its form. `field` must be the element of Fields() itself and not
// a copy, because its number is worked out from its address.
std::int32_t Table::PutForm(const FieldInfo& field, std::int32_t form, const void* value,
                            std::size_t length) {
    // Digits noted for an earlier value would give Append a wrong key, so they go before the field
    // is written. PutNumber may note new ones; after the other ways Append reads the key from the
    // field's text.
    ForgetKeyDigits(static_cast<std::size_t>(&field - Fields().data()));
    switch (form) {
        case 'N': {
            double numberValue;
            std::memcpy(&numberValue, value, sizeof numberValue);
            return PutNumber(field, numberValue);
        }
        case 'E':
            return PutNumberText(field, static_cast<const char*>(value));
        case 'L': {
            if (field.type != 'L') return RejectForm(field, form);
            table_.Buffer()[field.offset] = *static_cast<const std::uint8_t*>(value) ? 'T' : 'F';
            return kOk;
        }
        case 'C':
            return PutText(field, static_cast<const char*>(value), length);
        case 'M': {
            if (!IsMemoType(field.type)) return RejectForm(field, form);
            // An 'M' memo ends at its first zero byte, or at its length if none comes before; a
            // 'B' memo below keeps all its bytes, zeros included.
            return PutMemo(field, static_cast<const std::uint8_t*>(value),
                           TextLength(static_cast<const char*>(value), length));
        }
        case 'B':
            if (!IsMemoType(field.type)) return RejectForm(field, form);
            return PutMemo(field, static_cast<const std::uint8_t*>(value), length);
        default:
            return Fail(kBadArgument, "value form " + std::to_string(form) + " for field " +
                                          field.name + " of " + Path() + " is unknown");
    }
}

// A logical field also takes a number, as 'T' for anything but zero. For number fields the short
// way is tried first, and FormatNumber is asked when that declines.
std::int32_t Table::PutNumber(const FieldInfo& field, double value) {
    std::uint8_t* at = table_.Buffer() + field.offset;
    if (field.type == 'L') {
        *at = value != 0 ? 'T' : 'F';
        return kOk;
    }
    if (field.type != 'N' && field.type != 'F') return RejectForm(field, 'N');
    std::uint64_t digits = 0;
    char* place = reinterpret_cast<char*>(at);
    if (FormatShortNumber(value, field.width, field.decimals, place, digits)) {
        const auto number = static_cast<std::size_t>(&field - Fields().data());
        // For a key field the digits are kept as one integer, 12.50 with two decimals as 1250, so
        // that Append need not parse the text again.
        if (putSlots_[number].keyed)
            NoteKeyDigits(number, field.width, field.decimals, digits, value < 0);
        return kOk;
    }
    if (!FormatNumber(value, field.width, field.decimals, place)) {
        char text[160];
        // Seventeen significant digits tell any two doubles apart, so the message shows the exact
        // value that was refused.
        std::snprintf(text, sizeof text, "the number %.17g does not fit field %s (%c %d.%d)", value,
                      field.name.c_str(), field.type, field.width, field.decimals);
        return Fail(kBadValue, std::string(text) + " of " + Path());
    }
    return kOk;
}

std::int32_t Table::PutNumberText(const FieldInfo& field, const char* text) {
    if (field.type != 'N' && field.type != 'F') return RejectForm(field, 'E');
    std::string_view number(text);
    if (!FormatNumberText(number, field.width, field.decimals,
                          reinterpret_cast<char*>(table_.Buffer() + field.offset))) {
        return Fail(kBadValue, "the number " + std::string(number) + " does not fit field " +
                                   field.name + " (" + field.type + " " +
                                   std::to_string(field.width) + "." +
                                   std::to_string(field.decimals) + ") of " + Path());
    }
    return kOk;
}

std::int32_t Table::PutText(const FieldInfo& field, const char* text, std::size_t bound) {
    if (!TakesText(field.type)) return RejectForm(field, 'C');
    PutTextInto(static_cast<std::size_t>(field.width), text, bound,
                reinterpret_cast<char*>(table_.Buffer() + field.offset));
    return kOk;
}

// Writes the data to the memo file at once, ahead of the record, and puts the number of its block
// into the field. Empty data uses no block and leaves the field blank.
std::int32_t Table::PutMemo(const FieldInfo& field, const std::uint8_t* data, std::size_t size) {
    std::uint8_t* at = table_.Buffer() + field.offset;
    std::size_t width = static_cast<std::size_t>(field.width);
    if (size == 0) {
        std::memset(at, ' ', width);
        return kOk;
    }
    if (!memo_.IsOpen()) {
        return Fail(kBadArgument, "table " + Path() + " was opened without its memo file");
    }
    std::uint32_t block = 0;
    std::int32_t status = memo_.Write(data, size, block);
    if (status != kOk) return status;
    char digits[16];
    // Ten digits hold the largest 32-bit block number. Block 57 becomes "0000000057"; if the field
    // is narrower than ten, the zeros are dropped below and a field of 4 gets two blanks and "57".
    int length = std::snprintf(digits, sizeof digits, "%010u", static_cast<unsigned>(block));
    if (static_cast<std::size_t>(length) > width) {
        length = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(block));
        if (static_cast<std::size_t>(length) > width) {
            return Fail(kBadValue, "memo block " + std::to_string(block) + " does not fit field " +
                                       field.name + " of " + Path());
        }
    }
    std::memset(at, ' ', width);
    std::memcpy(at + width - static_cast<std::size_t>(length), digits,
                static_cast<std::size_t>(length));
    return kOk;
}

// Brings the index back to the table's unchanged count after entries for the failed record may
// have gone in, then reports the first failure again. If that does not work, broken_ makes Append
// refuse further records.
std::int32_t Table::AfterFailedAppend(std::int32_t code) {
    // Taken before the index is touched, since a failure there may leave a message of its own.
    std::string message = MessageOf(code);
    std::uint32_t count = table_.Count();
    if (hasIndex_ && (index_.Writable() ? index_.Recover(count) : index_.Load(count)) != kOk)
        broken_ = true;
    return Fail(static_cast<ErrorCode>(code), message);
}

// Writes the record past the counted ones, then one entry per tag, and raises the count last:
// until then the new record is not part of the table. A failure leaves the buffer and the noted
// digits in place; success clears them for the next record.
std::int32_t Table::Append(std::uint32_t& number) {
    std::int32_t status = BeginWriting();
    if (status != kOk) return status;
    if (broken_) {
        return Fail(kWriteFailed, "table " + Path() + " took no records since a failed append " +
                                      "left its index unreadable; reopen it");
    }
    std::uint32_t next = table_.Count() + 1;
    // A count of 0x7FFFFFFE still allows one more record; after that the table is full. The sum
    // cannot wrap, as the count is stopped far below the 32-bit limit.
    if (next > 0x7FFFFFFF) return Fail(kWriteFailed, "table " + Path() + " is full");
    status = table_.WriteRecord(next);
    // No index entry exists yet for this record, so there is nothing to bring back.
    if (status != kOk) return status;
    const std::uint8_t* record = table_.Buffer();
    for (std::size_t tag = 0; hasIndex_ && tag < keyFields_.size(); ++tag) {
        const FieldInfo& key = Fields()[keyFields_[tag]];
        const KeyDigits& inHand = keyDigits_[keyFields_[tag]];
        std::uint8_t bcd[kBcdKeyLength];
        double value = 0;
        // Digits noted when the number was put spare parsing; otherwise the key is made from the
        // field's text in the buffer, which also serves fields that were left blank.
        if (inHand.known)
            EncodeDigitsKey(inHand.digits, key.decimals, inHand.negative, bcd, value);
        else
            EncodeFieldKey(FieldText(record, key), key.decimals, bcd, value);
        status = index_.Insert(tag, bcd, value, next);
        if (status != kOk) return AfterFailedAppend(status);
    }
    status = table_.CommitCount(next);
    if (status != kOk) return AfterFailedAppend(status);
    index_.SetLimit(next);
    table_.ClearBuffer();
    for (std::size_t field : keyFields_) ForgetKeyDigits(field);
    number = next;
    return kOk;
}

// A position past the end is no failure: the status is kOk and `found` is false. Callers need
// both, since a failed read also leaves `found` false.
std::int32_t Table::Read(std::uint32_t position, bool& found, const std::uint8_t*& record) {
    found = false;
    // A tag that lists records 1, 2, ... in key order is the file's own
    // order: no walk through its leaves is needed, and no key can differ.
    if (activeTag_ >= 0 && !index_.InRecordOrder(static_cast<std::size_t>(activeTag_)))
        return ReadThroughTag(static_cast<std::size_t>(activeTag_), position, found, record);
    const std::uint32_t count =
        activeTag_ >= 0 ? index_.Entries(static_cast<std::size_t>(activeTag_)) : table_.Count();
    if (position > count) return kOk;
    std::int32_t status = table_.ReadRecord(position, record);
    found = status == kOk;
    return status;
}

// Finds the record number at `position` in key order, reads that record, then checks its key field
// against the index entry, so that an index that has parted from its table is not followed
// silently.
std::int32_t Table::ReadThroughTag(std::size_t tag, std::uint32_t position, bool& found,
                                   const std::uint8_t*& record) {
    if (position > index_.Entries(tag)) return kOk;
    std::uint32_t number = 0;
    std::int32_t status = index_.RecordAt(tag, position, number);
    if (status == kOk) status = table_.ReadRecord(number, record);
    if (status == kOk) {
        const FieldInfo& key = Fields()[keyFields_[tag]];
        status = index_.CheckKey(tag, position, FieldText(record, key));
    }
    // `record` may already have been set when the key check fails, so it counts only if `found` is
    // true.
    found = status == kOk;
    return status;
}

// `block` is the number that PutMemo wrote into the memo field; without an open memo file the call
// is refused before anything is read.
std::int32_t Table::FetchMemo(std::uint32_t block, std::vector<std::uint8_t>& data) {
    if (!memo_.IsOpen()) {
        return Fail(kBadArgument, "table " + Path() + " was opened without its memo file");
    }
    return memo_.Read(block, data);
}

}  // namespace vodstor
