// Test fixture for the store: a temporary directory, and tables with the
// driver's layout (RecordNum first, tagged) created and opened through the
// Kvt functions, read back with descriptions built as the driver builds them.
#ifndef VODRIX_TESTS_STORE_FIXTURE_TABLE_H
#define VODRIX_TESTS_STORE_FIXTURE_TABLE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"
#include "vodstor.h"

namespace fixture {

using TempDir = test_support::TempDir;

struct Field {
    std::string name;
    char type;
    int32_t width;
    int32_t decimals;
};

struct Handles {
    int32_t data = -1;
    int32_t memo = -1;
    int32_t index = -1;
    int32_t tag = -1;
};

// Creates a table whose field 0 is RecordNum (N 8) under the tag RecordNum.
int32_t CreateTable(const std::string& path, const std::vector<Field>& fields, bool memo);
int32_t OpenTable(const std::string& path, Handles& handles, bool memo = true);
int32_t CloseTable(Handles& handles);

// Field descriptions as the driver derives them from KvtFetchTableInfo.
class Layout {
  public:
    explicit Layout(int32_t data);
    ~Layout();
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    int32_t Read(Handles& handles, int32_t position, int16_t& flag);
    int32_t Long(size_t field) const;
    int16_t Short(size_t field) const;
    double Double(size_t field) const;
    uint8_t Byte(size_t field) const;
    std::string Text(size_t field) const;
    // All the bytes of the field in the record image, zeros included.
    std::string Bytes(size_t field) const;
    FieldDescription** Descriptions() { return pointers_.data(); }
    int32_t Count() const { return static_cast<int32_t>(pointers_.size()); }
    // True while nothing was written past the last field of the record image.
    bool TailIntact() const;
    // True while nothing at all was written into the record image.
    bool Unwritten() const;

  private:
    std::vector<FieldDescription> fields_;
    std::vector<FieldDescription*> pointers_;
    std::vector<std::string> names_;
    std::vector<uint8_t> record_;
    size_t length_ = 0;
};

std::string Message(int32_t code);

// Puts the text of a memo ('M') or its bytes ('B').
int32_t PutMemo(const Handles& handles, int32_t field, const std::string& bytes, bool binary);
// Fetches a memo by the reference that a record image holds.
int32_t FetchMemo(const Handles& handles, int32_t reference, std::string& bytes);

std::vector<uint8_t> ReadFile(const std::string& path);
// True when the .dbf holds its header, `count` records (or one more, left by
// an append that was stopped) and the end mark, and nothing after them: no
// space reserved ahead of the records is left.
bool EndsAfterItsRecords(const std::string& path, int32_t count);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace fixture

#endif
