// The store test fixture: tables through the Kvt functions.
#include "tests/store/fixture_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fixture {

// Creates tables on disk for the store tests and reads their records back through the Kvt
// functions. CreateTable puts an indexed numeric RecordNum column ahead of the given fields;
// OpenTable fills the Handles that reading and memo calls need, and CloseTable gives them back. A
// Layout is built from an open table's data handle, Read fills its record buffer, and the getters
// then pick values out by field number, with RecordNum as field 0. The file helpers look at the
// bytes directly, without the store.
int32_t CreateTable(const std::string& path, const std::vector<Field>& fields, bool memo) {
    std::vector<StoreFieldDefinition> definitions;
    std::vector<std::string> names{"RecordNum"};
    // All names go in before any data() pointer is taken below; a later push_back could move the
    // strings and leave the definitions pointing at freed memory.
    for (const Field& field : fields) names.push_back(field.name);
    definitions.push_back({names[0].data(), 'N', 8, 0});
    for (size_t i = 0; i < fields.size(); ++i) {
        definitions.push_back(
            {names[i + 1].data(), fields[i].type, fields[i].width, fields[i].decimals});
    }
    std::string tagName = "RecordNum";
    StoreFieldDefinition key{names[0].data(), 'N', 8, 0};
    StoreIndexDefinition index{tagName.data(), 12, 1, &key};
    return KvtCreateTable(path.c_str(), static_cast<int32_t>(definitions.size()),
                          definitions.data(), 0, 1, &index, memo ? 1 : 0);
}

int32_t OpenTable(const std::string& path, Handles& handles, bool memo) {
    // Replaces the extension, so dir/t.dbf gives dir/t.dbt. The path needs a dot: without one the
    // result is just dbt.
    std::string memoPath = path.substr(0, path.rfind('.') + 1) + "dbt";
    char error[256] = {};
    return KvtOpenTable(path.c_str(), memo ? memoPath.c_str() : nullptr, 0, "RecordNum",
                        &handles.data, &handles.memo, &handles.index, &handles.tag, 1, error);
}

int32_t CloseTable(Handles& handles) {
    char error[256] = {};
    return KvtCloseTable(&handles.data, &handles.index, &handles.memo, &handles.tag, error);
}

Layout::Layout(int32_t data) {
    int32_t count = 0;
    int32_t unused = 0;
    StoreFieldDefinition* store = nullptr;
    char error[256] = {};
    // A failed fetch leaves the layout without fields, so the getters must not be used on it.
    if (KvtFetchTableInfo(&data, &count, &unused, &store, error) < 0) return;
    uint16_t offset = 0;
    for (int32_t i = 0; i < count; ++i) {
        FieldDescription d{};
        auto width = static_cast<uint16_t>(store[i].Width);
        d.Column = static_cast<uint16_t>(i);
        d.StoreWidth = width;
        d.Width = width;
        switch (store[i].Type) {
            case 'C':
                d.Kind = kFieldText;
                d.Width = static_cast<uint16_t>(width + 1);
                break;
            case 'L':
                d.Kind = kFieldByte;
                d.Width = static_cast<uint16_t>(width + 1);
                break;
            case 'D':
                d.Kind = kFieldDate;
                break;
            case 'M':
                d.Kind = kFieldMemo;
                break;
            case 'B':
                d.Kind = kFieldPicture;
                break;
            case 'N':
                d.Kind = kFieldLong;
                break;
            case 'F':
                d.Kind = kFieldDouble;
                break;
            default:
                d.Kind = kFieldText;
                break;
        }
        // The first column is the RecordNum key and is read as a long, whatever type the store
        // reports.
        if (i == 0) d.Kind = kFieldLong;
        // Fields follow each other without padding. After a key of width 8, a text of width 10
        // starts at 8 and takes 11 bytes, so the next field starts at 19.
        d.Offset = offset;
        offset = static_cast<uint16_t>(offset + d.Width);
        // The name is copied because the store's array is released after the loop.
        names_.push_back(store[i].Name);
        fields_.push_back(d);
    }
    KvtFreeTableInfo(count, store, error);
    // Pointers into both vectors are taken only now that they have stopped growing; taken in the
    // loop above, they could dangle after a reallocation.
    for (size_t i = 0; i < fields_.size(); ++i) {
        fields_[i].Name = names_[i].data();
        pointers_.push_back(&fields_[i]);
    }
    length_ = offset;
    // The 16 extra bytes are a guard area: TailIntact finds writes past the last field by looking
    // for a changed fill byte.
    record_.assign(length_ + 16, 0xEE);
}

bool Layout::TailIntact() const {
    return std::all_of(record_.begin() + static_cast<std::ptrdiff_t>(length_), record_.end(),
                       [](uint8_t b) { return b == 0xEE; });
}

bool Layout::Unwritten() const {
    return std::all_of(record_.begin(), record_.end(), [](uint8_t b) { return b == 0xEE; });
}

Layout::~Layout() = default;

int32_t Layout::Read(Handles& handles, int32_t position, int16_t& flag) {
    int16_t keyLength = 0;
    // Filling again before each read keeps bytes of an earlier record from passing for new ones,
    // and lets Unwritten tell that a read stored nothing.
    std::fill(record_.begin(), record_.end(), 0xEE);
    return KvtReadRecord(&handles.data, &handles.tag, 0, 0, 0, &keyLength, record_.data(),
                         pointers_.data(), Count(), &position, &flag);
}

int32_t Layout::Long(size_t field) const {
    int32_t value;
    // Copied bytewise because packed offsets such as 19 are not aligned for a direct read.
    std::memcpy(&value, record_.data() + fields_[field].Offset, sizeof value);
    return value;
}

int16_t Layout::Short(size_t field) const {
    int16_t value;
    std::memcpy(&value, record_.data() + fields_[field].Offset, sizeof value);
    return value;
}

double Layout::Double(size_t field) const {
    double value;
    std::memcpy(&value, record_.data() + fields_[field].Offset, sizeof value);
    return value;
}

uint8_t Layout::Byte(size_t field) const {
    return record_[fields_[field].Offset];
}

std::string Layout::Text(size_t field) const {
    const auto* start = reinterpret_cast<const char*>(record_.data() + fields_[field].Offset);
    // Stops at the first null but never runs past the field, so a text that fills its width needs
    // no terminator. Bytes returns the full width instead.
    return std::string(start, strnlen(start, fields_[field].Width));
}

std::string Layout::Bytes(size_t field) const {
    const auto* start = reinterpret_cast<const char*>(record_.data() + fields_[field].Offset);
    return std::string(start, fields_[field].Width);
}

std::string Message(int32_t code) {
    char text[256] = {};
    if (KvtGetMessage(code, text) == 0) return {};
    return text;
}

int32_t PutMemo(const Handles& handles, int32_t field, const std::string& bytes, bool binary) {
    if (!binary)
        return KvtPutFieldValue(handles.data, handles.memo, bytes.c_str(), 'M', field, 0, nullptr);
    // A binary memo's length travels as decimal text, "300" for 300 bytes, since its content may
    // hold nulls. The string must outlive the call.
    std::string count = std::to_string(bytes.size());
    return KvtPutFieldValue(handles.data, handles.memo, bytes.data(), 'B', field, 0, count.data());
}

int32_t FetchMemo(const Handles& handles, int32_t reference, std::string& bytes) {
    char text[256] = {};
    void* memo = nullptr;
    int32_t status = KvtFetchMemo(handles.memo, reference, &memo, text);
    if (status < 0) return status;
    if (memo == nullptr) {
        bytes.clear();
    } else if (reference > 0) {
        // A positive reference is a text memo, which ends at its null.
        bytes = static_cast<const char*>(memo);
    } else {
        // For a binary memo the length comes back as digits in the message buffer, so it is read
        // before KvtFreeMemo receives the same buffer.
        bytes.assign(static_cast<const char*>(memo), std::strtoul(text, nullptr, 10));
    }
    return KvtFreeMemo(&memo, text, reference < 0 ? 1 : 0);
}

bool EndsAfterItsRecords(const std::string& path, int32_t count) {
    std::vector<uint8_t> table = ReadFile(path);
    if (table.size() < 12) return false;
    // Both lengths are stored low byte first: 0x61 followed by 0x01 gives 0x0161, or 353.
    size_t header = static_cast<size_t>(table[8] | table[9] << 8);
    size_t record = static_cast<size_t>(table[10] | table[11] << 8);
    // Room for one record more than the count is accepted too. With a header of 97 and records of
    // 20, a count of 3 allows 158 or 178 bytes, the closing 0x1A included.
    for (size_t records : {static_cast<size_t>(count), static_cast<size_t>(count) + 1}) {
        if (table.size() == header + records * record + 1 && table.back() == 0x1A) return true;
    }
    return false;
}

// A file that cannot be opened gives an empty vector, which EndsAfterItsRecords turns into false
// through its size check.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fixture
