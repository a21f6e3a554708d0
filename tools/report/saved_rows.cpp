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
#include "host_error.h"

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

std::string FileNamePart(const std::string& name) {
    std::string part;
    for (const char c : name) part += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return part;
}

class RecordReader {
  public:
    RecordReader(const Exports& exports, SavedDataHandle* handle, const ReadOptions& options)
        : exports_(exports), handle_(handle), options_(options) {}

    Cell Field(const FieldDescription& field, const std::vector<unsigned char>& record,
               std::int32_t position) {
        const std::size_t size =
            field.Kind == kFieldShort ? 2
            : field.Kind == kFieldLong || field.Kind == kFieldMemo || field.Kind == kFieldPicture
                ? 4
            : field.Kind == kFieldDouble ? 8
                                         : 1;
        if (static_cast<std::size_t>(field.Offset) + std::max<std::size_t>(size, field.Width) >
            record.size()) {
            return {"?", false};
        }
        const unsigned char* at = record.data() + field.Offset;
        switch (field.Kind) {
            case kFieldByte:
            case kFieldBit:
                return {std::to_string(at[0]), true};
            case kFieldShort:
                return {std::to_string(static_cast<std::int16_t>(at[0] | (at[1] << 8u))), true};
            case kFieldLong:
                return {std::to_string(Int32At(at)), true};
            case kFieldDouble: {
                double value;
                std::memcpy(&value, at, sizeof value);
                return {Number(value / 100), true};
            }
            case kFieldMemo:
                return {Memo(Int32At(at)), false};
            case kFieldPicture:
                return {Picture(Int32At(at), field, position), false};
            default:
                return {Cp1252ToUtf8(
                            std::string(reinterpret_cast<const char*>(at),
                                        strnlen(reinterpret_cast<const char*>(at), field.Width))),
                        false};
        }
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
    std::string Picture(std::int32_t reference, const FieldDescription& field,
                        std::int32_t position) {
        if (reference >= 0) return "";
        char errorText[kErrorTextSize] = {};
        void* memo = nullptr;
        const ReturnCode code =
            exports_.FetchSDPersistentMemoField(handle_, &reference, &memo, errorText);
        if (code != kReturnOk) throw ExportFailure("FetchSDPersistentMemoField", code, errorText);
        // An empty picture is saved as a one-blank memo, which holds no bitmap.
        if (memo == nullptr) return "";
        const std::unique_ptr<void, void (*)(void*)> block(memo, std::free);
        const auto* packed = static_cast<const unsigned char*>(memo);
        const BitmapInfo info = MeasureBitmap(packed);
        if (info.size == 0) return "[picture: unknown bitmap form]";
        std::string shown = "[bitmap " + std::to_string(info.width) + "x" +
                            std::to_string(info.height < 0 ? -info.height : info.height) + ", " +
                            std::to_string(info.size + 14) + " bytes]";
        if (!options_.pictureDirectory.empty()) {
            const std::string path = (std::filesystem::path(options_.pictureDirectory) /
                                      (std::to_string(position) + "-" +
                                       FileNamePart(field.Name ? field.Name : "picture") + ".bmp"))
                                         .string();
            if (!WriteBitmapFile(path, packed, info)) {
                throw HostError(kExitFailure, "cannot write the picture " + path);
            }
        }
        return shown;
    }

    const Exports& exports_;
    SavedDataHandle* handle_;
    const ReadOptions& options_;
};

}  // namespace

ResultTable ReadSavedRows(const Exports& exports, SavedDataLocation* location,
                          SavedDataHandle* handle, const ReadOptions& options) {
    char errorText[kErrorTextSize] = {};
    std::int32_t count = 0;
    ReturnCode code = exports.GetNRecordsInSavedData(nullptr, handle, &count, errorText);
    if (code != kReturnOk) throw ExportFailure("GetNRecordsInSavedData", code, errorText);
    TableDescription* description = nullptr;
    code = exports.FetchSavedDataInfo(location, handle, &description, errorText);
    if (code != kReturnOk) throw ExportFailure("FetchSavedDataInfo", code, errorText);
    if (description == nullptr)
        throw HostError(kExitFailure, "FetchSavedDataInfo gave no field list");

    ResultTable table;
    for (std::uint16_t i = 0; i < description->Count; ++i) {
        const FieldDescription* field = description->Fields[i];
        table.headings.push_back(field->Name ? Cp1252ToUtf8(field->Name) : "");
    }
    if (!options.pictureDirectory.empty()) {
        std::error_code error;
        std::filesystem::create_directories(options.pictureDirectory, error);
        if (error)
            throw HostError(kExitFailure,
                            "cannot make " + options.pictureDirectory + ": " + error.message());
    }
    RecordReader reader(exports, handle, options);
    // One byte more than the record length: room for the last text's terminator.
    std::vector<unsigned char> record(static_cast<std::size_t>(description->RecordLength) + 1);
    for (std::int32_t position = 1; position <= count; ++position) {
        std::fill(record.begin(), record.end(), 0);
        std::int16_t flag = 0;
        code = exports.ReadSavedData(nullptr, handle, position, record.data(), description->Count,
                                     &flag, errorText);
        if (code != kReturnOk) throw ExportFailure("ReadSavedData", code, errorText);
        if (flag == 0) break;
        std::vector<Cell> row;
        for (std::uint16_t i = 0; i < description->Count; ++i) {
            row.push_back(reader.Field(*description->Fields[i], record, position));
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

}  // namespace report
