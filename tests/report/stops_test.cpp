// Runs that do not end cleanly: failures, kills at any instant, stop signals
// and closed pipes leave the older table as it was and nothing of their own,
// and the next run removes what a killed one left.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "report_support.h"

namespace report_test {
namespace {

// A run that does not end cleanly leaves nothing of its own: no table, no
// temporary files, no temporary Windows directory, and an older table (also
// under --refresh) exactly as it was.
TEST(ReportFailedRun, LeavesTheOlderTableAsItWas) {
    const struct {
        const char* ending;  // after the rows
        int signal;
        int exitCode;
        const char* message;
    } cases[] = {
        {"drop", 0, 6, "the transfer broke off after"},
        // A server error after the rows: the server's text.
        {"fail 8115 16 Arithmetic overflow error converting expression to data type int.", 0, 6,
         "Arithmetic overflow error converting expression to data type int."},
        // A million rows: the signal comes long before their end.
        {"", SIGINT, 130, "interrupted by SIGINT"},
        {"", SIGTERM, 143, "interrupted by SIGTERM"},
    };
    for (const auto& test : cases) {
        for (const bool refresh : {false, true}) {
            const std::string label = std::string(test.ending) + " " + std::to_string(test.signal) +
                                      (refresh ? " --refresh" : "");
            TempDir dir;
            fs::create_directories(dir.File("saved"));
            const ProgramResult first = RunNumbers(NumbersScript(dir, 5, ""), dir);
            ASSERT_EQ(first.exitCode, 0) << first.err;
            const auto before = FolderContents(dir.File("saved"));
            ASSERT_EQ(before.count("numbers.dbf"), 1u);

            const ProgramResult failed = RunNumbers(
                NumbersScript(dir, test.signal ? 1000000 : 3000, test.ending), dir,
                refresh ? std::vector<std::string>{"--refresh"} : std::vector<std::string>{},
                test.signal ? SignalWhenSaving(dir, test.signal) : std::function<void(int)>());
            EXPECT_EQ(failed.exitCode, test.exitCode) << label << "\n" << failed.err;
            EXPECT_NE(failed.err.find(test.message), std::string::npos) << label << "\n"
                                                                        << failed.err;
            EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << "one line\n"
                                                                                 << failed.err;
            EXPECT_EQ(FolderContents(dir.File("saved")), before) << label;
            EXPECT_TRUE(fs::is_empty(dir.File("tmp"))) << label;

            // Without an older table nothing is left at all.
            fs::remove_all(dir.File("saved"));
            fs::create_directories(dir.File("saved"));
            const ProgramResult fresh = RunNumbers(
                NumbersScript(dir, test.signal ? 1000000 : 3000, test.ending), dir, {},
                test.signal ? SignalWhenSaving(dir, test.signal) : std::function<void(int)>());
            EXPECT_EQ(fresh.exitCode, test.exitCode) << label << "\n" << fresh.err;
            EXPECT_TRUE(fs::is_empty(dir.File("saved"))) << label;
            EXPECT_TRUE(fs::is_empty(dir.File("tmp"))) << label;
        }
    }
}

// A run killed at any instant leaves the older table whole or the new one
// whole: never one's table file with the other's index or headings.
TEST(ReportFailedRun, AKillAtAnyInstantLeavesTheWholeOldTableOrTheWholeNewOne) {
    TempDir dir;
    fs::create_directories(dir.File("saved"));
    const std::string oldScript = NumbersScript(dir, 5, ""),
                      newScript = NumbersScript(dir, 400, "");
    const auto rowsShown = [&dir] {
        const ProgramResult show =
            RunProgram({Program(), "show", dir.File("saved/numbers.dbf"), "--format", "csv"}, {});
        EXPECT_EQ(show.exitCode, 0) << show.err;
        return std::count(show.out.begin(), show.out.end(), '\n') - 1;
    };
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(RunNumbers(newScript, dir).exitCode, 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    std::mt19937 random(7);
    std::uniform_int_distribution<long> delay(0, took.count());
    std::set<long> seen;
    for (int round = 0; round < 30; ++round) {
        ASSERT_EQ(RunNumbers(oldScript, dir).exitCode, 0);
        const long wait = delay(random);
        RunNumbers(newScript, dir, {}, [wait](int pid) {
            std::this_thread::sleep_for(std::chrono::microseconds(wait));
            kill(pid, SIGKILL);
        });
        const long rows = rowsShown();
        ASSERT_TRUE(rows == 5 || rows == 400) << rows << " rows after a kill at " << wait << " us";
        EXPECT_FALSE(fs::exists(dir.File("saved/numbers.jnl")));
        seen.insert(rows);
    }
    EXPECT_EQ(seen.size(), 2u) << "the kills fell before and after the commit";
}

// Stop signals in quick succession, any number of them, leave no temporary
// file and no temporary folder, and the older table as it was.
TEST(ReportFailedRun, RepeatedStopSignalsLeaveNothingBehind) {
    const std::vector<std::vector<int>> cases = {{SIGINT, SIGINT},
                                                 {SIGTERM, SIGTERM, SIGTERM},
                                                 {SIGINT, SIGTERM},
                                                 {SIGINT, SIGINT, SIGINT, SIGINT, SIGINT}};
    for (const auto& signals : cases) {
        TempDir dir;
        fs::create_directories(dir.File("saved"));
        ASSERT_EQ(RunNumbers(NumbersScript(dir, 5, ""), dir).exitCode, 0);
        const auto wait = SignalWhenSaving(dir, 0);
        const ProgramResult stopped =
            RunNumbers(NumbersScript(dir, 1000000, ""), dir, {}, [&](int pid) {
                wait(pid);
                for (const int signal : signals) kill(pid, signal);
            });
        EXPECT_NE(stopped.exitCode, 0) << signals.size() << " signals";
        EXPECT_EQ(PartialFiles(dir.File("saved")), std::vector<std::string>{})
            << signals.size() << " signals";
        EXPECT_TRUE(fs::is_empty(dir.File("tmp"))) << signals.size() << " signals";
        const ProgramResult show =
            RunProgram({Program(), "show", dir.File("saved/numbers.dbf"), "--format", "csv"}, {});
        EXPECT_EQ(show.exitCode, 0) << show.err;
        EXPECT_EQ(std::count(show.out.begin(), show.out.end(), '\n'), 6) << "the older five rows";
    }
}

// A reader of the output that goes away (`| head -1`) ends the program
// with 141 through its cleanup: the saved table whole, no temporary folder.
TEST(ReportFailedRun, AClosedOutputPipeLeavesNoTemporaryFolder) {
    TempDir dir;
    fs::create_directories(dir.File("saved"));
    const std::string pipeline =
        "\"$0\" \"$@\" | head -1 >/dev/null; echo \"status ${PIPESTATUS[0]}\" >&2";
    const ProgramResult run =
        RunNumbers(NumbersScript(dir, 200000, ""), dir, {"--format", "csv"}, {});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto before = FolderContents(dir.File("saved"));
    vodrix_test::TdsServerOptions options;
    options.script = NumbersScript(dir, 200000, "");
    vodrix_test::TdsServerFixture server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    const struct {
        std::vector<std::string> arguments;
    } cases[] = {
        {{"run", dir.File("numbers.json"), "--save", dir.File("saved/numbers.dbf"), "-S",
          server.Host() + ":" + std::to_string(server.Port()), "-U", server.User(), "--format",
          "csv"}},
        {{"show", dir.File("saved/numbers.dbf"), "--format", "json"}},
    };
    for (const auto& test : cases) {
        std::vector<std::string> arguments = {"/bin/bash", "-c", pipeline, Program()};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        const ProgramResult piped = RunProgram(
            arguments, {{"VODRIX_PASSWORD", server.Password()}, {"TMPDIR", dir.File("tmp")}});
        EXPECT_NE(piped.err.find("status 141"), std::string::npos) << test.arguments[0] << "\n"
                                                                   << piped.err;
        EXPECT_EQ(piped.err.find("vodrix-report:"), std::string::npos) << piped.err;
        EXPECT_TRUE(fs::is_empty(dir.File("tmp"))) << test.arguments[0];
        EXPECT_EQ(PartialFiles(dir.File("saved")), std::vector<std::string>{});
    }
    EXPECT_EQ(FolderContents(dir.File("saved")).size(), before.size());
}

// Temporary files of a run that was killed are removed by the next run on
// its target; those of another target, or of a process still alive, stay.
TEST(ReportFailedRun, TheNextRunRemovesStaleTemporaryFilesOfItsTarget) {
    TempDir dir;
    fs::create_directories(dir.File("saved"));
    int killed = 0;
    const auto kill9 = SignalWhenSaving(dir, SIGKILL);
    RunNumbers(NumbersScript(dir, 1000000, ""), dir, {}, [&](int pid) {
        killed = pid;
        kill9(pid);
    });
    ASSERT_FALSE(PartialFiles(dir.File("saved")).empty()) << "the kill left the run's files";
    const std::string others[] = {
        dir.File("saved/other-partial-" + std::to_string(killed) + ".dbf"),
        dir.File("saved/numbers-partial-" + std::to_string(getpid()) + ".dbf")};
    for (const std::string& other : others) std::ofstream(other) << "not ours to remove";
    const ProgramResult next = RunNumbers(NumbersScript(dir, 5, ""), dir);
    ASSERT_EQ(next.exitCode, 0) << next.err;
    std::vector<std::string> left = PartialFiles(dir.File("saved"));
    std::sort(left.begin(), left.end());
    std::vector<std::string> kept = {fs::path(others[0]).filename().string(),
                                     fs::path(others[1]).filename().string()};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
}

// The temporary file of an -o output that a killed run left is removed by
// the next run with the same -o; those of another output, or of a process
// still alive, stay.
TEST(ReportFailedRun, TheNextRunRemovesTheStaleTemporaryFileOfItsOutput) {
    TempDir dir;
    fs::create_directories(dir.File("saved"));
    fs::create_directories(dir.File("out"));
    ASSERT_EQ(RunNumbers(NumbersScript(dir, 300000, ""), dir, {"--quiet"}).exitCode, 0);
    const std::vector<std::string> show = {Program(), "show", dir.File("saved/numbers.dbf"),
                                           "--format", "csv"};
    std::vector<std::string> output = show;
    output.insert(output.end(), {"-o", dir.File("out/rows.csv")});
    int killed = 0;
    const auto kill9 = SignalWhenPartial(dir.File("out"), SIGKILL);
    RunProgram(output, {}, [&](int pid) {
        killed = pid;
        kill9(pid);
    });
    ASSERT_EQ(PartialFiles(dir.File("out")).size(), 1u) << "the kill left the output's file";
    ASSERT_FALSE(fs::exists(dir.File("out/rows.csv")));
    std::vector<std::string> kept = {"other-partial-" + std::to_string(killed) + ".csv",
                                     "rows-partial-" + std::to_string(killed) + ".txt",
                                     "rows-partial-" + std::to_string(getpid()) + ".csv"};
    for (const std::string& name : kept) std::ofstream(dir.File("out/" + name)) << "not ours";
    const ProgramResult next = RunProgram(output, {});
    ASSERT_EQ(next.exitCode, 0) << next.err;
    std::vector<std::string> left = PartialFiles(dir.File("out"));
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
    EXPECT_EQ(ReadFile(dir.File("out/rows.csv")), RunProgram(show, {}).out);
}

}  // namespace
}  // namespace report_test
