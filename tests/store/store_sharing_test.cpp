// Table sets shared by real processes: a replacement killed at each of its
// file operations, readers beside a writer, two writers, two creators of one
// path, a small file size limit, and a damaged record count.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>

#include "store/file.h"
#include "tests/store/fixture_table.h"
#include "tests/store/numbered_records.h"

namespace {

using fixture::Handles;

// The replacement test tells the old set from the new by shape: the old one holds these 60
// numbered records with memos, the new one holds none.
constexpr int32_t kOldRecords = 60;
// One field, so a layout of the new set counts 2 with the RecordNum field the store puts in front.
// It has no memo field, so a finished replacement leaves no set.dbt.
const std::vector<fixture::Field> kNewFields = {{"CODE", 'C', 5, 0}};

// The length depends on the number, so a memo handed out for the wrong record shows. Record 1 gets
// 53 x's, record 28 gets 1484, and record 29 wraps round to 1537 % 1500 = 37.
std::string MemoOf(int32_t i) {
    return "memo " + std::to_string(i) + std::string(static_cast<size_t>(i * 53 % 1500), 'x');
}

// Stops at the first failure but closes in every case, and answers the earlier failure rather than
// what the close said. Numbers start at 1 on each call, so a second fill of one path repeats keys
// instead of going on from the last.
int32_t Fill(const std::string& path, int32_t records) {
    Handles h;
    int32_t status = fixture::OpenTable(path, h);
    for (int32_t i = 1; status == 0 && i <= records; ++i) {
        int32_t slot = 0;
        status = fixture::AppendNumbered(h, i, MemoOf, true, slot);
    }
    int32_t closed = fixture::CloseTable(h);
    return status != 0 ? status : closed;
}

// The names in the folder other than the table set's own files.
std::set<std::string> Strays(const fixture::TempDir& dir) {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        std::string name = entry.path().filename().string();
        if (name != "set.dbf" && name != "set.dbt" && name != "set.mdx") found.insert(name);
    }
    return found;
}

// Answers the raw wait status: callers check WIFEXITED before they read an exit code from it.
int WaitFor(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// Shared between a test and the processes it forks.
template <typename T>
T* SharedCounter() {
    // A shared anonymous mapping stays the same memory after fork, so what a child stores the
    // parent reads. It must be made before the fork; an ordinary variable would be copied, and the
    // child's counts lost with it.
    void* at = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return at == MAP_FAILED ? nullptr : new (at) T(0);
}

TEST(StoreSharingTest, ReplacementKilledAtAnyStepLeavesTheWholeOldSetOrTheWholeNewOne) {
    fixture::TempDir dir;
    const std::string path = dir.File("set.dbf");
    int olds = 0;
    int news = 0;
    // Each round builds the old set anew and kills the replacement one file operation later than
    // the round before. The loop normally ends at the first step the child outlives; 200 only
    // bounds it.
    for (uint64_t step = 1; step < 200; ++step) {
        ASSERT_EQ(fixture::CreateTable(path, fixture::kNumberedFields, true), 0);
        ASSERT_EQ(Fill(path, kOldRecords), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Armed after the fork, so it counts the child's operations alone and the parent's
            // later calls run on undisturbed.
            vodstor::FixtureEndAtFileOperation(step);
            // _exit leaves at once. Returning would carry on with the parent's tests in the child
            // and remove the folder the parent still uses.
            _exit(fixture::CreateTable(path, kNewFields, false) == 0 ? 0 : 1);
        }
        int status = WaitFor(child);
        ASSERT_TRUE(WIFEXITED(status)) << "step " << step;
        // The kill shows as an exit code of its own, not as a signal, which is why WIFEXITED is
        // asserted for killed children too.
        const bool killed = WEXITSTATUS(status) == vodstor::kFixtureKilledStatus;
        ASSERT_TRUE(killed || WEXITSTATUS(status) == 0) << "step " << step;
        Handles h;
        // The first open after the kill. Leftovers in the folder are looked for only after this
        // open and its close.
        ASSERT_EQ(fixture::OpenTable(path, h, false), 0)
            << "step " << step << ": " << fixture::Message(-8);
        const int32_t fields = fixture::Layout(h.data).Count();
        int32_t count = -1;
        ASSERT_EQ(KvtCountRecords(h.data, &count, nullptr), 0);
        ASSERT_EQ(fixture::CloseTable(h), 0);
        if (fields == 2) {
            ++news;
            EXPECT_EQ(count, 0) << "step " << step;
            EXPECT_FALSE(std::filesystem::exists(dir.File("set.dbt"))) << "step " << step;
        } else {
            ++olds;
            // The old set may survive only a killed child: a create that answered 0 must have put
            // the new set in place.
            ASSERT_TRUE(killed) << "step " << step;
            fixture::ExpectNumbered(path, kOldRecords, MemoOf, true, count);
            ASSERT_EQ(count, kOldRecords) << "step " << step;
        }
        EXPECT_EQ(Strays(dir), std::set<std::string>{}) << "step " << step;
        if (HasFailure() || !killed) break;
    }
    // The round that ends unkilled gives one new set by itself, so the second bound asks for at
    // least one more, left by a killed child.
    EXPECT_GT(olds, 3);
    EXPECT_GT(news, 1);  // a kill after the journal was durable still gave the new set
}

TEST(StoreSharingTest, ReadersOpeningBesideAWriterChangeNothingItWrites) {
    fixture::TempDir dir;
    const std::string path = dir.File("set.dbf");
    ASSERT_EQ(fixture::CreateTable(path, fixture::kNumberedFields, true), 0);
    constexpr int32_t kRecords = 150000;
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        Handles h;
        int32_t status = fixture::OpenTable(path, h, false);
        for (int32_t i = 1; status == 0 && i <= kRecords; ++i) {
            int32_t slot = 0;
            status = fixture::AppendNumbered(h, i, MemoOf, false, slot);
        }
        if (status == 0) status = fixture::CloseTable(h);
        _exit(status == 0 ? 0 : 1);
    }
    for (int reader = 0; reader < 30; ++reader) {
        Handles h;
        const int32_t opened = fixture::OpenTable(path, h);
        ASSERT_EQ(opened, 0) << fixture::Message(opened);
        int32_t count = 0;
        ASSERT_EQ(KvtCountRecords(h.data, &count, nullptr), 0);
        fixture::Layout layout(h.data);
        int16_t flag = 0;
        // A reader may open before any record is counted, and then there is nothing to read.
        // Otherwise the last position must hold its own number, as the writer appends 1, 2, 3 and
        // on.
        if (count > 0) {
            ASSERT_EQ(layout.Read(h, count, flag), 0);
            EXPECT_EQ(layout.Long(0), count);
        }
        ASSERT_EQ(fixture::CloseTable(h), 0);
        // Thirty pauses of 20 ms spread the opens over at least 0.6 s of the writer's run.
        usleep(20000);
    }
    int status = WaitFor(writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    int32_t count = 0;
    fixture::ExpectNumbered(path, kRecords, MemoOf, false, count);
    EXPECT_EQ(count, kRecords);
}

TEST(StoreSharingTest, ASecondWriterIsRefusedAndNothingAcknowledgedIsLost) {
    fixture::TempDir dir;
    const std::string path = dir.File("set.dbf");
    ASSERT_EQ(fixture::CreateTable(path, fixture::kNumberedFields, true), 0);
    auto* acknowledged = SharedCounter<std::atomic<int32_t>>();
    ASSERT_NE(acknowledged, nullptr);
    auto* refusals = SharedCounter<std::atomic<int32_t>>();
    ASSERT_NE(refusals, nullptr);
    pid_t writers[2];
    for (pid_t& writer : writers) {
        writer = fork();
        ASSERT_GE(writer, 0);
        // The parent goes on to fork the next writer. A child stays in this round and leaves
        // through _exit, so it never forks one itself.
        if (writer != 0) continue;
        // Each appends in turns, until refused or done, counting what was
        // acknowledged. The first value put takes the table, whose count
        // then numbers the records.
        for (int turn = 0; turn < 20; ++turn) {
            Handles h;
            // Each exit code names the step that failed: 1 the open, 2 an error other than a
            // refusal, 3 the close, 4 the count, 5 a slot that does not follow the count.
            if (fixture::OpenTable(path, h) != 0) _exit(1);
            double first = 0;
            int32_t status = KvtPutFieldValue(h.data, h.memo, &first, 'N', 0, 0, nullptr);
            int32_t count = 0;
            // Read only after the put above has taken the table. Before it, the count would be the
            // one seen at opening, and the other writer may have appended since.
            if (status == 0 && KvtCountRecords(h.data, &count, nullptr) != 0) _exit(4);
            for (int32_t i = 0; status == 0 && i < 500; ++i) {
                int32_t slot = 0;
                status = fixture::AppendNumbered(h, count + 1, MemoOf, true, slot);
                // With 500 records counted, the next gets number 501 and must land in slot 501;
                // another slot would mean that two writers overlapped.
                if (status == 0 && slot != ++count) _exit(5);
                // Stored, not added: the slot already counts the records of both writers, and only
                // the one holding the table gets here.
                if (status == 0) acknowledged->store(slot);
            }
            bool refused = status != 0 && fixture::Message(status).find(
                                              "is in use by another program") != std::string::npos;
            if (status != 0 && !refused) _exit(2);
            if (refused) refusals->fetch_add(1);
            if (fixture::CloseTable(h) != 0) _exit(3);
        }
        _exit(0);
    }
    for (pid_t writer : writers) {
        int status = WaitFor(writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
    }
    int32_t count = 0;
    fixture::ExpectNumbered(path, acknowledged->load(), MemoOf, true, count);
    EXPECT_EQ(count, acknowledged->load());
    // One writer alone can reach at most 20 turns of 500 records, which is 10000. More than that
    // proves that both got their turns.
    EXPECT_GT(count, 10000);
}

TEST(StoreSharingTest, TwoProcessesCreatingOnePathEndWithoutASignal) {
    fixture::TempDir dir;
    const std::string path = dir.File("set.dbf");
    pid_t creators[2];
    for (pid_t& creator : creators) {
        creator = fork();
        ASSERT_GE(creator, 0);
        if (creator != 0) continue;
        for (int i = 0; i < 500; ++i) {
            int32_t status = fixture::CreateTable(path, fixture::kNumberedFields, true);
            if (status == 0) status = Fill(path, 3);
            // The other creator may hold the path, or replace it under a fill.
            std::string message = fixture::Message(status);
            bool busy = message.find("in use") != std::string::npos ||
                        message.find("was replaced since it was opened") != std::string::npos;
            // Being shut out by the other creator is expected and the loop tries again; any other
            // failure ends the child with its message on stderr.
            if (status != 0 && !busy) {
                std::fprintf(stderr, "%s\n", message.c_str());
                _exit(1);
            }
        }
        _exit(0);
    }
    for (pid_t creator : creators) {
        int status = WaitFor(creator);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "exit");
    }
    Handles h;
    ASSERT_EQ(fixture::OpenTable(path, h), 0);
    ASSERT_EQ(fixture::CloseTable(h), 0);
    EXPECT_EQ(Strays(dir), std::set<std::string>{});
}

TEST(StoreSharingTest, ASmallFileSizeLimitIsNoSignal) {
    fixture::TempDir dir;
    const std::string path = dir.File("set.dbf");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 256 KiB as both soft and hard limit. It is set in the child because a lowered hard limit
        // cannot in general be raised again and would bind the later tests.
        struct rlimit size = {256 * 1024, 256 * 1024};
        setrlimit(RLIMIT_FSIZE, &size);
        // A small table fits; appending on reaches the limit with a clean error.
        if (fixture::CreateTable(path, fixture::kNumberedFields, true) != 0) _exit(1);
        if (Fill(path, 20) != 0) _exit(2);
        // Passing the limit raises SIGXFSZ, which by default ends the process. The store must
        // answer a negative status instead, with a message that speaks of the limit.
        int32_t status = Fill(path, 100000);
        _exit(status < 0 && fixture::Message(status).find("limit") != std::string::npos ? 0 : 3);
    }
    int status = WaitFor(child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Strays(dir), std::set<std::string>{});
}

TEST(StoreSharingTest, ACountBelowTheRecordsIsReportedAndNothingIsCut) {
    fixture::TempDir dir;
    const std::string path = dir.File("set.dbf");
    ASSERT_EQ(fixture::CreateTable(path, fixture::kNumberedFields, true), 0);
    ASSERT_EQ(Fill(path, 300), 0);
    std::vector<uint8_t> bytes = fixture::ReadFile(path);
    // Bytes 4 to 7 of the table header hold the record count, here made 0 while 300 records
    // follow.
    bytes[4] = bytes[5] = bytes[6] = bytes[7] = 0;
    fixture::WriteFile(path, bytes);
    Handles h;
    int32_t status = fixture::OpenTable(path, h);
    EXPECT_LT(status, 0);
    EXPECT_NE(fixture::Message(status).find("counts 0 records but holds 300"), std::string::npos)
        << fixture::Message(status);
    // The refused open must leave the file as it was damaged; cutting it to the count would throw
    // away all 300 records.
    EXPECT_EQ(fixture::ReadFile(path), bytes);
}

}  // namespace
