// Writers that die: a process killed at random points while appending, and
// one whose writes start failing (file size limit), leave tables that open
// with every acknowledged record, memo and index entry, and without the
// space they had reserved ahead once opened for writing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "tests/store/fixture_table.h"
#include "tests/store/numbered_records.h"

namespace {

using fixture::Handles;

std::string MemoOf(int32_t i) {
    return "memo of record " + std::to_string(i) + std::string(static_cast<size_t>(i % 700), '#');
}

// Appends records until stopped, counting acknowledged appends in `acknowledged`.
// Without `full` only RecordNum is put: the index then grows faster than the table.
int32_t AppendForever(const std::string& path, std::atomic<int32_t>* acknowledged,
                      bool full = true) {
    Handles h;
    if (fixture::OpenTable(path, h, full) != 0) return -100;
    for (int32_t i = acknowledged->load() + 1;; ++i) {
        int32_t slot = 0;
        int32_t status = fixture::AppendNumbered(h, i, MemoOf, full, slot);
        if (status != 0) return status;
        acknowledged->store(slot);
    }
}

TEST(StoreCrashTest, KilledWriterLeavesEveryAcknowledgedRecord) {
    fixture::TempDir dir;
    std::string path = dir.File("crash.dbf");
    ASSERT_EQ(fixture::CreateTable(path, fixture::kNumberedFields, true), 0);
    auto* acknowledged = static_cast<std::atomic<int32_t>*>(
        mmap(nullptr, sizeof(std::atomic<int32_t>), PROT_READ | PROT_WRITE,
             MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(acknowledged, MAP_FAILED);
    new (acknowledged) std::atomic<int32_t>(0);
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> pause(1, 40000);
    int32_t count = 0;
    for (int round = 0; round < 25; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(AppendForever(path, acknowledged) == 0 ? 0 : 1);
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself in round " << round;
        fixture::ExpectNumbered(path, acknowledged->load(), MemoOf, true, count);
        if (HasFatalFailure()) break;
        acknowledged->store(count);
    }
    EXPECT_GT(count, 200);  // the rounds reached into index splits
    munmap(acknowledged, sizeof(std::atomic<int32_t>));
}

class FailingWriteTest : public ::testing::TestWithParam<bool> {};

TEST_P(FailingWriteTest, FailingWritesAreReportedAndLoseNothing) {
    const bool full = GetParam();
    fixture::TempDir dir;
    std::string path = dir.File("full.dbf");
    ASSERT_EQ(fixture::CreateTable(
                  path, full ? fixture::kNumberedFields : std::vector<fixture::Field>{}, full),
              0);
    auto* acknowledged = static_cast<std::atomic<int32_t>*>(
        mmap(nullptr, sizeof(std::atomic<int32_t>), PROT_READ | PROT_WRITE,
             MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(acknowledged, MAP_FAILED);
    new (acknowledged) std::atomic<int32_t>(0);
    int32_t count = 0;
    for (rlim_t limit : {60000, 150000, 400000}) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The store stops short of the limit itself: no SIGXFSZ ends the writer.
            struct rlimit size = {limit, limit};
            setrlimit(RLIMIT_FSIZE, &size);
            int32_t status = AppendForever(path, acknowledged, full);
            std::string message = fixture::Message(status);
            bool named = message.find("full.") != std::string::npos;
            _exit(status < 0 && status > -100 && named ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "limit " << limit;
        fixture::ExpectNumbered(path, acknowledged->load(), MemoOf, full, count);
        if (HasFatalFailure()) break;
        EXPECT_EQ(count, acknowledged->load());
    }
    EXPECT_GT(count, 100);
    munmap(acknowledged, sizeof(std::atomic<int32_t>));
}

INSTANTIATE_TEST_SUITE_P(MemoOrIndexFirst, FailingWriteTest, ::testing::Bool());

}  // namespace
