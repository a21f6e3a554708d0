// Where the rows and files go: outputs over inputs refused before anything is
// written, -o through a link or into a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "report_support.h"

namespace report_test {
namespace {

// An output that would replace an input, or that names nothing, is refused
// with exit 2 and one line before the server is contacted or a file written.
TEST(ReportOutputs, AnOutputOverAnInputIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    {
        // The server is needed just to make a real table for the cases to collide with. The block
        // ends its life before the refusals are tried.
        vodrix_test::TdsServerFixture server;
        ASSERT_TRUE(server.Started()) << server.Error();
        ASSERT_EQ(
            RunAgainst(server, Sample("catalogue"), dir.File("ext/a.dbf"), {"--quiet"}).exitCode,
            0);
    }
    // Several cases count on this file: saving to ext/a.txt is refused because it would write
    // ext/a.dbt, which already belongs to ext/a.dbf.
    ASSERT_TRUE(fs::exists(dir.File("ext/a.dbt")));
    // The report is a copy inside the temporary folder, so that a case that wrote over it would
    // show in TreeContents and leave the sample alone.
    fs::copy_file(Sample("revenue"), dir.File("revenue.json"));
    fs::create_symlink(dir.File("ext/a.dbf"), dir.File("link.dbf"));
    const std::string report = dir.File("revenue.json");
    // The run cases are pointed at this listener, which lets the loop tell a refusal made before
    // any connection from one made after it.
    SilentListener listener;
    const std::vector<std::string> server = {"-S", "127.0.0.1:" + std::to_string(listener.Port()),
                                             "-U", "u"};
    // Puts the command and the report in front and the server options behind, so that a case
    // states just its outputs. The argument is taken by value and changed in place; the show cases
    // don't use it, as they need no server.
    const auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"run", report});
        arguments.insert(arguments.end(), server.begin(), server.end());
        return arguments;
    };
    // Each message is a part of the expected line, not the whole of it. Some cases reach a file by
    // another spelling, such as x/../revenue.json, where no folder x exists, or through link.dbf,
    // so comparing the paths as plain text would not find them.
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {run({"--save", report}), "--save " + report + " is the report file"},
        {run({"--save", dir.File("x/../revenue.json")}), "is the report file"},
        {run({"--save", dir.File("ext/a.txt")}),
         "would write " + dir.File("ext/a.dbt") + ", a file of the table " + dir.File("ext/a.dbf")},
        {run({"--save", dir.File("ext/a.mdx")}), "is named as a table's companion file"},
        {run({"--save", dir.File("revenue.headings.json")}), "is named as a table's companion"},
        {run({"--save", ""}), "--save: give the file name of the table to write"},
        {run({"--save", dir.File("ext")}), "is a folder; give the file name"},
        {run({"--save", dir.File("new/")}), "is a folder; give the file name"},
        {run({"--save", dir.File("t.dbf"), "-o", dir.File("t.dbf")}), "is a file of the table"},
        {run({"--save", dir.File("t.dbf"), "-o", dir.File("t.headings.json")}),
         "is a file of the table"},
        {run({"--save", dir.File("t.dbf"), "-o", report}), "is the report file"},
        {run({"--save", dir.File("t.dbf"), "-o", dir.File("ext/a.mdx")}),
         "is a file of the table " + dir.File("ext/a.dbf")},
        {run({"--save", dir.File("t.dbf"), "-o", ""}), "-o: give a file name"},
        {run({"--save", dir.File("t.dbf"), "--pictures", ""}), "--pictures: give a folder"},
        {run({"--save", dir.File("t.dbf"), "--pictures", report}), "is a file, not a folder"},
        {{"show", dir.File("ext/a.dbf"), "-o", dir.File("ext/a.dbf")}, "is a file of the table"},
        {{"show", dir.File("ext/a.dbf"), "-o", dir.File("ext/../ext/a.dbt")},
         "is a file of the table"},
        {{"show", dir.File("link.dbf"), "-o", dir.File("ext/a.dbf")}, "is a file of the table"},
        {{"show", dir.File("ext/a.dbf"), "-o", dir.File("ext/a.headings.json")},
         "is a file of the table"},
        {{"show", dir.File("ext/a.dbf"), "--pictures", dir.File("ext/a.mdx")},
         "is a file, not a folder"},
    };
    // Taken after the setup is complete. Comparing it after each case catches a file that was
    // added, changed or removed, and a folder such as new that was created on the way to a
    // refusal.
    const auto before = TreeContents(dir.Path());
    for (const auto& test : cases) {
        std::vector<std::string> arguments = {Program()};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        const ProgramResult result = RunProgram(arguments, {{"VODRIX_PASSWORD", "unused"}});
        EXPECT_EQ(result.exitCode, 2) << test.message << "\n" << result.err;
        EXPECT_NE(result.err.find(test.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // Checked within the loop, so that the message names the case that made contact.
        EXPECT_FALSE(listener.Contacted()) << test.message;
        EXPECT_EQ(TreeContents(dir.Path()), before) << test.message;
    }
    // The table read is still whole.
    const ProgramResult show = RunProgram({Program(), "show", dir.File("ext/a.dbf")}, {});
    EXPECT_EQ(show.exitCode, 0) << show.err;
}

// -o through a link replaces the file the link names and keeps the link; a
// pipe (or a device) is written as it is, never replaced by a file.
TEST(ReportOutputs, OutputThroughALinkOrIntoAPipeWritesWhatItNames) {
    TempDir dir;
    {
        vodrix_test::TdsServerFixture server;
        ASSERT_TRUE(server.Started()) << server.Error();
        ASSERT_EQ(RunAgainst(server, Sample("catalogue"), dir.File("c.dbf"), {"--quiet"}).exitCode,
                  0);
    }
    // What show writes to standard output is the reference for both the link and the pipe below.
    const ProgramResult csv =
        RunProgram({Program(), "show", dir.File("c.dbf"), "--format", "csv"}, {});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;

    // The earlier content has to be gone: the comparison with csv.out fails if any of it stays or
    // if the rows are added after it.
    std::ofstream(dir.File("real.csv")) << "older";
    fs::create_symlink(dir.File("real.csv"), dir.File("link.csv"));
    const ProgramResult linked = RunProgram(
        {Program(), "show", dir.File("c.dbf"), "--format", "csv", "-o", dir.File("link.csv")}, {});
    EXPECT_EQ(linked.exitCode, 0) << linked.err;
    // A finished file renamed onto the path given with -o would have turned the link into a
    // regular file.
    EXPECT_TRUE(fs::is_symlink(dir.File("link.csv")));
    EXPECT_EQ(ReadFile(dir.File("real.csv")), csv.out);

    // Held open for reading and writing, the pipe takes the rows without a reader waiting.
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    // O_NONBLOCK ends the read loop below: this descriptor is itself a writer, so the pipe never
    // reports end of file, and a blocking read would wait for ever once it is empty.
    const int pipe = open(dir.File("pipe").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pipe, 0);
    // Nothing is read until the program has ended, so the whole output must fit in the pipe's
    // buffer, 65536 bytes by default on Linux. A larger one would leave the program blocked in its
    // write and the test waiting for it.
    ASSERT_LT(csv.out.size(), 60000u) << "the rows fit in the pipe";
    const ProgramResult piped = RunProgram(
        {Program(), "show", dir.File("c.dbf"), "--format", "csv", "-o", dir.File("pipe")}, {});
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(fs::status(dir.File("pipe")).type(), fs::file_type::fifo);
    std::string received;
    char buffer[4096];
    // Ends when read answers -1 because the pipe is empty.
    for (ssize_t got; (got = read(pipe, buffer, sizeof buffer)) > 0;) {
        received.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe);
    EXPECT_EQ(received, csv.out);
    // PartialFiles looks at this folder alone, which is where both outputs and their targets are.
    EXPECT_EQ(PartialFiles(dir.Path().string()), std::vector<std::string>{});
}

}  // namespace
}  // namespace report_test
