// vodrix-report's exit codes, one failure of each kind with its one-line
// message: without a server, a wrong password, logins and queries without answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "report_support.h"

namespace report_test {
namespace {

// The exit codes a run or a show gives without a server; the server's own
// are in the tests against it.
TEST(ReportOffline, ExitCodesTellTheFailuresApart) {
    TempDir dir;
    std::ofstream(dir.File("damaged.dbf")) << "not a table";
    std::ofstream(dir.File("bad.json")) << "{";
    // More values than a statement can hold.
    {
        std::ofstream report(dir.File("long.json"));
        report
            << R"({"tables": [{"name": "t", "alias": "a"}], "columns": [{"table": "a", "name": "x"}],
            "selection": [{"table": "a", "field": "x", "type": "text", "operator": "in", "values": [)";
        for (int i = 0; i < 20000; ++i) report << (i ? ", " : "") << "\"value " << i << "\"";
        report << "]}]}";
    }
    // A driver whose store library beside it is no library: InitInfoLib answers 13.
    fs::create_directories(dir.File("nostore"));
    fs::copy_file(std::string(std::getenv("VODRIX_BUILD_DIR")) + "/vodrix.so",
                  dir.File("nostore/vodrix.so"));
    std::ofstream(dir.File("nostore/vodstor.so")) << "not a library";
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"show", dir.File("missing.dbf")}, 1, "no saved data at"},
        {{"show", dir.File("damaged.dbf")}, 7, "the saved table " + dir.File("damaged.dbf")},
        {{"--library", dir.File("none.so"), "show", dir.File("damaged.dbf")},
         4,
         "cannot load the library"},
        {{"sql", dir.File("bad.json")}, 2, "not valid JSON"},
        {{"--library", dir.File("nostore/vodrix.so"), "show", dir.File("damaged.dbf")},
         23,
         "InitInfoLib failed with code 13 (no store library found)"},
        {{"run", Sample("catalogue"), "--save", dir.File("c.dbf"), "-S", "127.0.0.1:1", "-U", "u"},
         3,
         "cannot log in to 127.0.0.1:1 as u"},
        {{"run", Sample("catalogue"), "--save", dir.File("c.dbf"), "-S", "127.0.0.1,1", "-U", "u"},
         3,
         "cannot log in to 127.0.0.1:1 as u"},
        {{"run", Sample("catalogue"), "--save", dir.File("c.dbf"), "-S",
          "no-such-host.invalid:1433", "-U", "u"},
         3,
         "the host no-such-host.invalid is not found"},
        {{"run", Sample("catalogue"), "--save", dir.File("c.dbf"), "-S", "no_such_server", "-U",
          "u"},
         3,
         "no server of that name is configured in freetds.conf"},
        {{"sql", dir.File("long.json")},
         2,
         "the report cannot be written as a statement: BuildSQLQuery failed with code 1"},
        {{"run", dir.File("long.json"), "--save", dir.File("c.dbf"), "-S", "127.0.0.1:1", "-U",
          "u"},
         2,
         "the report cannot be written as a statement"},
    };
    for (const auto& test : cases) {
        std::vector<std::string> arguments = {Program()};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        const ProgramResult run = RunProgram(arguments, {{"VODRIX_PASSWORD", "unused"}});
        EXPECT_EQ(run.exitCode, test.exitCode) << test.message << "\n" << run.err;
        EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.find(": Success"), std::string::npos) << run.err;
    }
}

TEST_F(ReportAgainstServer, AWrongPasswordIsAClearFailure) {
    const ProgramResult run =
        Run(Sample("catalogue"), dir_.File("c.dbf"), {}, "not-the-password-42");
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("cannot log in to"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("not-the-password-42"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_.File("c.dbf")));
}

// after --login-timeout with one line and exit 3. A login that waited for
// ever would hold the test until the suite's own time limit.
TEST(ReportFailedRun, ALoginWithoutAnswerEndsAtTheLoginTimeout) {
    SilentListener listener;
    TempDir dir;
    const ProgramResult run = RunProgram(
        {Program(), "run", Sample("catalogue"), "--save", dir.File("c.dbf"), "-S",
         "127.0.0.1:" + std::to_string(listener.Port()), "-U", "u", "--login-timeout", "2"},
        {{"VODRIX_PASSWORD", "unused"}});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("cannot log in to 127.0.0.1:"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(dir.File("c.dbf")));
}

// A query whose answer does not come within --timeout: one line, exit 1.
TEST(ReportFailedRun, AQueryWithoutAnswerEndsAtTheTimeout) {
    TempDir dir;
    fs::create_directories(dir.File("saved"));
    const ProgramResult run =
        RunNumbers(NumbersScript(dir, 10, "", "delay 60000"), dir, {"--timeout", "1"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("the query had no answer within 1 s"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(fs::is_empty(dir.File("saved")));
}

// An answer without result columns, or one that fails while its result is
// described, is told as the server's answer (exit 5) in one line with its
// cause; nothing is saved, and a table that a refresh would replace stays.
TEST(ReportExitCodes, AnAnswerWithoutResultColumnsIsNamed) {
    const struct {
        const char* answer;
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {"done 0", {}, "the server answered the statement without any result columns"},
        {"done 0", {"--refresh"}, "the server answered the statement without any result columns"},
        {"done 0\nerror 50000 16 The result went missing",
         {},
         "the server's answer to the statement cannot be saved: The result went missing "
         "(CreateSavedData failed with code 1)"},
    };
    for (const auto& test : cases) {
        TempDir dir;
        fs::create_directories(dir.File("saved"));
        const bool refresh = !test.options.empty();
        if (refresh) {
            ASSERT_EQ(RunNumbers(NumbersScript(dir, 5, ""), dir).exitCode, 0);
        }
        const auto before = FolderContents(dir.File("saved"));
        const std::string script = dir.File("answer.script");
        std::ofstream(script) << "query select\n" << test.answer << "\n";
        const ProgramResult run = RunNumbers(script, dir, test.options);
        EXPECT_EQ(run.exitCode, 5) << test.answer << "\n" << run.err;
        EXPECT_NE(run.err.find(test.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(FolderContents(dir.File("saved")), before) << test.answer;
        EXPECT_TRUE(fs::is_empty(dir.File("tmp"))) << test.answer;
    }
}

}  // namespace
}  // namespace report_test
