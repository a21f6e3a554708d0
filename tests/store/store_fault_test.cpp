// Failing file operations: for every N, the Nth write, reservation, mapping
// or cut of the store's files fails while a small table with memos fills up.
// Each run must end in a clean error, and the table must then open with
// every acknowledged record and memo, whole, and no reserved space left.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "store/file.h"
#include "tests/store/fixture_table.h"

namespace {

using fixture::Handles;
using fixture::Layout;

constexpr int32_t kRecords = 100;  // the index splits its first leaf
const std::vector<fixture::Field> kFields = {{"NAME", 'C', 20, 0}, {"NOTES", 'M', 10, 0}};

std::string MemoOf(int32_t i) {
    return "memo " + std::to_string(i) + std::string(static_cast<size_t>(i * 37 % 900), 'm');
}

// Appends until done or refused; answers the acknowledged records.
int32_t FillUntilRefused(const std::string& path, int32_t& refusal) {
    Handles h;
    refusal = fixture::OpenTable(path, h);
    if (refusal != 0) return 0;
    int32_t acknowledged = 0;
    for (int32_t i = 1; i <= kRecords && refusal == 0; ++i) {
        double number = i;
        std::string name = "name " + std::to_string(i);
        refusal = KvtPutFieldValue(h.data, h.memo, &number, 'N', 0, 0, nullptr);
        if (refusal == 0)
            refusal = KvtPutFieldValue(h.data, h.memo, name.c_str(), 'C', 1, 0, nullptr);
        if (refusal == 0) refusal = fixture::PutMemo(h, 2, MemoOf(i), false);
        int32_t slot = 0;
        if (refusal == 0) refusal = KvtAppendRecord(h.data, 0, &slot, 0, h.tag, nullptr);
        if (refusal == 0) acknowledged = slot;
    }
    if (refusal != 0) {
        EXPECT_FALSE(fixture::Message(refusal).empty());
    }
    fixture::CloseTable(h);
    return acknowledged;
}

void ExpectWhole(const std::string& path, int32_t acknowledged) {
    Handles h;
    ASSERT_EQ(fixture::OpenTable(path, h), 0) << fixture::Message(-9);
    int32_t count = 0;
    ASSERT_EQ(KvtCountRecords(h.data, &count, nullptr), 0);
    ASSERT_GE(count, acknowledged);
    ASSERT_LE(count, acknowledged + 1);  // the failed append may have reached its last step
    Layout layout(h.data);
    int16_t flag = 0;
    for (int32_t i = 1; i <= count; ++i) {
        ASSERT_EQ(layout.Read(h, i, flag), 0) << i;
        ASSERT_EQ(flag, 1);
        ASSERT_EQ(layout.Long(0), i);
        ASSERT_EQ(layout.Text(1), "name " + std::to_string(i));
        std::string memo;
        ASSERT_EQ(fixture::FetchMemo(h, layout.Long(2), memo), 0) << fixture::Message(-8);
        ASSERT_EQ(memo, MemoOf(i));
    }
    ASSERT_EQ(fixture::CloseTable(h), 0);
    EXPECT_TRUE(fixture::EndsAfterItsRecords(path, count));
}

TEST(StoreFaultTest, EveryFailingFileOperationLeavesTheAcknowledgedRecords) {
    fixture::TempDir dir;
    uint64_t operations = 0;
    for (uint64_t n = 1;; ++n) {
        std::string path = dir.File("fault" + std::to_string(n) + ".dbf");
        ASSERT_EQ(fixture::CreateTable(path, kFields, true), 0);
        vodstor::FixtureFailFileOperation(n);
        int32_t refusal = 0;
        int32_t acknowledged = FillUntilRefused(path, refusal);
        operations = vodstor::FixtureFailFileOperation(0);
        ExpectWhole(path, acknowledged);
        if (HasFailure()) {
            ADD_FAILURE() << "with file operation " << n << " failing";
            break;
        }
        if (operations < n) {
            EXPECT_EQ(refusal, 0);
            EXPECT_EQ(acknowledged, kRecords);
            break;
        }
    }
    EXPECT_GT(operations, 3u * kRecords);
}

}  // namespace
