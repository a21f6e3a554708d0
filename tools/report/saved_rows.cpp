// Decodes each record image by its field descriptions (little-endian values
// at their offsets) and fetches memo contents by reference. Numbers of kind 6
// are saved in hundredths and shown in their own units.
#include "saved_rows.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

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

std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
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

    // A picture field, written out as KEY-FIELD.bmp when a folder is given.
    Cell PictureField(const FieldDescription& field, const std::vector<unsigned char>& record,
                      const std::string& key) {
        if (static_cast<std::size_t>(field.Offset) + 4 > record.size()) return MakeCell("?");
        return Picture(Int32At(record.data() + field.Offset), field, key);
    }

  private:
    std::string Memo(std::int32_t reference) {
        if (reference <= 0) return "";
        char errorText[kErrorTextSize] = {};
        void* memo = nullptr;
        const ReturnCode code =
            exports_.FetchSDPersistentMemoField(handle_, &reference, &memo, errorText);
        if (code != kReturnOk) throw ExportFailure("FetchSDPersistentMemoField", code, errorText);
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
    Cell Picture(std::int32_t reference, const FieldDescription& field, const std::string& key) {
        Cell cell = MakeCell("", Cell::Kind::Picture);
        if (reference >= 0) return cell;
        char errorText[kErrorTextSize] = {};
        void* memo = nullptr;
        const ReturnCode code =
            exports_.FetchSDPersistentMemoField(handle_, &reference, &memo, errorText);
        if (code != kReturnOk) throw ExportFailure("FetchSDPersistentMemoField", code, errorText);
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
        cell.pictureFile = FileNamePart(key) + "-" +
                           FileNamePart(field.Name ? Cp1252ToUtf8(field.Name) : "picture") + ".bmp";
        cell.text = "[bitmap " + std::to_string(info.width) + "x" +
                    std::to_string(info.height < 0 ? -info.height : info.height) + ", " +
                    std::to_string(cell.pictureBytes) + " bytes]";
        if (!options_.pictureDirectory.empty()) {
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

}  // namespace

std::vector<std::string> ReadFieldNames(const Exports& exports, SavedDataLocation* location,
                                        SavedDataHandle* handle) {
    return FieldNames(Describe(exports, location, handle));
}

ResultTable ReadSavedRows(const Exports& exports, SavedDataLocation* location,
                          SavedDataHandle* handle, const ReadOptions& options,
                          const std::optional<SavedHeadings>& headings) {
    char errorText[kErrorTextSize] = {};
    std::int32_t count = 0;
    ReturnCode code = exports.GetNRecordsInSavedData(nullptr, handle, &count, errorText);
    if (code != kReturnOk) throw ExportFailure("GetNRecordsInSavedData", code, errorText);
    const TableDescription* description = &Describe(exports, location, handle);
    ResultTable table;
    table.headings = FieldNames(*description);
    if (headings) {
        table.title = headings->title;
        if (headings->headings.size() == table.headings.size()) {
            for (std::size_t i = 0; i < table.headings.size(); ++i) {
                if (!headings->headings[i].empty()) table.headings[i] = headings->headings[i];
            }
        }
    }
    std::optional<std::size_t> keyColumn;
    if (!options.pictureName.empty()) {
        for (std::size_t i = 0; i < table.headings.size() && !keyColumn; ++i) {
            const FieldDescription* field = description->Fields[i];
            if (table.headings[i] == options.pictureName ||
                (field->Name && Cp1252ToUtf8(field->Name) == options.pictureName)) {
                keyColumn = i;
            }
        }
        if (!keyColumn) {
            throw HostError(kExitUsage,
                            "--picture-name: the table has no column " + options.pictureName);
        }
    }
    if (!options.pictureDirectory.empty())
        RequireWritableDirectory(options.pictureDirectory, "the pictures");
    RecordReader reader(exports, handle, options);
    // One byte more than the record length: room for the last text's terminator.
    std::vector<unsigned char> record(static_cast<std::size_t>(description->RecordLength) + 1);
    for (std::int32_t position = 1; position <= count; ++position) {
        StopIfSignalled();
        std::fill(record.begin(), record.end(), 0);
        std::int16_t flag = 0;
        code = exports.ReadSavedData(nullptr, handle, position, record.data(), description->Count,
                                     &flag, errorText);
        if (code != kReturnOk) {
            const HostError failure = ExportFailure("ReadSavedData", code, errorText);
            throw HostError(kExitDamaged, std::string("record ") + std::to_string(position) +
                                              " cannot be read: " + failure.what());
        }
        if (flag == 0) break;
        std::vector<Cell> row;
        for (std::uint16_t i = 0; i < description->Count; ++i) {
            row.push_back(reader.Field(*description->Fields[i], record));
        }
        const std::string key = keyColumn ? row[*keyColumn].text : PaddedNumber(position, count);
        for (std::uint16_t i = 0; i < description->Count; ++i) {
            if (description->Fields[i]->Kind == kFieldPicture) {
                row[i] = reader.PictureField(*description->Fields[i], record, key);
            }
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

}  // namespace report
