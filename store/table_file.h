// The .dbf file: its header and field list, the record being built, and
// records read and appended by number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/errors.h"
#include "store/file.h"

namespace vodstor {

struct FieldInfo {
    std::string name;
    char type = 'C';
    int width = 0;
    int decimals = 0;
    std::size_t offset = 0;  // from the start of the record, after the deletion flag
    bool tagged = false;
};

// The text of `field` in the bytes of a record.
inline std::string_view FieldText(const std::uint8_t* record, const FieldInfo& field) {
    return {reinterpret_cast<const char*>(record) + field.offset,
            static_cast<std::size_t>(field.width)};
}

class TableFile {
  public:
    // Writes a new table file with the given fields and no records.
    static std::int32_t Create(const std::string& path, const std::vector<FieldInfo>& fields,
                               bool withMemo, bool withIndex);

    // Opens and checks a table, changing nothing; writes are possible
    // later unless the file cannot be written.
    std::int32_t Open(const std::string& path);
    // Damage when the file holds more than its counted records, the one
    // record of an append that never completed and reserved zeros. Only
    // meaningful while no writer appends.
    std::int32_t CheckEnd();
    // Under the writer lock: CheckEnd, then cuts what follows the counted
    // records and ends them with the end mark.
    std::int32_t Recover();
    bool StillAt(const std::string& path) { return file_.StillAt(path); }
    bool Sync(std::string& reason) { return file_.Sync(reason); }
    void Close() { file_.Close(); }

    const std::string& Path() const { return path_; }
    const std::vector<FieldInfo>& Fields() const { return fields_; }
    std::uint32_t Count() const { return count_; }
    bool Writable() const { return writable_; }
    bool IsDbase3() const { return (version_ & 0x07) == 3 && (version_ & 0x08) == 0; }
    bool HasProductionIndex() const { return productionIndex_; }
    std::size_t RecordLength() const { return recordLength_; }

    // The record being built: a blank record of RecordLength() bytes.
    std::uint8_t* Buffer() { return buffer_.data(); }
    void ClearBuffer();

    // Writes the buffer as record `number` (1 = first) followed by the end mark.
    std::int32_t WriteRecord(std::uint32_t number);
    // Records `count` in the header: the step that makes appended records count.
    std::int32_t CommitCount(std::uint32_t count);
    // The bytes of record `number`, valid until the next call.
    std::int32_t ReadRecord(std::uint32_t number, const std::uint8_t*& record) {
        // Read in order, the record is mostly in the window read last, which
        // holds counted records only.
        const std::uint32_t inWindow = number - windowFirst_;
        if (inWindow < windowCount_) {
            record = window_.data() + static_cast<std::size_t>(inWindow) * recordLength_;
            return kOk;
        }
        return ReadWindow(number, record);
    }

  private:
    // Reads the window of records that starts at `number`.
    std::int32_t ReadWindow(std::uint32_t number, const std::uint8_t*& record);
    std::int32_t ParseHeader(const std::uint8_t* header, std::size_t size, std::uint64_t fileSize);
    std::uint64_t RecordsEnd() const {
        return headerLength_ + static_cast<std::uint64_t>(count_) * recordLength_;
    }

    File file_;
    std::string path_;
    std::vector<FieldInfo> fields_;
    // The record, then the end mark that follows it when written.
    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t> window_;  // cached run of records for reads
    std::uint32_t windowFirst_ = 0;
    std::uint32_t windowCount_ = 0;
    std::uint8_t version_ = 0;
    std::uint8_t date_[3] = {};
    bool dated_ = false;  // the header holds date_
    bool productionIndex_ = false;
    bool writable_ = false;
    std::uint32_t count_ = 0;
    std::size_t headerLength_ = 0;
    std::size_t recordLength_ = 0;
};

}  // namespace vodstor
