// Fuzz target over the store's readers: the input is split into a table,
// a memo file and an index (two 16-bit lengths, then the three parts), which
// are opened, described, read record by record and their memos fetched.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "vodstor.h"

namespace {

// A randomly numbered directory keeps fuzzing processes that run side by side from writing to each
// other's files.
class Scratch {
  public:
    Scratch() {
        std::random_device seed;
        dir_ = std::filesystem::temp_directory_path() / ("vodstor-fuzz-" + std::to_string(seed()));
        std::filesystem::create_directories(dir_);
    }
    ~Scratch() {
        // The overload taking an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string File(const char* name) const { return (dir_ / name).string(); }

  private:
    std::filesystem::path dir_;
};

void Write(const std::string& path, const uint8_t* data, size_t size) {
    // Truncating matters because the same three files are rewritten for each input; a longer
    // earlier part would otherwise leave its tail behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

uint16_t KindOf(int32_t type) {
    switch (type) {
        case 'L':
            return kFieldByte;
        case 'D':
            return kFieldDate;
        case 'M':
            return kFieldMemo;
        case 'B':
            return kFieldPicture;
        case 'N':
            return kFieldLong;
        case 'F':
            return kFieldDouble;
        default:
            return kFieldText;
    }
}

// Describes the record from the table's own definition, then reads until a call fails, the flag
// reports no record, or 300 positions are done. No contents are checked: the reads themselves are
// the test.
void ReadTable(int32_t data, int32_t memo, int32_t tag) {
    int32_t count = 0;
    StoreFieldDefinition* store = nullptr;
    char text[256];
    if (KvtFetchTableInfo(&data, &count, nullptr, &store, text) < 0) return;
    // Sized once up front, so the pointers collected below stay valid while the descriptions are
    // filled in.
    std::vector<FieldDescription> fields(static_cast<size_t>(count));
    std::vector<FieldDescription*> pointers;
    uint16_t offset = 0;
    for (int32_t i = 0; i < count; ++i) {
        FieldDescription& d = fields[static_cast<size_t>(i)];
        d.Kind = KindOf(store[i].Type);
        d.Column = static_cast<uint16_t>(i);
        d.Width =
            static_cast<uint16_t>(store[i].Width + (d.Kind == kFieldText || d.Kind == kFieldByte));
        // Numbers arrive in binary, so a narrow stored width is raised to the size of the value:
        // an F field of width 5 still needs 8 bytes, an N field of width 2 needs 4.
        if (d.Kind == kFieldDouble && d.Width < 8) d.Width = 8;
        if (d.Kind == kFieldLong && d.Width < 4) d.Width = 4;
        d.Offset = offset;
        offset = static_cast<uint16_t>(offset + d.Width);
        pointers.push_back(&d);
    }
    KvtFreeTableInfo(count, store, text);
    std::vector<uint8_t> record(offset);
    // The limit bounds the time one input can take, whatever record count its header claims.
    for (int32_t position = 1; position <= 300; ++position) {
        int16_t keyLength = 0;
        int16_t flag = 0;
        if (KvtReadRecord(&data, &tag, 0, 0, 0, &keyLength, record.data(), pointers.data(), count,
                          &position, &flag) < 0 ||
            flag == 0) {
            return;
        }
        for (const FieldDescription& d : fields) {
            if (d.Kind != kFieldMemo && d.Kind != kFieldPicture) continue;
            int32_t reference;
            std::memcpy(&reference, record.data() + d.Offset, sizeof reference);
            void* bytes = nullptr;
            if (KvtFetchMemo(memo, reference, &bytes, text) >= 0) KvtFreeMemo(&bytes, text, 0);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    static Scratch scratch;
    if (size < 4) return 0;
    // Each length is little-endian and cut to what is left. For 12 input bytes with lengths 5 and
    // 9, the table gets 5 of the 8 remaining bytes, the memo file 3 and the index none.
    size_t tableSize = std::min(static_cast<size_t>(input[0] | (input[1] << 8)), size - 4);
    size_t memoSize =
        std::min(static_cast<size_t>(input[2] | (input[3] << 8)), size - 4 - tableSize);
    const uint8_t* part = input + 4;
    std::string table = scratch.File("t.dbf");
    std::string memoPath = scratch.File("t.dbt");
    Write(table, part, tableSize);
    Write(memoPath, part + tableSize, memoSize);
    Write(scratch.File("t.mdx"), part + tableSize + memoSize, size - 4 - tableSize - memoSize);
    int32_t data = -1;
    int32_t memo = -1;
    int32_t index = -1;
    int32_t tag = -1;
    char text[256];
    if (KvtOpenTable(table.c_str(), memoPath.c_str(), 0, "RecordNum", &data, &memo, &index, &tag, 1,
                     text) < 0) {
        // Most damaged tables stop here, so the message lookup is exercised on this path too.
        KvtGetMessage(-1, text);
        return 0;
    }
    ReadTable(data, memo, tag);
    KvtCloseTable(&data, &index, &memo, &tag, text);
    return 0;
}
