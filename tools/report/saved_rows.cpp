// Decodes each record image by its field descriptions (little-endian values
// at their offsets) and fetches memo contents by reference. Numbers of kind 6
// are saved in hundredths and shown in their own units.
#include "saved_rows.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include <sybdb.h>

#include "bitmap.h"
#include "cp1252.h"
#include "file_places.h"
#include "host_error.h"
#include "number_text.h"
#include "stop_signal.h"

namespace report {
namespace {

// Counted in CP1252 bytes, which are characters, before the conversion to UTF-8: a memo of 40
// characters is shown whole, one of 45 as its first 40 followed by "...".
constexpr std::size_t kMemoShown = 40;

// The top byte is widened to unsigned before the shift, because shifting a set high bit into an
// int's sign would overflow. The closing cast restores the sign: the bytes FE FF FF FF give -2,
// which is how a negative picture reference is recognised.
std::int32_t Int32At(const unsigned char* p) {
    return static_cast<std::int32_t>(p[0] | (p[1] << 8u) | (p[2] << 16u) |
                                     (static_cast<std::uint32_t>(p[3]) << 24u));
}

// Appends the integer in decimal.
template <typename Integer>
void PutInteger(std::string& out, Integer value) {
    // Sixteen characters are enough for a 32-bit value, whose longest form, -2147483648, takes
    // eleven. to_chars writes no terminator, so the end pointer it returns bounds the append.
    char text[16];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Letters, digits, '-' and '.' stay; anything else (a separator above all) becomes '_'.
std::string FileNamePart(const std::string& name) {
    // Works byte by byte on UTF-8, so in the C locale an accented letter of two bytes becomes two
    // underscores. "A/B 1" gives "A_B_1", and different names can therefore give the same part.
    std::string part;
    for (const char c : name) {
        part += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ? c : '_';
    }
    // An empty part, or one of dots alone such as "..", would be no usable file name or would mean
    // a directory; the prefix turns them into "_" and "_..".
    if (part.empty() || part.find_first_not_of('.') == std::string::npos) part = "_" + part;
    return part;
}

// Empties a cell for its next value, keeping the capacity of its texts.
void ClearCell(Cell& cell, Cell::Kind kind) {
    cell.text.clear();
    cell.kind = kind;
    cell.pictureBytes = 0;
    cell.pictureFile.clear();
}

// The record number with leading zeros to the width of the record count.
std::string PaddedNumber(std::int32_t position, std::int32_t count) {
    const std::string number = std::to_string(position);
    const std::size_t width = std::to_string(count).size();
    // Record 7 of 120 gives "007". The comparison keeps the unsigned subtraction from wrapping if
    // the number is ever wider than the count.
    return std::string(width > number.size() ? width - number.size() : 0, '0') + number;
}

// A memo the table refers to that its memo file cannot give: a missing or
// damaged memo file, a damaged saved table; a shortage of memory stays what it is.
HostError MemoDamaged(ReturnCode code, const char* errorText) {
    // The export's own message is built first, since both outcomes need it. Only kReturnFailed is
    // turned into the damaged-table exit code; any other code keeps the error that ExportFailure
    // made. The error is returned, and the caller throws it.
    const HostError failure = ExportFailure("FetchSDPersistentMemoField", code, errorText);
    if (code != kReturnFailed) return failure;
    return HostError(kExitDamaged,
                     std::string("a memo of the saved table cannot be read: ") + failure.what());
}

// Whether a picture field refers to a picture (a negative block reference).
bool HoldsPicture(const FieldDescription& field, const std::vector<unsigned char>& record) {
    // Tests the same sign as Picture does, so a key is made for just those records where Picture
    // goes on to fetch something. A true result does not promise a bitmap: the fetched block can
    // still be null or of an unknown form.
    return static_cast<std::size_t>(field.Offset) + 4 <= record.size() &&
           Int32At(record.data() + field.Offset) < 0;
}

// Turns the fields of one record image into cells. Next calls Field for each column first and
// PictureField for the picture columns afterwards, since a picture's file name may depend on the
// text of another cell. The object keeps references to the exports and options, which must outlive
// it.
class RecordReader {
  public:
    RecordReader(const Exports& exports, SavedDataHandle* handle, const ReadOptions& options)
        : exports_(exports), handle_(handle), options_(options) {}

    // Every field but pictures, which need the record's picture key first.
    void Field(const FieldDescription& field, const std::vector<unsigned char>& record,
               Cell& cell) {
        // The bytes the switch below will read for this kind. The bounds check takes the larger of
        // this and the declared width, so a field that claims more than the record holds is shown
        // as "?" and none of its bytes are read.
        const std::size_t size =
            field.Kind == kFieldShort ? 2
            : field.Kind == kFieldLong || field.Kind == kFieldMemo || field.Kind == kFieldPicture
                ? 4
            : field.Kind == kFieldDouble ? 8
                                         : 1;
        ClearCell(cell, Cell::Kind::Text);
        if (static_cast<std::size_t>(field.Offset) + std::max<std::size_t>(size, field.Width) >
            record.size()) {
            cell.text = "?";
            return;
        }
        const unsigned char* at = record.data() + field.Offset;
        switch (field.Kind) {
            case kFieldByte:
            case kFieldBit:
                cell.kind = Cell::Kind::Number;
                return PutInteger(cell.text, static_cast<unsigned>(at[0]));
            case kFieldShort:
                cell.kind = Cell::Kind::Number;
                // The cast to 16 bits brings the sign back: FF FF gives -1, not 65535.
                return PutInteger(cell.text, static_cast<std::int16_t>(at[0] | (at[1] << 8u)));
            case kFieldLong:
                cell.kind = Cell::Kind::Number;
                return PutInteger(cell.text, Int32At(at));
            case kFieldDouble: {
                cell.kind = Cell::Kind::Number;
                double value;
                // Copied rather than read through a cast pointer, because a field's offset need
                // not be aligned for a double. A saved 12345.0 is then shown as 123.45.
                std::memcpy(&value, at, sizeof value);
                return AppendNumberText(cell.text, value / 100);
            }
            case kFieldMemo:
                return Memo(Int32At(at), cell.text);
            case kFieldPicture:
                // The cell stays empty here; PictureField clears it again and fills it once the
                // record's key is known.
                cell.kind = Cell::Kind::Picture;
                return;
            default: {
                const char* text = reinterpret_cast<const char*>(at);
                // The text ends at its first zero byte or at the field's width, whichever comes
                // first, so a text that fills its field needs no terminator.
                AppendCp1252AsUtf8(cell.text, std::string_view(text, strnlen(text, field.Width)));
                return;
            }
        }
    }

    // A picture field, written out as KEY-FIELD.bmp when `write` and a folder is given.
    void PictureField(const FieldDescription& field, const std::vector<unsigned char>& record,
                      const std::string& key, bool write, Cell& cell) {
        // Only the four bytes of the reference are read here, so only they are checked before the
        // read.
        if (static_cast<std::size_t>(field.Offset) + 4 > record.size()) {
            ClearCell(cell, Cell::Kind::Text);
            cell.text = "?";
            return;
        }
        ClearCell(cell, Cell::Kind::Picture);
        Picture(Int32At(record.data() + field.Offset), field, key, write, cell);
    }

  private:
    // A memo's text appended to `out`: whole, or shortened to one line.
    void Memo(std::int32_t reference, std::string& out) {
        // Zero or a negative reference leaves the text empty without a call to the library;
        // negative ones belong to pictures.
        if (reference <= 0) return;
        char errorText[kErrorTextSize] = {};
        void* memo = nullptr;
        const ReturnCode code =
            exports_.FetchSDPersistentMemoField(handle_, &reference, &memo, errorText);
        if (code != kReturnOk) throw MemoDamaged(code, errorText);
        // The text is copied before the library's block is released on the next line; a null block
        // counts as an empty memo.
        std::string text = memo ? static_cast<const char*>(memo) : "";
        exports_.FreeSDPersistentMemoField(nullptr, &memo, nullptr);
        if (!options_.shortenMemos) return AppendCp1252AsUtf8(out, text);
        for (char& c : text) {
            // One blank per character, so the length is unchanged and a CR LF pair becomes two
            // blanks.
            if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        }
        const bool cut = text.size() > kMemoShown;
        // Cut while the text is still CP1252, one byte per character. After the conversion, a cut
        // at a byte count could split a UTF-8 sequence.
        if (cut) text.resize(kMemoShown);
        AppendCp1252AsUtf8(out, text);
        if (cut) out += "...";
    }

    // A picture comes as a block of global memory, on POSIX a calloc block
    // that the host releases with free().
    void Picture(std::int32_t reference, const FieldDescription& field, const std::string& key,
                 bool write, Cell& cell) {
        // The mirror of Memo: pictures have negative references. Returning here leaves an empty
        // Picture cell and the key unused, which is why Next may pass an empty key.
        if (reference >= 0) return;
        char errorText[kErrorTextSize] = {};
        void* memo = nullptr;
        const ReturnCode code =
            exports_.FetchSDPersistentMemoField(handle_, &reference, &memo, errorText);
        if (code != kReturnOk) throw MemoDamaged(code, errorText);
        // An empty picture is saved as a one-blank memo, which holds no bitmap.
        if (memo == nullptr) return;
        // Owns the block from here on, so it is released on each way out, including the throw when
        // the file cannot be written.
        const std::unique_ptr<void, void (*)(void*)> block(memo, std::free);
        const auto* packed = static_cast<const unsigned char*>(memo);
        const BitmapInfo info = MeasureBitmap(packed);
        if (info.size == 0) {
            cell.text = "[picture: unknown bitmap form]";
            return;
        }
        // The size of the .bmp file, not of the block: a packed bitmap lacks the 14-byte file
        // header. A block of 1000 bytes is reported as 1014.
        cell.pictureBytes = info.size + 14;
        // Set whether or not the file is written, so that a pass that only measures reports the
        // same names as the one that writes.
        cell.pictureFile =
            key + "-" + FileNamePart(field.Name ? Cp1252ToUtf8(field.Name) : "picture") + ".bmp";
        cell.text = "[bitmap " + std::to_string(info.width) + "x" +
                    std::to_string(info.height < 0 ? -info.height : info.height) + ", " +
                    std::to_string(cell.pictureBytes) + " bytes]";
        if (write && !options_.pictureDirectory.empty()) {
            const std::string path =
                (std::filesystem::path(options_.pictureDirectory) / cell.pictureFile).string();
            if (!WriteBitmapFile(path, packed, info)) {
                throw HostError(kExitFailure, "cannot write the picture " + path);
            }
        }
    }

    const Exports& exports_;
    SavedDataHandle* handle_;
    const ReadOptions& options_;
};

// Returns a reference into the description the library handed out, which nothing here copies or
// frees. SavedRows keeps its address, so it has to stay valid for as long as the rows are read.
const TableDescription& Describe(const Exports& exports, SavedDataLocation* location,
                                 SavedDataHandle* handle) {
    char errorText[kErrorTextSize] = {};
    TableDescription* description = nullptr;
    const ReturnCode code = exports.FetchSavedDataInfo(location, handle, &description, errorText);
    if (code != kReturnOk) throw ExportFailure("FetchSavedDataInfo", code, errorText);
    // A success code alone does not prove that a description was set, and the callers dereference
    // it at once.
    if (description == nullptr)
        throw HostError(kExitFailure, "FetchSavedDataInfo gave no field list");
    return *description;
}

std::vector<std::string> FieldNames(const TableDescription& description) {
    std::vector<std::string> names;
    for (std::uint16_t i = 0; i < description.Count; ++i) {
        const FieldDescription* field = description.Fields[i];
        // A field without a name gets an empty one instead of being skipped, so an index into the
        // names is also an index into Fields.
        names.push_back(field->Name ? Cp1252ToUtf8(field->Name) : "");
    }
    return names;
}

// DB-Library's date and time types, as the driver describes the columns of a query.
bool IsDateType(std::int16_t typeCode) {
    return typeCode == SYBDATETIME || typeCode == SYBDATETIME4 || typeCode == SYBDATETIMN;
}

}  // namespace

// Dates are given as column positions counted from 0, taken from the type codes in the
// description. SavedRows does not look at those codes; it marks as dates the columns listed in the
// headings it is given.
FieldList ReadFieldList(const Exports& exports, SavedDataLocation* location,
                        SavedDataHandle* handle) {
    const TableDescription& description = Describe(exports, location, handle);
    FieldList list;
    list.names = FieldNames(description);
    for (std::uint16_t i = 0; i < description.Count; ++i) {
        if (IsDateType(description.Fields[i]->TypeCode)) list.dates.push_back(i);
    }
    return list;
}

std::vector<std::string> UniqueHeadings(const std::vector<std::string>& headings) {
    std::vector<std::string> unique;
    std::set<std::string> taken;
    for (const std::string& heading : headings) {
        std::string name = heading;
        // The insert both tests a name and reserves it, so generated names count as taken too: A,
        // A_2, A gives A, A_2, A_3, while A, A, A_2 gives A, A_2, A_2_2. The suffix is added to
        // the original heading each time, not to the last attempt.
        for (int repeat = 2; !taken.insert(name).second; ++repeat) {
            name = heading + "_" + std::to_string(repeat);
        }
        unique.push_back(std::move(name));
    }
    return unique;
}

// Reads the count and field list, settles headings and dates, then checks the picture options, so
// a wrong column name is reported before any record is read. The order matters: the picture-name
// search needs the headings in their final, unique form.
SavedRows::SavedRows(const Exports& exports, SavedDataLocation* location, SavedDataHandle* handle,
                     const ReadOptions& options, const std::optional<SavedHeadings>& headings)
    : exports_(exports), handle_(handle), options_(options) {
    char errorText[kErrorTextSize] = {};
    const ReturnCode code = exports.GetNRecordsInSavedData(nullptr, handle, &count_, errorText);
    if (code != kReturnOk) throw ExportFailure("GetNRecordsInSavedData", code, errorText);
    description_ = &Describe(exports, location, handle);
    const std::vector<std::string> names = FieldNames(*description_);
    headings_ = names;
    dates_.assign(names.size(), false);
    if (headings) {
        title_ = headings->title;
        // Headings are matched by position, so a list of another length is ignored as a whole and
        // the field names stay. The title is taken regardless. An empty heading keeps the field
        // name of its column.
        if (headings->headings.size() == headings_.size()) {
            for (std::size_t i = 0; i < headings_.size(); ++i) {
                if (!headings->headings[i].empty()) headings_[i] = headings->headings[i];
            }
        }
        for (const std::size_t column : headings->dates) {
            // Positions beyond the table's columns are dropped, as they would write outside
            // dates_.
            if (column < dates_.size()) dates_[column] = true;
        }
    }
    headings_ = UniqueHeadings(headings_);
    if (!options.pictureName.empty()) {
        for (std::size_t i = 0; i < headings_.size() && !keyColumn_; ++i) {
            // Either the unique heading or the library's field name will do, and the first
            // matching column wins. With two columns headed Name, Name_2 selects the second.
            if (headings_[i] == options.pictureName || names[i] == options.pictureName) {
                keyColumn_ = i;
            }
        }
        if (!keyColumn_) {
            throw HostError(kExitUsage,
                            "--picture-name: the table has no column " + options.pictureName);
        }
    }
    if (!options.pictureDirectory.empty())
        RequireWritableDirectory(options.pictureDirectory, "the pictures");
}

SavedRows::Pass::Pass(const SavedRows& rows, bool writePictures)
    : rows_(rows),
      writePictures_(writePictures),
      // One byte more than the record length: room for the last text's terminator.
      record_(static_cast<std::size_t>(rows.description_->RecordLength) + 1),
      row_(rows.description_->Count) {
    const TableDescription& description = *rows.description_;
    for (std::uint16_t i = 0; i < description.Count; ++i) {
        // Lets Next return after its first loop for a table without picture fields.
        hasPictures_ = hasPictures_ || description.Fields[i]->Kind == kFieldPicture;
    }
}

// The pointer returned is to row_, which the next call overwrites, so a caller that needs a row
// longer must copy it. Cells are filled in two loops: all fields first, then the pictures, so the
// key column may stand after the picture column.
const std::vector<Cell>* SavedRows::Pass::Next() {
    if (position_ >= rows_.count_) return nullptr;
    // Records are numbered from 1, so the position is advanced before the read and is also the
    // number used in messages and picture names.
    ++position_;
    StopIfSignalled();
    const TableDescription& description = *rows_.description_;
    // Clears the previous record, so that bytes this read leaves unwritten are zero and not old
    // data.
    std::fill(record_.begin(), record_.end(), 0);
    std::int16_t flag = 0;
    const ReturnCode code = rows_.exports_.ReadSavedData(
        nullptr, rows_.handle_, position_, record_.data(), description.Count, &flag, errorText_);
    if (code != kReturnOk) {
        const HostError failure = ExportFailure("ReadSavedData", code, errorText_);
        throw HostError(kExitDamaged, std::string("record ") + std::to_string(position_) +
                                          " cannot be read: " + failure.what());
    }
    // A zero flag from a successful read ends the pass, even before the count is reached.
    if (flag == 0) return nullptr;
    RecordReader reader(rows_.exports_, rows_.handle_, rows_.options_);
    for (std::uint16_t i = 0; i < description.Count; ++i) {
        reader.Field(*description.Fields[i], record_, row_[i]);
        // Only text cells become dates; a date column whose cell was decoded as a number stays a
        // number.
        if (rows_.dates_[i] && row_[i].kind == Cell::Kind::Text) row_[i].kind = Cell::Kind::Date;
    }
    if (!hasPictures_) return &row_;
    // Only records that hold a picture take a key, so only their keys are kept.
    std::optional<std::string> key;
    for (std::uint16_t i = 0; i < description.Count; ++i) {
        const FieldDescription& field = *description.Fields[i];
        if (field.Kind != kFieldPicture) continue;
        // The key is made at the record's first picture and shared by its others, so several
        // pictures in one record do not count as a repeated key.
        if (!key && HoldsPicture(field, record_)) {
            key = PaddedNumber(position_, rows_.count_);
            if (rows_.keyColumn_) {
                const std::string named = FileNamePart(row_[*rows_.keyColumn_].text);
                // With 120 records, the first "Smith" gives Smith and a later one in record 7
                // gives Smith~007. FileNamePart lets no '~' through, so such a name cannot equal a
                // plain key. Since keys_ belongs to the pass and records come in the same order,
                // each pass arrives at the same names.
                key = keys_.insert(named).second ? named : named + "~" + *key;
            }
        }
        reader.PictureField(field, record_, key.value_or(""), writePictures_, row_[i]);
    }
    return &row_;
}

}  // namespace report
