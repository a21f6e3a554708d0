// One open table: its .dbf, its .dbt when it has one, and its .mdx with the
// tag that orders reads. Opening changes nothing; the first value put takes
// the set's writer lock. Values are put into the record being built, and
// appended so that a table left by a dead process holds every appended record.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "store/index_file.h"
#include "store/memo_file.h"
#include "store/record_image.h"
#include "store/set_lock.h"
#include "store/short_number.h"
#include "store/table_file.h"
#include "vodstor.h"

namespace vodstor {

class Table {
  public:
    Table() = default;
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Replaces a set of the same name as one step, under the set's writer lock.
    static std::int32_t Create(const std::string& path, const std::vector<FieldInfo>& fields,
                               const std::vector<IndexFile::TagDefinition>& tags, bool withMemo);

    // memoPath may be null; tagName null picks the first tag.
    std::int32_t Open(const std::string& path, const char* memoPath, const char* tagName);
    // Closes the files and deletes them; the table answers nothing afterwards.
    std::int32_t Drop();
    // What was written reaches the disk; closing the table does it too.
    std::int32_t Flush();
    bool Dropped() const { return dropped_; }
    const std::string& Path() const { return table_.Path(); }

    const std::vector<FieldInfo>& Fields() const { return table_.Fields(); }
    std::uint32_t Count() const { return table_.Count(); }

    // Puts one value of a form ('N', 'E', 'L', 'C', 'M', 'B') into field
    // `field`; `text` holds a 'B' value's byte count as decimal text.
    std::int32_t Put(std::int32_t form, std::int32_t field, const void* value, const char* text);
    // Puts a record's values, each as Put does but with the length of a 'C'
    // or 'M' text (a bound: the text ends at a zero byte before it) or a 'B'
    // value's byte count given as a number; the writer lock is taken once.
    std::int32_t PutValues(std::span<const StoreFieldValue> values);
    std::int32_t Append(std::uint32_t& number);
    // The record at `position` in tag order, or `found` false past the end.
    std::int32_t Read(std::uint32_t position, bool& found, const std::uint8_t*& record);
    std::int32_t FetchMemo(std::uint32_t block, std::vector<std::uint8_t>& data);
    RecordImageWriter& ImageWriter() { return imageWriter_; }

  private:
    std::int32_t OpenFiles(bool forWriting);
    // Takes the writer lock and makes the table whole for appending: the
    // files opened again, what a dead writer left after the counted records cut.
    std::int32_t BeginWriting() { return lock_.HoldsWriter() ? 0 : TakeWriterLock(); }
    std::int32_t TakeWriterLock();
    std::int32_t CheckTags();
    // The field `number` names, once the checks common to every put hold;
    // null with the failure in `status` otherwise.
    const FieldInfo* FieldToPut(std::int32_t number, const void* value, std::int32_t& status);
    std::int32_t PutForm(const FieldInfo& field, std::int32_t form, const void* value,
                         std::size_t length);
    std::int32_t PutNumber(const FieldInfo& field, double value);
    // A number as decimal text, for numbers beyond a double's range.
    std::int32_t PutNumberText(const FieldInfo& field, const char* text);
    std::int32_t PutText(const FieldInfo& field, const char* text, std::size_t length);
    std::int32_t PutMemo(const FieldInfo& field, const std::uint8_t* data, std::size_t size);
    std::int32_t AfterFailedAppend(std::int32_t code);
    std::int32_t RejectForm(const FieldInfo& field, std::int32_t form) const;
    // Read by a tag whose order is not the file's: the record its leaves
    // list at `position`, whose key must be the one listed.
    std::int32_t ReadThroughTag(std::size_t tag, std::uint32_t position, bool& found,
                                const std::uint8_t*& record);

    SetLock lock_;
    TableFile table_;
    MemoFile memo_;
    IndexFile index_;
    RecordImageWriter imageWriter_;
    std::string memoPath_;
    std::string tagName_;
    bool hasIndex_ = false;
    bool written_ = false;
    int activeTag_ = -1;                  // -1: physical order
    std::vector<std::size_t> keyFields_;  // the key field of each tag
    // What a key field of the record being built holds, by field: the
    // digits of a number put into it, known where the key made of them is
    // the one its text gives, so that the append need not read the text.
    struct KeyDigits {
        bool known = false;
        bool negative = false;
        std::uint64_t digits = 0;
    };
    std::vector<KeyDigits> keyDigits_;
    // What the record loop reads of each field, by field number, packed
    // apart from the field list: the form of value it puts at once, and where.
    struct PutSlot {
        std::uint16_t offset = 0;  // records are at most 65535 bytes long
        std::uint16_t width = 0;
        std::uint8_t decimals = 0;
        // 'N' where FormatShortNumberOfShape takes the field's numbers, 'L'
        // for logicals, 'C' for texts; 0 where every value goes through PutForm.
        char form = 0;
        bool keyed = false;  // some tag's key field
    };
    std::vector<PutSlot> putSlots_;
    // After FormatShortNumber put `digits` into keyed field number `slot`.
    void NoteKeyDigits(std::size_t slot, int width, int decimals, std::uint64_t digits,
                       bool negative) {
        keyDigits_[slot] = {DigitsGiveFieldKey(digits, width, decimals), negative, digits};
    }
    void ForgetKeyDigits(std::size_t field) {
        if (field < keyDigits_.size()) keyDigits_[field].known = false;
    }
    bool broken_ = false;
    bool dropped_ = false;
};

}  // namespace vodstor
