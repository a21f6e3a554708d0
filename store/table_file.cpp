// The .dbf file: a 32-byte header, 32-byte field descriptors ended by 0x0D,
// fixed-length records that start with a blank (0x2A when deleted), 0x1A at
// the end. Appends write the record first and the header count after it.
#include "store/table_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "store/bytes.h"
#include "store/dbf_layout.h"
#include "store/errors.h"

namespace vodstor {
namespace {

using dbf::kDescriptorSize;
using dbf::kFieldEnd;
using dbf::kFileEnd;
using dbf::kHeaderSize;
// ReadWindow divides this by the record length to size a cached run: 100-byte records give 131072
// / 100 = 1310 records for one read of the file.
constexpr std::size_t kWindowBytes = 128 * 1024;

// Fills three bytes with local year, month and day. tm_year counts from 1900, so 2024 is stored as
// 124, and tm_mon counts from 0, hence the 1 added to the month.
void Today(std::uint8_t* date) {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &now);
#else
    localtime_r(&now, &parts);
#endif
    date[0] = static_cast<std::uint8_t>(parts.tm_year % 256);
    date[1] = static_cast<std::uint8_t>(parts.tm_mon + 1);
    date[2] = static_cast<std::uint8_t>(parts.tm_mday);
}

}  // namespace

std::int32_t TableFile::Create(const std::string& path, const std::vector<FieldInfo>& fields,
                               bool withMemo, bool withIndex) {
    // The last byte is for the mark that ends the field list: three fields take 32 + 3 * 32 + 1 =
    // 129 bytes.
    std::size_t headerLength = kHeaderSize + kDescriptorSize * fields.size() + 1;
    // Starts at 1 for the deletion flag that precedes the first field; ParseHeader starts its
    // offsets at 1 for the same reason.
    std::size_t recordLength = 1;
    for (const FieldInfo& field : fields) recordLength += static_cast<std::size_t>(field.width);
    // Both lengths go into 16-bit header fields below, so a larger value would be cut down when
    // stored and the table could not be read back.
    if (headerLength > 0xFFFF || recordLength > 0xFFFF) {
        return Fail(kBadDefinition, "cannot create " + path + ": the record or its header is " +
                                        "longer than 65535 bytes");
    }
    // One byte more than the header, for the end mark of a file without records. The zero fill
    // also supplies the record count of 0 and the padding after each field name.
    std::vector<std::uint8_t> bytes(headerLength + 1, 0);
    bytes[dbf::kVersionAt] = withMemo ? dbf::kVersionWithMemo : dbf::kVersionPlain;
    Today(&bytes[dbf::kDateAt]);
    Put16(bytes.data(), dbf::kHeaderLengthAt, static_cast<std::uint32_t>(headerLength));
    Put16(bytes.data(), dbf::kRecordLengthAt, static_cast<std::uint32_t>(recordLength));
    bytes[dbf::kProductionIndexAt] = withIndex ? 1 : 0;
    std::size_t at = kHeaderSize;
    for (const FieldInfo& field : fields) {
        std::uint8_t* d = &bytes[at];
        // At most kFieldNameSize - 1 bytes are copied, so a zero from the fill still ends the
        // name; ParseHeader stops reading a name there.
        std::memcpy(d + dbf::kFieldNameAt, field.name.data(),
                    std::min<std::size_t>(field.name.size(), dbf::kFieldNameSize - 1));
        d[dbf::kFieldTypeAt] = static_cast<std::uint8_t>(field.type);
        d[dbf::kFieldWidthAt] = static_cast<std::uint8_t>(field.width);
        d[dbf::kFieldDecimalsAt] = static_cast<std::uint8_t>(field.decimals);
        d[dbf::kFieldTaggedAt] = field.tagged ? 1 : 0;
        at += kDescriptorSize;
    }
    bytes[at] = kFieldEnd;
    bytes[at + 1] = kFileEnd;
    File file;
    std::string reason;
    if (!file.Open(path, File::Mode::kCreate, reason)) {
        return Fail(kCreateFailed, "cannot create table " + path + ": " + reason);
    }
    if (!file.WriteAt(0, bytes.data(), bytes.size(), reason)) {
        return Fail(kWriteFailed, "cannot write table " + path + ": " + reason);
    }
    return kOk;
}

std::int32_t TableFile::Open(const std::string& path) {
    path_ = path;
    std::string reason;
    writable_ = file_.Open(path, File::Mode::kReadWrite, reason);
    // A file that refuses writing is still opened for reading, and writable_ keeps which of the
    // two happened.
    if (!writable_ && !file_.Open(path, File::Mode::kRead, reason)) {
        return Fail(kOpenFailed, "cannot open table " + path + ": " + reason);
    }
    std::uint64_t size = 0;
    if (!file_.Size(size, reason))
        return Fail(kReadFailed, "cannot read table " + path + ": " + reason);
    if (size < kHeaderSize) {
        return Fail(kBadTable, "table " + path + " is too short for a header (" +
                                   std::to_string(size) + " bytes)");
    }
    // This first read serves just to learn the header's length. The count and the fields come from
    // the second read, which fetches the whole header at once.
    std::uint8_t head[kHeaderSize];
    std::size_t got = 0;
    if (!file_.ReadAt(0, head, kHeaderSize, got, reason)) {
        return Fail(kReadFailed, "cannot read table " + path + ": " + reason);
    }
    std::size_t headerLength = Get16(head, dbf::kHeaderLengthAt);
    // The least header holds one field: 32 + 32 + 1 = 65 bytes. The upper bound keeps a damaged
    // length from asking for more than the file has.
    if (headerLength < kHeaderSize + kDescriptorSize + 1 || headerLength > size) {
        return Fail(kBadTable, "table " + path + " states a header length of " +
                                   std::to_string(headerLength) + " bytes in a file of " +
                                   std::to_string(size));
    }
    std::vector<std::uint8_t> header(headerLength);
    if (!file_.ReadAt(0, header.data(), headerLength, got, reason) || got != headerLength) {
        return Fail(kReadFailed, "cannot read the header of table " + path);
    }
    // Measured again after the count was read: a writer beside this reader
    // writes its records before it counts them.
    if (!file_.Size(size, reason))
        return Fail(kReadFailed, "cannot read table " + path + ": " + reason);
    std::int32_t status = ParseHeader(header.data(), headerLength, size);
    if (status != kOk) return status;
    // The date is taken once at opening and stays in memory; with dated_ false, the first
    // CommitCount writes it.
    Today(date_);
    dated_ = false;
    // The extra byte holds the end mark, so WriteRecord puts the record and the mark after it in a
    // single write.
    buffer_.assign(recordLength_ + 1, ' ');
    buffer_[recordLength_] = kFileEnd;
    // An object opened again may still hold records of the earlier file; a count of 0 makes the
    // next ReadRecord go to the disk.
    windowCount_ = 0;
    return kOk;
}

std::int32_t TableFile::CheckEnd() {
    std::uint64_t end = 0;
    std::string reason;
    const std::uint64_t records = RecordsEnd();
    // Beyond the end mark or a half-written record only reserved zeros may follow.
    if (!file_.EndOfData(records + recordLength_ + 1, end, reason))
        return Fail(kReadFailed, "cannot read table " + path_ + ": " + reason);
    if (end > records + recordLength_ + 1) {
        // Whole records between the header and the end of the data. With a 129-byte header,
        // 20-byte records and a count of 3, data may reach 129 + 60 + 21 = 210; an end at 230 is
        // refused and reported as 101 / 20 = 5 records.
        std::uint64_t held = (end - headerLength_) / recordLength_;
        return Fail(kBadTable, "table " + path_ + " counts " + std::to_string(count_) +
                                   " records but holds " + std::to_string(held));
    }
    return kOk;
}

std::int32_t TableFile::Recover() {
    // Must come before the cut: a file holding more than one uncounted record is reported as
    // damaged and left as it is, instead of losing those records.
    std::int32_t status = CheckEnd();
    if (status != kOk) return status;
    std::uint64_t size = 0;
    std::uint8_t last = 0;
    std::size_t got = 0;
    std::string reason;
    const std::uint64_t records = RecordsEnd();
    if (!file_.Size(size, reason))
        return Fail(kReadFailed, "cannot read table " + path_ + ": " + reason);
    if (size <= records) return kOk;  // a foreign file may end without its end mark
    // Exactly one byte after the records, and that byte the end mark, is the finished state and
    // needs no write. One byte of another value goes on to the cut.
    if (size == records + 1 && file_.ReadAt(records, &last, 1, got, reason) && got == 1 &&
        last == kFileEnd) {
        return kOk;
    }
    // Reserved space, or a record whose append never completed: neither counts.
    bool cut = false;
    // The end mark is written when CutTo reports through `cut` that it shortened the file, since
    // the cut at `records` takes any old mark with it.
    if (!file_.CutTo(records, cut, reason) ||
        (cut && !file_.WriteWhole(records, &kFileEnd, 1, reason))) {
        return Fail(kWriteFailed,
                    "cannot cut the reserved space of table " + path_ + ": " + reason);
    }
    return kOk;
}

// Walks the descriptors, adding up widths to place each field, then checks the sum against the
// stated record length and the count against the file's size. `size` is the header's length,
// `fileSize` the whole file's. Members are set along the way, so after a failure they may describe
// a table in part.
std::int32_t TableFile::ParseHeader(const std::uint8_t* header, std::size_t size,
                                    std::uint64_t fileSize) {
    version_ = header[dbf::kVersionAt];
    int level = version_ & dbf::kLevelMask;
    if (level != 3 && level != 4) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", version_);
        return Fail(kBadTable, "table " + path_ + " has the unknown version byte " + text);
    }
    productionIndex_ = header[dbf::kProductionIndexAt] == 1;
    headerLength_ = size;
    recordLength_ = Get16(header, dbf::kRecordLengthAt);
    fields_.clear();
    std::size_t offset = 1;
    std::size_t at = kHeaderSize;
    bool ended = false;
    while (at < size) {
        // Tested before the room for a descriptor, because the mark may be the header's last byte,
        // where a whole descriptor no longer fits.
        if (header[at] == kFieldEnd) {
            ended = true;
            break;
        }
        // A descriptor cut short leaves `ended` false, so the table is refused below for lacking
        // its end mark.
        if (at + kDescriptorSize > size) break;
        const std::uint8_t* d = header + at;
        FieldInfo field;
        std::size_t nameLength = 0;
        const std::uint8_t* name = d + dbf::kFieldNameAt;
        while (nameLength < dbf::kFieldNameSize && name[nameLength] != 0) ++nameLength;
        field.name.assign(reinterpret_cast<const char*>(name), nameLength);
        field.type = static_cast<char>(d[dbf::kFieldTypeAt]);
        field.width = d[dbf::kFieldWidthAt];
        field.decimals = d[dbf::kFieldDecimalsAt];
        // For a text field the decimals byte is the high byte of the width: width 44 with decimals
        // 1 means 300. This precedes the zero-width check, so a width byte of 0 with decimals 1 is
        // a valid 256.
        if (field.type == 'C' && field.decimals != 0) {  // long character fields
            field.width += 256 * field.decimals;
            field.decimals = 0;
        }
        field.tagged = d[dbf::kFieldTaggedAt] == 1;
        field.offset = offset;
        std::string which = "field " + std::to_string(fields_.size()) + " of table " + path_;
        if (field.name.empty()) return Fail(kBadTable, which + " has no name");
        if (field.width == 0) return Fail(kBadTable, which + " (" + field.name + ") has width 0");
        if (field.type < 'A' || field.type > 'Z') {
            return Fail(kBadTable, which + " (" + field.name + ") has no type letter");
        }
        offset += static_cast<std::size_t>(field.width);
        fields_.push_back(field);
        at += kDescriptorSize;
    }
    if (!ended) return Fail(kBadTable, "the field list of table " + path_ + " has no end mark");
    if (fields_.empty()) return Fail(kBadTable, "table " + path_ + " has no fields");
    // Equality also shows that recordLength_ is at least 2, the flag and one byte of field, so the
    // divisions by it here and in the other methods cannot meet a zero.
    if (offset != recordLength_) {
        return Fail(kBadTable, "table " + path_ + " states a record length of " +
                                   std::to_string(recordLength_) + " but its fields take " +
                                   std::to_string(offset));
    }
    std::uint32_t count = Get32(header, dbf::kCountAt);
    // The division drops an end mark or a partial record: 61 bytes after the header at 20 bytes a
    // record make room for 3.
    std::uint64_t room = (fileSize - headerLength_) / recordLength_;
    if (count > room || count > 0x7FFFFFFF) {
        return Fail(kBadTable, "table " + path_ + " counts " + std::to_string(count) +
                                   " records but holds only " + std::to_string(room));
    }
    count_ = count;
    return kOk;
}

void TableFile::ClearBuffer() {
    // Clears recordLength_ bytes and not the whole buffer, which would wipe the end mark behind
    // the record. The blank in the first byte marks the record as not deleted.
    std::memset(buffer_.data(), ' ', recordLength_);
}

// Numbers start at 1; 0 would wrap in the subtraction. With a 129-byte header and 20-byte records,
// record 3 goes to 169 and its end mark to 189, where record 4 would later begin. The record does
// not count until CommitCount takes it in.
std::int32_t TableFile::WriteRecord(std::uint32_t number) {
    std::uint64_t at = headerLength_ + static_cast<std::uint64_t>(number - 1) * recordLength_;
    std::string reason;
    // The window may hold old bytes of this record, so it is dropped before the write, whether or
    // not the write succeeds.
    windowCount_ = 0;
    if (!file_.WriteAt(at, buffer_.data(), buffer_.size(), reason)) {
        return Fail(kWriteFailed, "cannot write a record to table " + path_ + ": " + reason);
    }
    return kOk;
}

std::int32_t TableFile::CommitCount(std::uint32_t count) {
    std::string reason;
    // The date once, then the count alone: one store that takes the record in.
    bool dated = dated_ || file_.WriteAt(dbf::kDateAt, date_, sizeof date_, reason);
    std::uint8_t bytes[4];
    Put32(bytes, 0, count);
    if (!dated || !file_.WriteAt(dbf::kCountAt, bytes, sizeof bytes, reason)) {
        return Fail(kWriteFailed, "cannot write the header of table " + path_ + ": " + reason);
    }
    // Reached after both writes succeeded. After a failure count_ keeps its old value, and a date
    // not yet noted as written is written again by the next call.
    dated_ = true;
    count_ = count;
    return kOk;
}

std::int32_t TableFile::ReadWindow(std::uint32_t number, const std::uint8_t*& record) {
    // ReadRecord's unsigned subtraction turns a number below the window into a huge one, so such
    // numbers arrive here too. This check also keeps the span computed below from wrapping.
    if (number < 1 || number > count_) {
        return Fail(kBadIndex, "the index of table " + path_ + " names record " +
                                   std::to_string(number) + " of " + std::to_string(count_));
    }
    std::uint32_t span =
        static_cast<std::uint32_t>(std::max<std::size_t>(1, kWindowBytes / recordLength_));
    // Stops the window at the last counted record, leaving out one that is written but not
    // counted: from record 95 of 100 it takes 6.
    span = std::min(span, count_ - number + 1);
    window_.resize(static_cast<std::size_t>(span) * recordLength_);
    std::size_t got = 0;
    std::string reason;
    std::uint64_t at = headerLength_ + static_cast<std::uint64_t>(number - 1) * recordLength_;
    // The read overwrites the window's bytes, so the old range is given up first; otherwise a
    // failed read would leave ReadRecord serving wrong bytes under old numbers.
    windowCount_ = 0;
    if (!file_.ReadAt(at, window_.data(), window_.size(), got, reason)) {
        return Fail(kReadFailed, "cannot read table " + path_ + ": " + reason);
    }
    if (got < recordLength_) {
        return Fail(kBadTable, "table " + path_ + " ends before record " + std::to_string(number));
    }
    windowFirst_ = number;
    // A short read is accepted once it holds the requested record, and a partial one at its end is
    // left out: 250 bytes of 100-byte records count as 2.
    windowCount_ = static_cast<std::uint32_t>(got / recordLength_);
    record = window_.data();
    return kOk;
}

}  // namespace vodstor
