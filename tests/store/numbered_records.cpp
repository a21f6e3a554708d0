// Numbered-record tables: their appends and their record-by-record check.
#include "tests/store/numbered_records.h"

#include <gtest/gtest.h>

namespace fixture {

// Appends fill the store's record buffer field by field and then add it as one record. The check
// reopens such a table and compares every record with what its number predicts. It opens the table
// twice: the first pass only reads and must leave the file's bytes alone, and the second makes one
// put, after which no reserved space may remain.
const std::vector<Field> kNumberedFields = {{"NAME", 'C', 20, 0}, {"NOTES", 'M', 10, 0}};

int32_t AppendNumbered(const Handles& handles, int32_t number, MemoText memoOf, bool full,
                       int32_t& slot) {
    double recordNum = number;
    std::string name = "name " + std::to_string(number);
    int32_t status = KvtPutFieldValue(handles.data, handles.memo, &recordNum, 'N', 0, 0, nullptr);
    if (status == 0 && full)
        status = KvtPutFieldValue(handles.data, handles.memo, name.c_str(), 'C', 1, 0, nullptr);
    if (status == 0 && full) status = PutMemo(handles, 2, memoOf(number), false);
    if (status == 0) status = KvtAppendRecord(handles.data, 0, &slot, 0, handles.tag, nullptr);
    return status;
}

// A failed ASSERT only returns from this function, so a caller that goes on must ask the test
// whether it has failed.
void ExpectNumbered(const std::string& path, int32_t atLeast, MemoText memoOf, bool full,
                    int32_t& count) {
    const std::vector<uint8_t> before = ReadFile(path);
    Handles h;
    ASSERT_EQ(OpenTable(path, h, full), 0) << Message(-9);
    ASSERT_EQ(KvtCountRecords(h.data, &count, nullptr), 0);
    ASSERT_GE(count, atLeast);
    ASSERT_LE(count, atLeast + 1);
    Layout layout(h.data);
    int16_t flag = 0;
    for (int32_t i = 1; i <= count; ++i) {
        ASSERT_EQ(layout.Read(h, i, flag), 0) << i;
        ASSERT_EQ(flag, 1);
        // Position and RecordNum must agree, so a gap, a duplicate or a key out of order fails
        // here.
        ASSERT_EQ(layout.Long(0), i);
        if (!full) continue;
        ASSERT_EQ(layout.Text(1), "name " + std::to_string(i));
        std::string memo;
        ASSERT_EQ(FetchMemo(h, layout.Long(2), memo), 0) << Message(-8);
        ASSERT_EQ(memo, memoOf(i));
    }
    ASSERT_EQ(layout.Read(h, count + 1, flag), 0);
    ASSERT_EQ(flag, 0);
    ASSERT_EQ(CloseTable(h), 0);
    // Reading changed nothing; the next writer cuts what a stopped one left.
    EXPECT_TRUE(ReadFile(path) == before);
    ASSERT_EQ(OpenTable(path, h, full), 0);
    double unused = 0;
    // No append follows this put, so the table is written to while its record count stays `count`.
    ASSERT_EQ(KvtPutFieldValue(h.data, h.memo, &unused, 'N', 0, 0, nullptr), 0) << Message(-6);
    ASSERT_EQ(CloseTable(h), 0);
    EXPECT_TRUE(EndsAfterItsRecords(path, count));
}

}  // namespace fixture
