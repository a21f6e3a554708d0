// Decodes each record image by its field descriptions (little-endian values
// at their offsets) and fetches memo contents by reference. Numbers of kind 6
// are saved in hundredths and shown in their own units.
#include "saved_rows.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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
#include "stop_signal.h"

namespace report {
namespace {

constexpr std::size_t kMemoShown = 40;

std::int32_t Int32At(const unsigned char* p) {
    return static_cast<std::int32_t>(p[0] | (p[1] << 8u) | (p[2] << 16u) |
                                     (static_cast<std::uint32_t>(p[3]) << 24u));
}

// Whether the shortest fixed text of a number is what "%.15g" writes: at most
// 15 significant digits, and a decimal exponent from -4 to 14, where %g
// writes fixed notation. The exact value then rounds to those digits.
bool ShortestIsGeneral(const char* text, const char* end) {
    if (*text == '-') ++text;
    const char* point = std::find(text, end, '.');
    int digits = 0;
    int exponent = static_cast<int>(point - text) - 1;
    if (point - text == 1 && *text == '0') {
        const char* first = point + 1;
        while (first < end && *first == '0') ++first;
        exponent = -static_cast<int>(first - point);
        digits = static_cast<int>(end - first);
    } else {
        digits = static_cast<int>(point - text) + static_cast<int>(end - std::min(end, point + 1));
    }
    return digits <= 15 && exponent >= -4 && exponent < 15;
}

// As printf's "%.15g" writes it, without printf's cost on every number: the
// shortest text where that is the same, the general form otherwise.
std::string Number(double value) {
    char text[400];
    if (std::isfinite(value) && value != 0) {
        const auto shortest =
            std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
        if (shortest.ec == std::errc() && ShortestIsGeneral(text, shortest.ptr))
            return std::string(text, shortest.ptr);
    }
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    return std::string(text, written.ptr);
}

// Letters, digits, '-' and '.' stay; anything else (a separator above all) becomes '_'.
std::string FileNamePart(const std::string& name) {
    std::string part;
    for (const char c : name) {
        part += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ? c : '_';
    }
    if (part.empty() || part.find_first_not_of('.') == std::string::npos) part = "_" + part;
    return part;
}

Cell MakeCell(std::string text, Cell::Kind kind = Cell::Kind::Text) {
    Cell cell;
    cell.text = std::move(text);
    cell.kind = kind;
    return cell;
}

// The record number with leading zeros to the width of the record count.
std::string PaddedNumber(std::int32_t position, std::int32_t count) {
    const std::string number = std::to_string(position);
    const std::size_t width = std::to_string(count).size();
    return std::string(width > number.size() ? width - number.size() : 0, '0') + number;
}

// A memo the table refers to that its memo file cannot give: a missing or
// damaged memo file, a damaged saved table; a shortage of memory stays what it is.
HostError MemoDamaged(ReturnCode code, const char* errorText) {
    const HostError failure = ExportFailure("FetchSDPersistentMemoField", code, errorText);
    if (code != kReturnFailed) return failure;
    return HostError(kExitDamaged,
                     std::string("a memo of the saved table cannot be read: ") + failure.what());
}

// Whether a picture field refers to a picture (a negative block reference).
bool HoldsPicture(const FieldDescription& field, const std::vector<unsigned char>& record) {
    return static_cast<std::size_t>(field.Offset) + 4 <= record.size() &&
           Int32At(record.data() + field.Offset) < 0;
}

class RecordReader {
  public:
    RecordReader(const Exports& exports, SavedDataHandle* handle, const ReadOptions& options)
        : exports_(exports), handle_(handle), options_(options) {}

    // Every field but pictures, which need the record's picture key first.
    Cell Field(const FieldDescription& field, const std::vector<unsigned char>& record) {
        const std::size_t size =
            field.Kind == kFieldShort ? 2
            : field.Kind == kFieldLong || field.Kind == kFieldMemo || field.Kind == kFieldPicture
                ? 4
            : field.Kind == kFieldDouble ? 8
                                         : 1;
        if (static_cast<std::size_t>(field.Offset) + std::max<std::size_t>(size, field.Width) >
            record.size()) {
            return MakeCell("?");
        }
        const unsigned char* at = record.data() + field.Offset;
        switch (field.Kind) {
            case kFieldByte:
            case kFieldBit:
                return MakeCell(std::to_string(at[0]), Cell::Kind::Number);
            case kFieldShort:
                return MakeCell(std::to_string(static_cast<std::int16_t>(at[0] | (at[1] << 8u))),
                                Cell::Kind::Number);
            case kFieldLong:
                return MakeCell(std::to_string(Int32At(at)), Cell::Kind::Number);
            case kFieldDouble: {
                double value;
                std::memcpy(&value, at, sizeof value);
                return MakeCell(Number(value / 100), Cell::Kind::Number);
            }
            case kFieldMemo:
                return MakeCell(Memo(Int32At(at)));
            case kFieldPicture:
                return MakeCell("", Cell::Kind::Picture);
            default:
                return MakeCell(Cp1252ToUtf8(
                    std::string(reinterpret_cast<const char*>(at),
                                strnlen(reinterpret_cast<const char*>(at), field.Width))));
        }
    }

    // A picture field, written out as KEY-FIELD.bmp when `write` and a folder is given.
    Cell PictureField(const FieldDescription& field, const std::vector<unsigned char>& record,
                      const std::string& key, bool write) {
        if (static_cast<std::size_t>(field.Offset) + 4 > record.size()) return MakeCell("?");
        return Picture(Int32At(record.data() + field.Offset), field, key, write);
    }

  private:
    std::string Memo(std::int32_t reference) {
        if (reference <= 0) return "";
        char errorText[kErrorTextSize] = {};
        void* memo = nullptr;
        const ReturnCode code =
            exports_.FetchSDPersistentMemoField(handle_, &reference, &memo, errorText);
        if (code != kReturnOk) throw MemoDamaged(code, errorText);
        std::string text = memo ? static_cast<const char*>(memo) : "";
        exports_.FreeSDPersistentMemoField(nullptr, &memo, nullptr);
        if (!options_.shortenMemos) return Cp1252ToUtf8(text);
        for (char& c : text) {
            if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        }
        const bool cut = text.size() > kMemoShown;
        if (cut) text.resize(kMemoShown);
        return Cp1252ToUtf8(text) + (cut ? "..." : "");
    }

    // A picture comes as a block of global memory, on POSIX a calloc block
    // that the host releases with free().
    Cell Picture(std::int32_t reference, const FieldDescription& field, const std::string& key,
                 bool write) {
        Cell cell = MakeCell("", Cell::Kind::Picture);
        if (reference >= 0) return cell;
        char errorText[kErrorTextSize] = {};
        void* memo = nullptr;
        const ReturnCode code =
            exports_.FetchSDPersistentMemoField(handle_, &reference, &memo, errorText);
        if (code != kReturnOk) throw MemoDamaged(code, errorText);
        // An empty picture is saved as a one-blank memo, which holds no bitmap.
        if (memo == nullptr) return cell;
        const std::unique_ptr<void, void (*)(void*)> block(memo, std::free);
        const auto* packed = static_cast<const unsigned char*>(memo);
        const BitmapInfo info = MeasureBitmap(packed);
        if (info.size == 0) {
            cell.text = "[picture: unknown bitmap form]";
            return cell;
        }
        cell.pictureBytes = info.size + 14;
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
        return cell;
    }

    const Exports& exports_;
    SavedDataHandle* handle_;
    const ReadOptions& options_;
};

const TableDescription& Describe(const Exports& exports, SavedDataLocation* location,
                                 SavedDataHandle* handle) {
    char errorText[kErrorTextSize] = {};
    TableDescription* description = nullptr;
    const ReturnCode code = exports.FetchSavedDataInfo(location, handle, &description, errorText);
    if (code != kReturnOk) throw ExportFailure("FetchSavedDataInfo", code, errorText);
    if (description == nullptr)
        throw HostError(kExitFailure, "FetchSavedDataInfo gave no field list");
    return *description;
}

std::vector<std::string> FieldNames(const TableDescription& description) {
    std::vector<std::string> names;
    for (std::uint16_t i = 0; i < description.Count; ++i) {
        const FieldDescription* field = description.Fields[i];
        names.push_back(field->Name ? Cp1252ToUtf8(field->Name) : "");
    }
    return names;
}

// DB-Library's date and time types, as the driver describes the columns of a query.
bool IsDateType(std::int16_t typeCode) {
    return typeCode == SYBDATETIME || typeCode == SYBDATETIME4 || typeCode == SYBDATETIMN;
}

}  // namespace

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
        for (int repeat = 2; !taken.insert(name).second; ++repeat) {
            name = heading + "_" + std::to_string(repeat);
        }
        unique.push_back(std::move(name));
    }
    return unique;
}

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
        if (headings->headings.size() == headings_.size()) {
            for (std::size_t i = 0; i < headings_.size(); ++i) {
                if (!headings->headings[i].empty()) headings_[i] = headings->headings[i];
            }
        }
        for (const std::size_t column : headings->dates) {
            if (column < dates_.size()) dates_[column] = true;
        }
    }
    headings_ = UniqueHeadings(headings_);
    if (!options.pictureName.empty()) {
        for (std::size_t i = 0; i < headings_.size() && !keyColumn_; ++i) {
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

void SavedRows::ForEach(const std::function<void(const std::vector<Cell>&)>& use,
                        bool writePictures) {
    char errorText[kErrorTextSize] = {};
    RecordReader reader(exports_, handle_, options_);
    const TableDescription& description = *description_;
    // Picture keys met so far in this pass, so that a repeated key gets a file of its own.
    std::set<std::string> keys;
    // One byte more than the record length: room for the last text's terminator.
    std::vector<unsigned char> record(static_cast<std::size_t>(description.RecordLength) + 1);
    std::vector<Cell> row(description.Count);
    for (std::int32_t position = 1; position <= count_; ++position) {
        StopIfSignalled();
        std::fill(record.begin(), record.end(), 0);
        std::int16_t flag = 0;
        const ReturnCode code = exports_.ReadSavedData(nullptr, handle_, position, record.data(),
                                                       description.Count, &flag, errorText);
        if (code != kReturnOk) {
            const HostError failure = ExportFailure("ReadSavedData", code, errorText);
            throw HostError(kExitDamaged, std::string("record ") + std::to_string(position) +
                                              " cannot be read: " + failure.what());
        }
        if (flag == 0) break;
        for (std::uint16_t i = 0; i < description.Count; ++i) {
            row[i] = reader.Field(*description.Fields[i], record);
            if (dates_[i] && row[i].kind == Cell::Kind::Text) row[i].kind = Cell::Kind::Date;
        }
        // Only records that hold a picture take a key, so only their keys are kept.
        std::optional<std::string> key;
        for (std::uint16_t i = 0; i < description.Count; ++i) {
            const FieldDescription& field = *description.Fields[i];
            if (field.Kind != kFieldPicture) continue;
            if (!key && HoldsPicture(field, record)) {
                key = PaddedNumber(position, count_);
                if (keyColumn_) {
                    const std::string named = FileNamePart(row[*keyColumn_].text);
                    key = keys.insert(named).second ? named : named + "~" + *key;
                }
            }
            row[i] = reader.PictureField(field, record, key.value_or(""), writePictures);
        }
        use(row);
    }
}

}  // namespace report
