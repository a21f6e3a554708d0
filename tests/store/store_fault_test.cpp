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
#include "tests/store/numbered_records.h"

namespace {

using fixture::Handles;

constexpr int32_t kRecords = 100;  // the index splits its first leaf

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
        int32_t slot = 0;
        refusal = fixture::AppendNumbered(h, i, MemoOf, true, slot);
        if (refusal == 0) acknowledged = slot;
    }
    if (refusal != 0) {
        EXPECT_FALSE(fixture::Message(refusal).empty());
    }
    fixture::CloseTable(h);
    return acknowledged;
}

TEST(StoreFaultTest, EveryFailingFileOperationLeavesTheAcknowledgedRecords) {
    fixture::TempDir dir;
    uint64_t operations = 0;
    for (uint64_t n = 1;; ++n) {
        std::string path = dir.File("fault" + std::to_string(n) + ".dbf");
        ASSERT_EQ(fixture::CreateTable(path, fixture::kNumberedFields, true), 0);
        vodstor::FixtureFailFileOperation(n);
        int32_t refusal = 0;
        int32_t acknowledged = FillUntilRefused(path, refusal);
        operations = vodstor::FixtureFailFileOperation(0);
        int32_t count = 0;
        fixture::ExpectNumbered(path, acknowledged, MemoOf, true, count);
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
