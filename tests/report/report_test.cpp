// vodrix-report end to end: statements of the samples, refreshes against the
// TDS test server checked against the sample database itself, saved tables
// read by perl's XBase, offline reading, pictures, bad report files and
// passwords.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "program_run.h"
#include "tests/common/temp_dir.h"
#include "tests/support/tds_server_fixture.h"

namespace {

namespace fs = std::filesystem;
using report_test::ProgramResult;
using report_test::RunProgram;
using Rows = std::vector<std::vector<std::string>>;

// VODRIX_BUILD_DIR must be set in the environment of the test process: getenv answers null for an
// unset name, and a std::string cannot be built from null.
std::string Program() {
    return std::string(std::getenv("VODRIX_BUILD_DIR")) + "/vodrix-report";
}
std::string Sample(const std::string& name) {
    return std::string(VODRIX_SOURCE_DIR) + "/tools/report/samples/" + name + ".json";
}

// Read in binary mode so that comparisons with saved tables, memos and bitmaps are byte for byte.
// An empty file and one that cannot be opened both give an empty string, so a caller that must
// tell them apart asks fs::exists first, as the picture check of the catalogue test does.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// getline yields no part after a final separator: "a\n" split at the line end gives one part, and
// an empty text gives none. Empty parts in the middle are kept, so "a\t\tb" gives three. DumpTable
// relies on the first rule for lines and works around it for fields.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) parts.push_back(part);
    return parts;
}

using test_support::TempDir;

// The saved table as perl's XBase reads it, without the line of field names.
Rows DumpTable(const std::string& path) {
    // The table is read by a Perl script rather than by the program under test, so a mistake that
    // the program makes both in writing and in reading still shows up as a difference.
    const ProgramResult dump =
        RunProgram({"/usr/bin/perl", std::string(VODRIX_REPORT_TESTS) + "/dump_dbf.pl", path}, {});
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns one. After a failed dump the function still returns the rows it could
    // split.
    EXPECT_EQ(dump.exitCode, 0) << dump.err;
    Rows rows;
    const std::vector<std::string> lines = Split(dump.out, '\n');
    for (std::size_t i = 1; i < lines.size(); ++i) rows.push_back(Split(lines[i] + "\t", '\t'));
    return rows;
}

// What the sample database itself answers, NULL as nothing.
std::vector<std::vector<std::optional<std::string>>> Oracle(const std::string& database,
                                                            const std::string& query) {
    // The answer comes straight from the SQLite file behind the test server, opened read-only, so
    // it does not pass through the server, the driver or the saved table that the tests compare
    // with it.
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // The handle is owned from here on and closed when the function returns. sqlite3_close refuses
    // to close a database with an unfinished statement, so the statement has to be finalized
    // before this object goes out of scope.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db.get(), query.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db.get());
    std::vector<std::vector<std::optional<std::string>>> rows;
    // A query that does not compile leaves the statement null. The failure is already recorded
    // above, the loop is skipped, and finalizing a null statement does nothing, so the caller gets
    // an empty result.
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        auto& row = rows.emplace_back();
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            // SQLite converts numbers to text here and answers a null pointer for SQL NULL, which
            // becomes nullopt; an empty text stays an empty string. The pointer is valid only
            // until the next step, so the text is copied into the row at once.
            const auto* text = sqlite3_column_text(statement, c);
            row.push_back(text ? std::optional<std::string>(reinterpret_cast<const char*>(text))
                               : std::nullopt);
        }
    }
    sqlite3_finalize(statement);
    return rows;
}

// Brings the hex digits of SQLite's hex(), which are upper case, to the lower case in which the
// saved pictures are dumped and in which the catalogue test spells out the bytes of a file.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ::tolower);
    return text;
}

// Each sample's statement is compared with a golden file as a whole text. The form without an
// option and "--join-syntax old" share the ".sql" file, which fixes the old join as the default;
// "ansi" has its own ".ansi.sql" file. A deliberate change to the generated SQL therefore needs
// the golden files changed too.
TEST(ReportSql, SamplesGiveTheExpectedStatementsInBothJoinForms) {
    struct Form {
        std::vector<std::string> option;
        const char* golden;
    };
    // Three forms times two samples make six runs; revenue in the ansi form, for example, is
    // compared with golden/revenue.ansi.sql. The join option is put before the "sql" command
    // because it is passed as an option of the program as a whole.
    for (const Form& form : {Form{{}, ".sql"}, Form{{"--join-syntax", "old"}, ".sql"},
                             Form{{"--join-syntax", "ansi"}, ".ansi.sql"}}) {
        for (const std::string name : {"revenue", "catalogue"}) {
            std::vector<std::string> arguments = {Program()};
            arguments.insert(arguments.end(), form.option.begin(), form.option.end());
            arguments.insert(arguments.end(), {"sql", Sample(name)});
            const ProgramResult sql = RunProgram(arguments, {});
            EXPECT_EQ(sql.exitCode, 0) << sql.err;
            EXPECT_EQ(sql.out,
                      ReadFile(std::string(VODRIX_REPORT_TESTS) + "/golden/" + name + form.golden))
                << name << form.golden;
        }
    }
}

// The same report is written twice, differing only in the character between date and time, and
// both must give the same statement.
TEST(ReportSql, ADateAndTimeMayBeWrittenWithT) {
    TempDir dir;
    std::string statements[2];
    const char* const forms[] = {"1999-01-31 12:30:00", "1999-01-31T12:30:00"};
    for (int i = 0; i < 2; ++i) {
        // The stream is a temporary that is destroyed at the end of the statement, so the file is
        // flushed and closed before the program reads it. The second round replaces the file of
        // the first.
        std::ofstream(dir.File("d.json")) << R"({"tables": [{"name": "orders", "alias": "o"}],
                   "columns": [{"table": "o", "name": "order_id"}],
                   "selection": [{"table": "o", "field": "order_date", "type": "datetime",
                                  "operator": "=", "values": [")"
                                          << forms[i] << "\"]}]}";
        const ProgramResult sql = RunProgram({Program(), "sql", dir.File("d.json")}, {});
        EXPECT_EQ(sql.exitCode, 0) << sql.err;
        statements[i] = sql.out;
    }
    // Checking that the literal is really there keeps the comparison below from passing on two
    // statements that are alike but lack the value. The form with a space is the one that reaches
    // the statement in both cases.
    EXPECT_NE(statements[0].find("1999-01-31 12:30:00"), std::string::npos) << statements[0];
    EXPECT_EQ(statements[1], statements[0]);
}

// A loopback port that listens but is never served: a report file that is
// refused must not make the program connect to it.
class SilentListener {
  public:
    // The socket does not block, so that accept in Contacted() answers at once when no connection
    // waits instead of hanging the test.
    SilentListener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
        // The zeroed address leaves the port at 0, which lets the system choose a free one. Tests
        // running side by side therefore do not compete for a fixed number.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
        // From here the system completes connections by itself, up to the backlog, although nobody
        // accepts them. A client thus connects successfully and then waits for an answer that does
        // not come, which is what the login timeout test needs.
        listen(fd_, 4);
        // The port chosen by bind is known only after asking the socket for its address; it comes
        // in network byte order, hence ntohs.
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { close(fd_); }
    int Port() const { return port_; }
    // A connection made during a run stays queued after the program has ended, so asking once
    // after the run is enough. Each call takes at most one connection off the queue, which means
    // that a positive answer is not repeated by the next call.
    bool Contacted() const {
        const int peer = accept(fd_, nullptr, nullptr);
        if (peer >= 0) close(peer);
        return peer >= 0;
    }

  private:
    // Closed by the destructor. The class declares no copy operations of its own, so a listener is
    // to be used in place: a copy would close the same descriptor a second time.
    int fd_;
    int port_ = 0;
};

// Each case is a report with one fault, and the expected message gives the place of the fault as a
// path such as selection[0].values[0]. Everything else on the command line is complete, so exit
// code 2 can be traced to the report file.
TEST(ReportFile, FaultsNameTheirPlaceAndNothingReachesTheServer) {
    // The two fragments are valid on their own and are put together with one faulty part per case.
    // Their length matters to the case that expects column 173: one brace, 39 characters of
    // tables, a comma and 40 of columns make 81, and the number 1e400 begins 92 characters later.
    // Changing a fragment moves that column.
    const std::string table = R"("tables": [{"name": "t", "alias": "a"}])";
    const std::string column = R"("columns": [{"table": "a", "name": "x"}])";
    // The first text is 12 characters long and breaks off after its bracket, so the parser reports
    // column 13, one past the end. In the date case 1999 is not a leap year, which makes
    // 1999-02-29 well formed but not a date. Several values carry SQL fragments to show that they
    // are refused as numbers, dates or names instead of reaching a statement.
    const struct {
        std::string json;
        std::string message;
    } cases[] = {
        {"{\"tables\": [", "not valid JSON: parse error at line 1, column 13"},
        {"{" + column + "}", "missing \"tables\""},
        {"{" + table + "}", "missing \"columns\""},
        {"{" + table + R"(, "columns": [{"table": "b", "name": "x"}]})",
         "columns[0].table: no table has the alias \"b\""},
        {"{" + table + R"(, "columns": [{"table": "a", "name": "x", "aggregate": "total"}]})",
         "columns[0].aggregate: unknown value \"total\""},
        {"{" + table + R"(, "columns": [{"table": "a", "name": "[x]; drop table t --]"}]})",
         "columns[0].name: a bracketed name must end with its only ']'"},
        {"{" + table + "," + column + R"(, "colour": 1})", "colour: unknown key"},
        {"{" + table + "," + column +
             R"(, "selection": [{"table": "a", "field": "n", "type": "number", "operator": "=", "values": ["1 or 1=1"]}]})",
         "selection[0].values[0]: expected a number, found \"1 or 1=1\""},
        {"{" + table + "," + column +
             R"(, "selection": [{"table": "a", "field": "d", "type": "date", "operator": "between", "values": ["1999-02-29", "1999-03-01"]}]})",
         "selection[0].values[0]: no such date: \"1999-02-29\""},
        {"{" + table + "," + column +
             R"(, "selection": [{"table": "a", "field": "d", "type": "datetime", "operator": "=", "values": ["1999-01-01 12:00' or 1=1"]}]})",
         "selection[0].values[0]: expected YYYY-MM-DD HH:MM:SS"},
        {"{" + table + "," + column +
             R"(, "selection": [{"table": "a", "field": "n", "type": "number", "operator": "between", "values": [1]}]})",
         "selection[0].values: this operator takes exactly two values"},
        {"{" + table + "," + column +
             R"(, "grouped_selection": ["(", {"table": "a", "field": "n", "type": "number", "operator": "=", "values": [1]}]})",
         "grouped_selection: a \"(\" is not closed"},
        {"{" + table + "," + column +
             R"(, "grouped_selection": [{"table": "a", "field": "n", "type": "number", "operator": "=", "values": [1]}, "and"]})",
         "grouped_selection: the list ends with \"and\""},
        {"{" + table + "," + column +
             R"(, "selection": [{"table": "a", "field": "n", "type": "number", "operator": "=", "values": [1e400]}]})",
         "line 1, column 173: a number beyond the range of a double"},
        {"{" + table + "," + column +
             R"(, "selection": [{"table": "a", "field": "n", "type": "number", "operator": "=", "values": [123456789012345678901234567890]}]})",
         "selection[0].values[0]: a whole number this large is not kept exactly"},
        {R"({"tables": [{"name": "t", "alias": "1"}], )" + column + "}",
         "tables[0].alias: an alias must begin with a letter or '_'"},
    };
    TempDir dir;
    // One listener serves all the cases. As none of them may connect, its queue must be empty
    // after each run, and the first case that does connect is the one named in the failure.
    SilentListener listener;
    for (const auto& test : cases) {
        const std::string path = dir.File("bad.json");
        std::ofstream(path) << test.json;
        // A save target, a server, a user and a password are all given, so that nothing but the
        // report file can be the reason for stopping before the connection.
        const ProgramResult run =
            RunProgram({Program(), "run", path, "--save", dir.File("bad.dbf"), "--server",
                        "127.0.0.1:" + std::to_string(listener.Port()), "--user", "u"},
                       {{"VODRIX_PASSWORD", "unused"}});
        EXPECT_EQ(run.exitCode, 2) << test.json << "\n" << run.err;
        // The path is part of the expected text: a message must begin its place with the file it
        // speaks of, followed by the position inside it.
        EXPECT_NE(run.err.find(path + ": " + test.message), std::string::npos) << test.json << "\n"
                                                                               << run.err;
        EXPECT_FALSE(listener.Contacted()) << test.json;
    }
    EXPECT_FALSE(fs::exists(dir.File("bad.dbf")));
}

// The option is refused as a usage error with exit code 2, and the value typed after it must not
// come back in either output stream, where it could end up in a log.
TEST(ReportCommandLine, APasswordOptionIsRefused) {
    const ProgramResult run =
        RunProgram({Program(), "run", Sample("catalogue"), "--save", "/tmp/x.dbf", "--server",
                    "127.0.0.1:1", "--user", "u", "--password", "s3cret-on-the-line"},
                   {});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out.find("s3cret-on-the-line"), std::string::npos);
    EXPECT_EQ(run.err.find("s3cret-on-the-line"), std::string::npos);
}

// Unknown options and commands are named, values never shown; a port that
// is not a number is refused before anything is contacted.
TEST(ReportCommandLine, MistakesAreNamedWithoutTheirValues) {
    SilentListener listener;
    const std::string server = "127.0.0.1:" + std::to_string(listener.Port());
    // The value s3cret-value stands wherever a user might mistype something confidential: in a
    // misspelt option, as a loose argument, as a port or glued to a short option. The second field
    // is the part of the message that names the mistake without that value.
    const struct {
        std::vector<std::string> arguments;
        std::string named;
    } cases[] = {
        {{"run", Sample("catalogue"), "--save", "/tmp/x.dbf", "-S", server, "-U", "u",
          "--pasword=s3cret-value"},
         "unknown option --pasword"},
        {{"run", Sample("catalogue"), "--save", "/tmp/x.dbf", "-S", server, "-U", "u",
          "s3cret-value"},
         "unexpected argument, not shown"},
        {{"frobnicate", "s3cret-value"}, "unknown command frobnicate"},
        {{"run", Sample("catalogue"), "--save", "/tmp/x.dbf", "-S", "127.0.0.1:s3cret-value", "-U",
          "u"},
         "--server: expected host:port"},
        {{"--quote-char", "[", "sql", Sample("catalogue")}, "--quote-char: brackets"},
        {{"run", Sample("catalogue"), "--save", "/tmp/x.dbf", "-U", "u"}, "--server (or DSQUERY)"},
        // Glued to a short option, as other tools take a password.
        {{"run", Sample("catalogue"), "--save", "/tmp/x.dbf", "-S", server, "-U", "u",
          "-Ps3cret-value"},
         "unknown option -P (a password is never taken"},
        {{"run", Sample("catalogue"), "--save", "/tmp/x.dbf", "-S", server, "-U", "u",
          "-qPs3cret-value"},
         "unknown option -q; see --help"},
        {{"show", "/tmp/x.dbf", "-xs3cret-value"}, "unknown option -x; see --help"},
        {{"run", Sample("catalogue"), "--save", "/tmp/x.dbf", "-S", server, "-U", "u", "--timeout",
          "s3cret-value"},
         "--timeout: not a whole number of seconds from 1 to 86400"},
        {{"run", Sample("catalogue"), "--save", "/tmp/x.dbf", "-S", server, "-U", "u",
          "--login-timeout", "0"},
         "--login-timeout: not a whole number of seconds"},
    };
    for (const auto& test : cases) {
        std::vector<std::string> arguments = {Program()};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        // DSQUERY is given as empty for the case without -S, whose expected message names that
        // variable as the other source of the server.
        const ProgramResult run =
            RunProgram(arguments, {{"VODRIX_PASSWORD", "unused"}, {"DSQUERY", ""}});
        EXPECT_EQ(run.exitCode, 2) << test.named;
        EXPECT_NE(run.err.find(test.named), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("s3cret-value"), std::string::npos) << run.err;
        // rfind with position 0 can match only at the start of the text, so this asks whether the
        // message begins with the program's name. Together with the count of line ends below it
        // fixes the form of an error: one line, with the prefix.
        EXPECT_EQ(run.err.rfind("vodrix-report: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(listener.Contacted()) << test.named;
    }
}

// Options that have nothing to do with a password are not answered with the password rule.
TEST(ReportCommandLine, OtherUnknownOptionsGetNoPasswordLecture) {
    // These come close to common options of other tools. They must get the plain message about an
    // unknown option, unlike -P in the test above, whose message adds the rule about passwords.
    for (const char* option : {"-v", "-?", "--verbose"}) {
        const ProgramResult run = RunProgram({Program(), option}, {});
        EXPECT_EQ(run.exitCode, 2) << option;
        EXPECT_NE(run.err.find(std::string("unknown option ") + option), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("password"), std::string::npos) << run.err;
    }
}

// The parts are searched one by one rather than comparing the whole text, so wording and layout
// around them may change. The line about exit code 7 in the help has to agree with the code that
// the tests of damaged tables expect.
TEST(ReportCommandLine, VersionAndHelpNameWhatTheyShow) {
    const ProgramResult version = RunProgram({Program(), "--version"}, {});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    for (const char* part :
         {"vodrix-report 1.0", "FreeTDS freetds v", "interface 1.0", "store ", "vodstor.so"}) {
        EXPECT_NE(version.out.find(part), std::string::npos) << part << "\n" << version.out;
    }
    const ProgramResult help = RunProgram({Program(), "run", "--help"}, {});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* part :
         {"{table,csv,tsv,json}", "host:port, or a server name from freetds.conf",
          "--login-timeout", "7   a damaged saved table"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
    }
}

// Runs a report against the server; the password travels only in the
// environment, and neither it nor the server's own appears in the arguments or the output.
ProgramResult RunAgainst(const vodrix_test::TdsServerFixture& server, const std::string& report,
                         const std::string& table, std::vector<std::string> extra = {},
                         const std::string& password = "") {
    // The server's address, user and database come from the running fixture. Extra options are
    // appended after these, so a test can add to the command line but does not have to repeat it.
    std::vector<std::string> arguments = {Program(),
                                          "run",
                                          report,
                                          "--save",
                                          table,
                                          "--server",
                                          server.host() + ":" + std::to_string(server.port()),
                                          "--user",
                                          server.user(),
                                          "--database",
                                          server.databaseName()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    // An empty password means the server's own. A test of a failed login passes a different text,
    // and then both that text and the real password are looked for below.
    const std::string secret = password.empty() ? server.password() : password;
    // The check comes before the run because arguments can be seen by other processes. It needs
    // passwords that are not empty: an empty text is found at position 0 of any string, so the
    // comparison with npos would fail for every argument.
    for (const std::string& argument : arguments) {
        EXPECT_EQ(argument.find(secret), std::string::npos);
        EXPECT_EQ(argument.find(server.password()), std::string::npos);
    }
    ProgramResult result = RunProgram(arguments, {{"VODRIX_PASSWORD", secret}});
    for (const std::string& output : {result.out, result.err}) {
        EXPECT_EQ(output.find(secret), std::string::npos);
        EXPECT_EQ(output.find(server.password()), std::string::npos);
    }
    return result;
}

// GoogleTest makes a new object of this class for each test, so each one has its own server and
// its own folder, and no test sees tables saved by another.
class ReportAgainstServer : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so a server that did not start is
    // reported once with its own error instead of as a series of failed logins.
    void SetUp() override { ASSERT_TRUE(server_.started()) << server_.error(); }

    ProgramResult Run(const std::string& report, const std::string& table,
                      std::vector<std::string> extra = {}, const std::string& password = "") {
        return RunAgainst(server_, report, table, std::move(extra), password);
    }

    vodrix_test::TdsServerFixture server_;
    TempDir dir_;
};

// The selection of the catalogue sample written as plain SQL, so a change to that sample has to be
// made here too. The columns are numbered from 0, the picture being 5 and in hex. A saved row has
// the record number in front, so column k here is compared with field k + 1 there.
const char* const kCatalogueOracle =
    "SELECT p.product_id, p.name, s.name, p.unit_price, p.description, hex(p.picture) "
    "FROM products p JOIN suppliers s ON p.supplier_id = s.supplier_id "
    "WHERE p.product_id BETWEEN 1 AND 12 AND p.discontinued = 0 ORDER BY p.product_id";

// Compares the saved table, read by XBase, with the database row by row, and the picture files
// with the same bytes once more. Both sides are in product order, which is why the rows can be
// matched by index.
TEST_F(ReportAgainstServer, CatalogueSavesTheDatabaseRowsWithMemosAndPictures) {
    const ProgramResult run =
        Run(Sample("catalogue"), dir_.File("catalogue.dbf"), {"--pictures", dir_.File("pictures")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("rows/s"), std::string::npos);

    const auto expected = Oracle(server_.databasePath(), kCatalogueOracle);
    const Rows saved = DumpTable(dir_.File("catalogue.dbf"));
    // The sizes are asserted because the loop indexes both lists with one counter. The check for
    // an empty answer then keeps the test from passing without having compared a single row.
    ASSERT_EQ(saved.size(), expected.size());
    ASSERT_FALSE(expected.empty());
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const auto& want = expected[i];
        const auto& got = saved[i];
        // Seven fields are the record number and the six columns of the query; the count is
        // asserted because all seven are addressed below.
        ASSERT_EQ(got.size(), 7u);
        EXPECT_EQ(got[0], std::to_string(i + 1));
        EXPECT_EQ(got[1], *want[0]);
        EXPECT_EQ(got[2], *want[1]);
        EXPECT_EQ(got[3], *want[2]);
        // The table stores the price as a count of hundredths, so 27.24 in the database is 2724 in
        // the file. The small tolerance absorbs the rounding of the multiplication in floating
        // point.
        EXPECT_NEAR(std::stod(got[4]), std::stod(*want[3]) * 100, 1e-6) << "price in hundredths";
        if (want[4]) {
            EXPECT_EQ(got[5], *want[4]);
        } else {
            // A NULL description is saved as nothing or as blanks. find_first_not_of answers npos
            // for an empty field as well as for one of spaces only, so both are accepted.
            EXPECT_EQ(got[5].find_first_not_of(' '), std::string::npos);
        }
        // Record numbers are zero-padded to the width of the record count.
        std::string number = std::to_string(i + 1);
        // With 10 to 99 records the width is 2, so record 1 becomes "01" and its file
        // 01-picture.bmp. The record number does not exceed the count of records and so has no
        // more digits than it, which keeps the subtraction from going below zero.
        number.insert(0, std::to_string(saved.size()).size() - number.size(), '0');
        const fs::path picture = fs::path(dir_.File("pictures")) / (number + "-picture.bmp");
        // NULL and a picture of no bytes are treated alike: neither may leave a file behind, which
        // the other branch checks.
        if (want[5] && !want[5]->empty()) {
            EXPECT_EQ(got[6], Lower(*want[5]));
            ASSERT_TRUE(fs::exists(picture)) << picture;
            // The file written out is the bitmap the server holds, byte for byte.
            const std::string bytes = ReadFile(picture);
            std::string hex;
            // The bytes are taken as unsigned char because a negative char would shift to a
            // negative index. The high half comes first, so the letters BM at the start of a
            // bitmap become "424d".
            for (const unsigned char c : bytes) {
                static const char digits[] = "0123456789abcdef";
                hex += digits[c >> 4];
                hex += digits[c & 15];
            }
            EXPECT_EQ(hex, Lower(*want[5])) << picture;
        } else {
            EXPECT_FALSE(fs::exists(picture)) << picture;
        }
    }
}

// Reads four bytes with the lowest first, as bitmap headers store them. The bytes 36 03 00 00 give
// 0x0336, which is 822. The caller makes sure that at + 3 lies within the text.
std::uint32_t U32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(bytes[at + k]);
    return value;
}

// Checks that the sizes in the headers of each written bitmap agree with each other and with the
// length of the file, since a viewer finds the pixels through these fields.
TEST_F(ReportAgainstServer, PicturesAreBitmapsThatViewersOpen) {
    ASSERT_EQ(
        Run(Sample("catalogue"), dir_.File("c.dbf"), {"--pictures", dir_.File("pics")}).exitCode,
        0);
    // Counted so that an empty folder, for which the loop checks nothing, fails at the end.
    int pictures = 0;
    for (const auto& entry : fs::directory_iterator(dir_.File("pics"))) {
        const std::string bytes = ReadFile(entry.path());
        ++pictures;
        // 54 bytes are the file header of 14 and the information header of 40. The assertion
        // covers the reads below, the last of which is the byte at offset 28.
        ASSERT_GE(bytes.size(), 54u) << entry.path();
        EXPECT_EQ(bytes.substr(0, 2), "BM");
        EXPECT_EQ(U32(bytes, 2), bytes.size());
        EXPECT_EQ(U32(bytes, 14), 40u);  // information header
        const std::uint32_t width = U32(bytes, 18), height = U32(bytes, 22);
        const std::uint32_t bits = static_cast<unsigned char>(bytes[28]);
        // Each row of a bitmap is padded to a multiple of four bytes. A width of 5 at 24 bits
        // needs 120 bits: (120 + 31) / 32 is 4 in whole numbers, times 4 gives 16 bytes for 15
        // bytes of pixels.
        const std::uint32_t stride = (width * bits + 31) / 32 * 4;
        // The offset of the pixels plus all rows must be exactly the size of the file, so neither
        // a cut picture nor trailing bytes pass. The formula holds for uncompressed bitmaps with a
        // positive height.
        EXPECT_EQ(U32(bytes, 10) + stride * height, bytes.size()) << entry.path();
    }
    EXPECT_GT(pictures, 0);
}

// Checks the grouped report, with its outer join, sums and HAVING, against the same question put
// to SQLite directly, and then the order of the saved rows.
TEST_F(ReportAgainstServer, RevenueAgreesWithTheDatabase) {
    const ProgramResult run = Run(Sample("revenue"), dir_.File("revenue.dbf"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The old outer join keeps the date range in the join, as ON does.
    const auto expected = Oracle(
        server_.databasePath(),
        "SELECT c.name, c.city, count(o.order_id), sum(o.total) FROM customers c LEFT JOIN orders "
        "o "
        "ON c.customer_id = o.customer_id AND o.order_date BETWEEN '1999-01-01 00:00:00.000' AND "
        "'1999-06-30 23:59:59.000' WHERE ((c.city = 'München' AND c.rating >= 4) OR c.city IN "
        "('Berlin', 'Köln')) GROUP BY c.city, c.name HAVING sum(o.total) > 2500");
    ASSERT_FALSE(expected.empty());
    // The query has no ORDER BY, so the rows are compared without regard to order. A multiset
    // rather than a set is used so that a row saved twice is not mistaken for one.
    std::multiset<std::string> want, got;
    for (const auto& row : expected) {
        // The sum is turned into whole hundredths, the unit in which the table stores it, so that
        // both sides compare as equal text in spite of floating-point noise. A customer without
        // orders in the range has a NULL sum, which HAVING drops, so this column has a value in
        // each row.
        want.insert(*row[0] + "|" + *row[1] + "|" + *row[2] + "|" +
                    std::to_string(std::llround(std::stod(*row[3]) * 100)));
    }
    // Starting at infinity lets the first row pass. Equal sums are allowed after it, since the
    // test asks for an order that does not rise.
    double previous = INFINITY;
    for (const auto& row : DumpTable(dir_.File("revenue.dbf"))) {
        ASSERT_EQ(row.size(), 6u);
        got.insert(row[1] + "|" + row[2] + "|" + row[3] + "|" +
                   std::to_string(std::llround(std::stod(row[4]))));
        EXPECT_LE(std::stod(row[4]), previous) << "sorted by revenue, highest first";
        previous = std::stod(row[4]);
    }
    EXPECT_EQ(got, want);
}

// The report is run three times: in the default old form on a server with default options, in the
// old form on one of level 110, which must refuse it, and in the ansi form on that second server.
// The first and last tables must be the same.
TEST(ReportJoinSyntax, OnALevel110ServerOnlyTheAnsiFormRunsAndSavesTheOldFormsRows) {
    TempDir dir;
    Rows oldRows;
    {
        // The first server lives only in this block and is stopped before the second one starts;
        // its rows are kept outside as plain text.
        vodrix_test::TdsServerFixture level80;
        ASSERT_TRUE(level80.started()) << level80.error();
        ASSERT_EQ(RunAgainst(level80, Sample("revenue"), dir.File("old.dbf")).exitCode, 0);
        oldRows = DumpTable(dir.File("old.dbf"));
    }
    vodrix_test::TdsServerOptions options;
    options.compatibility = 110;
    vodrix_test::TdsServerFixture level110(options);
    ASSERT_TRUE(level110.started()) << level110.error();
    const ProgramResult old =
        RunAgainst(level110, Sample("revenue"), dir.File("refused.dbf"), {"--join-syntax", "old"});
    // Code 5 stands for a statement that the server refused, as opposed to 3 for a failed login
    // and 6 for a transfer that broke off. The server's own text must be passed on, since it tells
    // the user which join form to change.
    EXPECT_EQ(old.exitCode, 5) << old.err;
    EXPECT_NE(old.err.find("the server refused the statement: The query uses non-ANSI outer join "
                           "operators"),
              std::string::npos)
        << old.err;
    const ProgramResult ansi =
        RunAgainst(level110, Sample("revenue"), dir.File("ansi.dbf"), {"--join-syntax", "ansi"});
    ASSERT_EQ(ansi.exitCode, 0) << ansi.err;
    ASSERT_FALSE(oldRows.empty());
    // This compares whole rows in their order, record numbers included, so the two join forms must
    // agree in sorting as well as in content.
    EXPECT_EQ(DumpTable(dir.File("ansi.dbf")), oldRows);
}

// The rows printed during a run are compared with those that show reads back from the saved files
// after the server has gone.
TEST(ReportOffline, ShowPrintsTheSameRowsWithoutTheServer) {
    TempDir dir;
    // Declared outside the block because its output is needed after the server has been stopped at
    // the end of the block.
    ProgramResult run;
    {
        vodrix_test::TdsServerFixture server;
        ASSERT_TRUE(server.started()) << server.error();
        run =
            RunAgainst(server, Sample("catalogue"), dir.File("catalogue.dbf"), {"--format", "csv"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    const ProgramResult show =
        RunProgram({Program(), "show", dir.File("catalogue.dbf"), "--format", "csv"}, {});
    ASSERT_EQ(show.exitCode, 0) << show.err;
    // Byte for byte equality covers the headings too. The table's own field names are shorter, so
    // the headings must have been saved beside it; the last part of this test removes that file
    // and sees the difference.
    EXPECT_EQ(show.out, run.out) << "the headings the run knew, and the same rows";
    EXPECT_EQ(show.out.substr(0, show.out.find('\n')),
              "RecordNum,No,Product,Supplier,Price,Description,Picture");
    EXPECT_EQ(show.out.find('\r'), std::string::npos) << "LF line ends";
    EXPECT_GT(std::count(run.out.begin(), run.out.end(), '\n'), 5);

    const ProgramResult table = RunProgram({Program(), "show", dir.File("catalogue.dbf")}, {});
    // Without --format the rows come as a table for reading, which begins with the report's title,
    // an empty line and the padded headings.
    EXPECT_EQ(
        table.out.rfind("Product catalogue with descriptions and pictures\n\nRecordNum  No", 0), 0u)
        << table.out;
    // Without the headings file the store's field names are shown.
    fs::remove(dir.File("catalogue.headings.json"));
    // The field names show how the store shortens a column: product_id becomes product_,
    // unit_price becomes unit_pri and description becomes descript, each cut to eight characters,
    // while the second column called name becomes name1. The missing headings are no error, only a
    // plainer output.
    const ProgramResult bare =
        RunProgram({Program(), "show", dir.File("catalogue.dbf"), "--format", "csv"}, {});
    EXPECT_EQ(bare.out.substr(0, bare.out.find('\n')),
              "RecordNum,product_,name,name1,unit_pri,descript,picture");
}

// A lost or damaged index makes intact rows unreadable until repair builds it
// again from the records; the rows and memos then show as before. A damaged
// memo file is reported by repair, not mended.
TEST(ReportOffline, RepairRebuildsALostOrDamagedIndex) {
    TempDir dir;
    {
        vodrix_test::TdsServerFixture server;
        ASSERT_TRUE(server.started()) << server.error();
        ASSERT_EQ(RunAgainst(server, Sample("catalogue"), dir.File("c.dbf"), {"--quiet"}).exitCode,
                  0);
    }
    const auto show = [&] {
        return RunProgram({Program(), "show", dir.File("c.dbf"), "--format", "csv"}, {});
    };
    const ProgramResult before = show();
    ASSERT_EQ(before.exitCode, 0) << before.err;
    // The bytes of table and index are kept from before any damage. The table must be unchanged
    // after each repair, and the second round starts from this copy of the index rather than from
    // the one that repair has built.
    const std::string table = ReadFile(dir.File("c.dbf"));
    const std::string index = ReadFile(dir.File("c.mdx"));
    // The first round removes the index, the second cuts 1024 bytes off its end. After each one
    // the same four steps follow: show fails, repair succeeds, show gives the first output again,
    // and the records are unchanged.
    for (const bool lost : {true, false}) {
        if (lost) {
            fs::remove(dir.File("c.mdx"));
        } else {
            std::string damaged = index;
            damaged.resize(damaged.size() - 1024);  // the last leaf
            std::ofstream(dir.File("c.mdx"), std::ios::binary) << damaged;
        }
        // Code 7 marks a damaged saved table, and the message must name the repair command, so
        // that the user learns that the rows can be recovered.
        const ProgramResult broken = show();
        EXPECT_EQ(broken.exitCode, 7) << broken.err;
        EXPECT_NE(broken.err.find("vodrix-report repair"), std::string::npos) << broken.err;
        const ProgramResult repaired = RunProgram({Program(), "repair", dir.File("c.dbf")}, {});
        ASSERT_EQ(repaired.exitCode, 0) << repaired.err;
        EXPECT_NE(repaired.out.find("index rebuilt from"), std::string::npos) << repaired.out;
        const ProgramResult after = show();
        ASSERT_EQ(after.exitCode, 0) << after.err;
        EXPECT_EQ(after.out, before.out);
        EXPECT_EQ(ReadFile(dir.File("c.dbf")), table) << "the records are not changed";
    }
    // The memo is read before the same path is opened for writing, because opening it empties the
    // file. This damage comes last since nothing puts it right: repair can rebuild an index from
    // the records, but a memo's text is stored nowhere else in the table.
    std::string memo = ReadFile(dir.File("c.dbt"));
    std::ofstream(dir.File("c.dbt"), std::ios::binary) << memo.substr(0, 1024);
    const ProgramResult cut = RunProgram({Program(), "repair", dir.File("c.dbf")}, {});
    EXPECT_EQ(cut.exitCode, 7) << cut.err;
    EXPECT_NE(cut.err.find("the memo file of"), std::string::npos) << cut.err;
}

// The other output forms of the same saved rows, and -o.
TEST(ReportOffline, OutputFormsKeepEveryValue) {
    TempDir dir;
    {
        vodrix_test::TdsServerFixture server;
        ASSERT_TRUE(server.started()) << server.error();
        ASSERT_EQ(RunAgainst(server, Sample("catalogue"), dir.File("c.dbf"), {"--quiet"}).exitCode,
                  0);
    }
    // Runs show on the one saved table with the given options and returns its output. Each call
    // also checks for exit code 0, so the lines below look only at the text.
    const auto show = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = {Program(), "show", dir.File("c.dbf")};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const ProgramResult result = RunProgram(arguments, {});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    };
    // The JSON output is compared at its beginning and at two places inside. A picture appears as
    // its size and the name of its file, not as data, and the name is given although no picture
    // folder was asked for.
    const std::string json = show({"--format", "json"});
    EXPECT_EQ(
        json.rfind(
            "[\n  {\n    \"RecordNum\": 1,\n    \"No\": 1,\n    \"Product\": \"Chair Classic\"", 0),
        0u)
        << json.substr(0, 200);
    EXPECT_NE(json.find(R"("Picture": {
      "bytes": 822,
      "file": "01-picture.bmp"
    })"),
              std::string::npos);
    EXPECT_NE(json.find("Lorem ipsum Lorem ipsum"), std::string::npos) << "memos whole";
    const std::string tsv = show({"--format", "tsv", "--no-header", "--crlf"});
    EXPECT_EQ(tsv.rfind("1\t1\tChair Classic\tSupplier A Trading\t27.24\t", 0), 0u) << tsv;
    // With --crlf each line feed comes with a carriage return, so the two counts must be equal.
    EXPECT_EQ(std::count(tsv.begin(), tsv.end(), '\n'), std::count(tsv.begin(), tsv.end(), '\r'));
    // With -o the rows go to the file and nothing to the terminal; the next line checks that the
    // file holds exactly what the terminal would have shown.
    EXPECT_EQ(show({"--format", "csv", "-o", dir.File("out.csv")}), "");
    EXPECT_EQ(ReadFile(dir.File("out.csv")), show({"--format", "csv"}));
    EXPECT_EQ(show({"--quiet"}), "");
}

// The exit codes a run or a show gives without a server; the server's own
// are in the tests against it.
TEST(ReportOffline, ExitCodesTellTheFailuresApart) {
    TempDir dir;
    std::ofstream(dir.File("damaged.dbf")) << "not a table";
    std::ofstream(dir.File("bad.json")) << "{";
    // More values than a statement can hold.
    {
        // The inner block closes the stream, so the long report is completely on disk before the
        // program reads it. It is valid JSON and a valid report, and fails only when 20000 values
        // are to be put into one statement.
        std::ofstream report(dir.File("long.json"));
        report
            << R"({"tables": [{"name": "t", "alias": "a"}], "columns": [{"table": "a", "name": "x"}],
            "selection": [{"table": "a", "field": "x", "type": "text", "operator": "in", "values": [)";
        for (int i = 0; i < 20000; ++i) report << (i ? ", " : "") << "\"value " << i << "\"";
        report << "]}]}";
    }
    // A driver whose store library beside it is no library: InitInfoLib answers 13.
    fs::create_directories(dir.File("nostore"));
    // The driver is copied into a folder of its own so that the library it finds beside itself is
    // the broken one written next; the build folder stays as it is.
    fs::copy_file(std::string(std::getenv("VODRIX_BUILD_DIR")) + "/vodrix.so",
                  dir.File("nostore/vodrix.so"));
    std::ofstream(dir.File("nostore/vodstor.so")) << "not a library";
    // The cases also fix the order of the steps. An unusable library is reported with 4 or 23
    // although the table named is damaged too, so the library comes before the table. The overlong
    // report gives 2 even with an unreachable server, so the statement is built before the login.
    // 23 goes with InitInfoLib's code 13, ten more than the code itself.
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
        // The system's text for error number 0 is "Success". It must not be attached to a message
        // whose failure did not come from a system call.
        EXPECT_EQ(run.err.find(": Success"), std::string::npos) << run.err;
    }
}

// The first run creates the table and the second one replaces it. An equal count of rows shows
// that --refresh builds the table anew and does not append to the older rows.
TEST_F(ReportAgainstServer, RefreshRebuildsAnExistingTable) {
    ASSERT_EQ(Run(Sample("catalogue"), dir_.File("catalogue.dbf")).exitCode, 0);
    const std::size_t first = DumpTable(dir_.File("catalogue.dbf")).size();
    const ProgramResult again = Run(Sample("catalogue"), dir_.File("catalogue.dbf"), {"--refresh"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(DumpTable(dir_.File("catalogue.dbf")).size(), first);
}

// A refused login is told apart by code 3, does not repeat the password that was tried, and
// happens before a table is created at the target.
TEST_F(ReportAgainstServer, AWrongPasswordIsAClearFailure) {
    const ProgramResult run =
        Run(Sample("catalogue"), dir_.File("c.dbf"), {}, "not-the-password-42");
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("cannot log in to"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("not-the-password-42"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_.File("c.dbf")));
}

// The report is well formed but names a table that the database lacks, so the failure arises on
// the server. --language changes the driver's text for the failed call, while the exit code stays
// 5 in both languages and can be relied on by scripts.
TEST_F(ReportAgainstServer, ExportFailuresGiveCodeAndTextInTheChosenLanguage) {
    const std::string report = dir_.File("missing.json");
    std::ofstream(report) << R"({"tables": [{"name": "no_such_table", "alias": "n"}],
                                 "columns": [{"table": "n", "name": "x"}]})";
    const ProgramResult english = Run(report, dir_.File("m.dbf"));
    EXPECT_EQ(english.exitCode, 5) << "the server refused the statement";
    EXPECT_NE(english.err.find(
                  "BuildAndExecuteSQLQuery failed with code 1: Execute SQL statement error."),
              std::string::npos)
        << english.err;
    const ProgramResult german = Run(report, dir_.File("m.dbf"), {"--language", "deu"});
    EXPECT_EQ(german.exitCode, 5);
    EXPECT_NE(german.err.find("Fehler beim Ausführen der SQL-Anweisung."), std::string::npos)
        << german.err;
}

}  // namespace

namespace {

// The files of a folder by name with their contents.
std::map<std::string, std::string> FolderContents(const std::string& folder) {
    // A map sorts by name, so two snapshots compare equal whenever names and bytes agree, whatever
    // order the folder lists them in. It looks at one level only; TreeContents goes into
    // subfolders.
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder)) {
        contents[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return contents;
}

// The columns n and name have to match the result that NumbersScript declares, since the scripted
// server sends its own rows whatever the report asks for.
const char* const kNumbersReport = R"({"title": "Numbers",
    "tables": [{"name": "numbers", "alias": "n"}],
    "columns": [{"table": "n", "name": "n", "heading": "Number"},
                {"table": "n", "name": "name", "heading": "Name"}]})";

// A scripted server that does `opening`, sends `rows` rows of numbers and
// then does `ending`.
std::string NumbersScript(const TempDir& dir, int rows, const std::string& ending,
                          const std::string& opening = "") {
    // The count of rows and the ending are part of the name, so a test can keep several scripts in
    // one folder, such as numbers-5.script for the older table and numbers-400.script for the
    // newer one. The opening is not part of it, and the ending must be usable inside a file name.
    const std::string path = dir.File("numbers-" + std::to_string(rows) + ending + ".script");
    // The first row is written out and repeated rows - 1 times: 5 gives one row and "repeat 4",
    // five in all. The opening comes before the result is announced and the ending after the last
    // row, so a delay strikes before any row and a broken connection after them.
    std::ofstream(path) << "query select\n"
                        << opening
                        << "\n"
                           "result n int not null, name varchar(10) not null\n"
                           "row 1, 'one'\n"
                           "repeat "
                        << rows - 1 << "\n"
                        << ending
                        << "\n"
                           "query .\n"
                           "done 0\n";
    return path;
}

// Runs the numbers report against a scripted server into folder/numbers.dbf,
// with the program's own temporary folder at `tmp`.
ProgramResult RunNumbers(const std::string& script, const TempDir& dir,
                         std::vector<std::string> extra = {},
                         const std::function<void(int)>& whileRunning = {}) {
    // Each call starts its own scripted server, which ends when the call returns. Two runs in a
    // test can therefore follow different scripts while saving to the same target.
    vodrix_test::TdsServerOptions options;
    options.script = script;
    vodrix_test::TdsServerFixture server(options);
    EXPECT_TRUE(server.started()) << server.error();
    std::ofstream(dir.File("numbers.json")) << kNumbersReport;
    // The folder is given to the program as TMPDIR, so a test can check afterwards that nothing
    // was left in it. The target folder "saved" is not made here; tests that examine its contents
    // create it beforehand.
    fs::create_directories(dir.File("tmp"));
    std::vector<std::string> arguments = {Program(),
                                          "run",
                                          dir.File("numbers.json"),
                                          "--save",
                                          dir.File("saved/numbers.dbf"),
                                          "-S",
                                          server.host() + ":" + std::to_string(server.port()),
                                          "-U",
                                          server.user()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunProgram(arguments,
                      {{"VODRIX_PASSWORD", server.password()}, {"TMPDIR", dir.File("tmp")}},
                      whileRunning);
}

// Waits (boundedly) for the run's temporary table to appear, then signals the program.
std::function<void(int)> SignalWhenSaving(const TempDir& dir, int signal) {
    // The folder is captured by reference and must outlive the returned function. The signal is
    // copied.
    return [&dir, signal](int pid) {
        // At most 1000 rounds with pauses of 10 ms, so the wait gives up after ten seconds or a
        // little more. The signal is sent even then, which ends a program that would otherwise run
        // on.
        for (int i = 0; i < 1000; ++i) {
            bool saving = false;
            // With an error code the iterator on a folder that does not exist yet is simply at its
            // end, and the loop tries again, instead of throwing an exception.
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(dir.File("saved"), error)) {
                saving = saving ||
                         entry.path().filename().string().find("-partial-") != std::string::npos;
            }
            if (saving) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Signal 0 delivers nothing and only asks whether the process exists. RepeatedStopSignals
        // uses that to wait for the temporary table and then send its own signals.
        kill(pid, signal);
    };
}

// A run that does not end cleanly leaves nothing of its own: no table, no
// temporary files, no temporary Windows directory, and an older table (also
// under --refresh) exactly as it was.
TEST(ReportFailedRun, LeavesTheOlderTableAsItWas) {
    // A signal of 0 means that the failure comes from the script's ending. The codes for stopped
    // runs are 128 plus the signal: 130 for SIGINT, which is 2, and 143 for SIGTERM, which is 15.
    // Code 6 covers both ways in which a transfer can fail after the rows have begun.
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
            // Each combination gets a new folder, so four failures with and without --refresh make
            // eight independent passes, each of them with one run over an older table and one
            // without.
            TempDir dir;
            fs::create_directories(dir.File("saved"));
            const ProgramResult first = RunNumbers(NumbersScript(dir, 5, ""), dir);
            ASSERT_EQ(first.exitCode, 0) << first.err;
            // The snapshot holds the bytes of all the files of the table, so the comparison after
            // the failed run also notices a changed index or headings file, not just a lost table.
            // The next line makes sure that there is a table to protect.
            const auto before = FolderContents(dir.File("saved"));
            ASSERT_EQ(before.count("numbers.dbf"), 1u);

            // 3000 rows are enough for a failure in the middle of saving. The runs to be stopped
            // get a million, so that they are still busy when the temporary table has been noticed
            // and the signal arrives.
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
            // The same failure again with an empty target folder. Here the folder must be empty
            // afterwards, since there is no older table to keep.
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
    // The two tables differ in their count of rows, 5 against 400, so the count alone tells which
    // one is at the target after a kill.
    const std::string oldScript = NumbersScript(dir, 5, ""),
                      newScript = NumbersScript(dir, 400, "");
    // The CSV output has one line for the headings, so six line ends mean five rows. Exit code 0
    // is expected as well: a table put together from two runs would be reported as damaged.
    const auto rowsShown = [&dir] {
        const ProgramResult show =
            RunProgram({Program(), "show", dir.File("saved/numbers.dbf"), "--format", "csv"}, {});
        EXPECT_EQ(show.exitCode, 0) << show.err;
        return std::count(show.out.begin(), show.out.end(), '\n') - 1;
    };
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(RunNumbers(newScript, dir).exitCode, 0);
    // The time covers the whole call, including the start of the test server, so it is an upper
    // bound for the program's own run. Delays drawn up to it reach from the very start to the end
    // of the commit and beyond.
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    // The fixed seed makes the generator give the same sequence each time. The instants still vary
    // a little, because they are scaled by the time measured above.
    std::mt19937 random(7);
    std::uniform_int_distribution<long> delay(0, took.count());
    std::set<long> seen;
    for (int round = 0; round < 30; ++round) {
        // Each round first puts the table of five rows back, since the round before may have ended
        // after its commit and left 400.
        ASSERT_EQ(RunNumbers(oldScript, dir).exitCode, 0);
        const long wait = delay(random);
        // SIGKILL cannot be caught, so the program has no chance to clean up. Whatever state it
        // leaves must be usable by the next reader as it stands, which is what rowsShown tries
        // out.
        RunNumbers(newScript, dir, {}, [wait](int pid) {
            std::this_thread::sleep_for(std::chrono::microseconds(wait));
            kill(pid, SIGKILL);
        });
        const long rows = rowsShown();
        ASSERT_TRUE(rows == 5 || rows == 400) << rows << " rows after a kill at " << wait << " us";
        // The journal is looked for after show has opened the table, so whatever a kill left half
        // done must have been settled by then.
        EXPECT_FALSE(fs::exists(dir.File("saved/numbers.jnl")));
        seen.insert(rows);
    }
    // Both counts must occur within the 30 rounds. If all kills fell on one side of the commit,
    // the test would have said nothing about the other side.
    EXPECT_EQ(seen.size(), 2u) << "the kills fell before and after the commit";
}

// after --login-timeout with one line and exit 3. A login that waited for
// ever would hold the test until the suite's own time limit.
TEST(ReportFailedRun, ALoginWithoutAnswerEndsAtTheLoginTimeout) {
    // The listener accepts the connection at the level of the system but sends nothing, so the
    // connection itself succeeds and the wait is for the answer to the login. A closed port, as in
    // the exit code tests, would fail at once and not reach the timeout.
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
    // The delay is placed in the opening, before the result is announced, so the login has
    // succeeded and no row has arrived when the one second is over. The message and exit code 1
    // differ from those of the login timeout, and the target folder stays empty.
    const ProgramResult run =
        RunNumbers(NumbersScript(dir, 10, "", "delay 60000"), dir, {"--timeout", "1"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("the query had no answer within 1 s"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(fs::is_empty(dir.File("saved")));
}

}  // namespace

namespace {

// Every file under a folder by its relative path, with its contents.
std::map<std::string, std::string> TreeContents(const fs::path& folder) {
    // Folders are entered too, with a fixed mark in place of contents, so that even an empty
    // folder created by a refused run makes two snapshots differ. Names are relative to the
    // starting folder.
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        contents[name] = entry.is_regular_file() ? ReadFile(entry.path()) : "<folder>";
    }
    return contents;
}

// An output that would replace an input, or that names nothing, is refused
// with exit 2 and one line before the server is contacted or a file written.
TEST(ReportOutputs, AnOutputOverAnInputIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    {
        vodrix_test::TdsServerFixture server;
        ASSERT_TRUE(server.started()) << server.error();
        ASSERT_EQ(
            RunAgainst(server, Sample("catalogue"), dir.File("ext/a.dbf"), {"--quiet"}).exitCode,
            0);
    }
    // The catalogue has memos, so its table comes with a .dbt file. One of the cases below expects
    // a message about exactly this file and would be pointless without it.
    ASSERT_TRUE(fs::exists(dir.File("ext/a.dbt")));
    // The sample is copied because the cases name the report file as an output. Inside the
    // temporary folder it is part of the snapshot, and the original is out of reach.
    fs::copy_file(Sample("revenue"), dir.File("revenue.json"));
    fs::create_symlink(dir.File("ext/a.dbf"), dir.File("link.dbf"));
    const std::string report = dir.File("revenue.json");
    SilentListener listener;
    const std::vector<std::string> server = {"-S", "127.0.0.1:" + std::to_string(listener.Port()),
                                             "-U", "u"};
    // Puts the command and the report in front and the server options at the end, so that each
    // case states nothing but its outputs. The cases of show are written out in full since they
    // take neither.
    const auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"run", report});
        arguments.insert(arguments.end(), server.begin(), server.end());
        return arguments;
    };
    // Paths are compared by what they lead to and not by spelling: a detour through "..", and a
    // link to the table, are recognised. Companion files count as well: saving to ext/a.txt would
    // put its memos into ext/a.dbt, which belongs to ext/a.dbf. Both tables are covered, the one
    // about to be written and the one already there.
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
    // Taken once, after all the preparations. Each case is compared with this same state, so a
    // file created or changed by a refused run shows up in the case that caused it.
    const auto before = TreeContents(dir.path());
    for (const auto& test : cases) {
        std::vector<std::string> arguments = {Program()};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        const ProgramResult result = RunProgram(arguments, {{"VODRIX_PASSWORD", "unused"}});
        EXPECT_EQ(result.exitCode, 2) << test.message << "\n" << result.err;
        EXPECT_NE(result.err.find(test.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(listener.Contacted()) << test.message;
        EXPECT_EQ(TreeContents(dir.path()), before) << test.message;
    }
    // The table read is still whole.
    const ProgramResult show = RunProgram({Program(), "show", dir.File("ext/a.dbf")}, {});
    EXPECT_EQ(show.exitCode, 0) << show.err;
}

}  // namespace

namespace {

// Two columns of one heading, and a date: JSON keeps both under unique keys,
// every form shows the same headings, and JSON writes the date in ISO 8601.
TEST(ReportOffline, JsonHasUniqueKeysAndIsoDates) {
    TempDir dir;
    std::ofstream(dir.File("dates.json")) << R"({"tables": [{"name": "orders", "alias": "o"},
        {"name": "customers", "alias": "c"}],
      "links": [{"from": "o", "to": "c", "fields": [{"from": "customer_id", "to": "customer_id"}]}],
      "columns": [{"table": "o", "name": "order_id"}, {"table": "o", "name": "order_date"},
                  {"table": "o", "name": "customer_id"}, {"table": "c", "name": "customer_id"}],
      "sort": [{"table": "o", "field": "order_id", "direction": "asc"}]})";
    // Kept outside the block, like the saved table itself, so that the JSON can be checked once
    // the server has been stopped.
    std::vector<std::vector<std::optional<std::string>>> expected;
    {
        vodrix_test::TdsServerFixture server;
        ASSERT_TRUE(server.started()) << server.error();
        const ProgramResult run =
            RunAgainst(server, dir.File("dates.json"), dir.File("d.dbf"), {"--quiet"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Sorted by order_id like the report, so the rows of both sides can be matched by index.
        // The second customer_id is not asked for here, because the join makes it equal to the
        // first.
        expected = Oracle(server.databasePath(),
                          "SELECT o.order_id, o.order_date, o.customer_id FROM orders o "
                          "JOIN customers c ON o.customer_id = c.customer_id "
                          "ORDER BY o.order_id");
    }
    ASSERT_FALSE(expected.empty());
    const ProgramResult json =
        RunProgram({Program(), "show", dir.File("d.dbf"), "--format", "json"}, {});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // The ordered kind of JSON object keeps the keys as they were written; the ordinary one would
    // sort them, and the comparison with the column order below would mean nothing.
    const nlohmann::ordered_json records = nlohmann::ordered_json::parse(json.out);
    ASSERT_EQ(records.size(), expected.size());
    const std::vector<std::string> keys = {"RecordNum", "order_id", "order_date", "customer_id",
                                           "customer_id_2"};
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::vector<std::string> got;
        for (const auto& item : records[i].items()) got.push_back(item.key());
        ASSERT_EQ(got, keys) << records[i].dump();
        EXPECT_EQ(records[i]["order_id"].get<int>(), std::stoi(*expected[i][0]));
        // The first 19 characters are date and time without fractions of a second: "1999-01-01
        // 00:00:00.000" becomes "1999-01-01 00:00:00". Position 10 is the space between the two,
        // which ISO 8601 writes as T.
        std::string iso = expected[i][1]->substr(0, 19);
        iso[10] = 'T';
        EXPECT_EQ(records[i]["order_date"], iso) << *expected[i][1];
        EXPECT_EQ(records[i]["customer_id"], records[i]["customer_id_2"]);
    }
    for (const char* format : {"csv", "tsv", "table"}) {
        const ProgramResult shown =
            RunProgram({Program(), "show", dir.File("d.dbf"), "--format", format}, {});
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_NE(shown.out.find("customer_id_2"), std::string::npos) << format;
        // Looks for the year followed by a slash, such as "1999/", which neither the ISO form nor
        // the database's own text contains.
        EXPECT_NE(shown.out.find(expected[0][1]->substr(0, 4) + "/"), std::string::npos)
            << format << ": other forms show dates as the table stores them";
    }
}

// --quiet silences the terminal only; pictures named by a column whose
// values repeat get one file each.
TEST_F(ReportAgainstServer, QuietStillWritesOutputsAndRepeatedPictureNamesGetTheirOwnFiles) {
    // Every product shown has the same flag, so every picture has the same key.
    std::ofstream(dir_.File("flags.json")) << R"({"tables": [{"name": "products", "alias": "p"}],
      "columns": [{"table": "p", "name": "product_id", "heading": "No"},
                  {"table": "p", "name": "discontinued", "heading": "Flag"},
                  {"table": "p", "name": "picture", "heading": "Picture"}],
      "selection": [{"table": "p", "field": "discontinued", "type": "truth", "operator": "=",
                     "values": [false]}]})";
    const ProgramResult run = Run(dir_.File("flags.json"), dir_.File("c.dbf"),
                                  {"--quiet", "--format", "json", "-o", dir_.File("c.json"),
                                   "--pictures", dir_.File("pics"), "--picture-name", "Flag"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Both streams must be empty, the summary on the error stream included, while the JSON file
    // and the pictures are still written and are examined next.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    const nlohmann::json records = nlohmann::json::parse(ReadFile(dir_.File("c.json")));
    std::set<std::string> files, flags;
    int pictures = 0, repeated = 0;
    for (const auto& record : records) {
        if (!record["Picture"].is_object()) continue;
        ++pictures;
        // insert reports false for a flag already seen. Three pictures with the same flag thus
        // count as three pictures and two repetitions, and must have three different file names.
        repeated += flags.insert(record["Flag"].dump()).second ? 0 : 1;
        const std::string file = record["Picture"]["file"].get<std::string>();
        files.insert(file);
        // The size noted in the JSON must be that of the file it names. A name without a file
        // makes file_size throw, which also fails the test.
        EXPECT_EQ(fs::file_size(fs::path(dir_.File("pics")) / file),
                  record["Picture"]["bytes"].get<std::uint64_t>())
            << file;
    }
    ASSERT_GT(repeated, 0) << "several pictures share a key";
    EXPECT_EQ(files.size(), static_cast<std::size_t>(pictures));
    // Counting the folder's entries shows that there are no files beyond those that the JSON
    // names.
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_.File("pics")),
                                                     fs::directory_iterator())),
              files.size());
    // show writes the same files under the same names.
    fs::remove_all(dir_.File("pics"));
    const ProgramResult show =
        RunProgram({Program(), "show", dir_.File("c.dbf"), "--quiet", "--pictures",
                    dir_.File("pics"), "--picture-name", "Flag"},
                   {});
    ASSERT_EQ(show.exitCode, 0) << show.err;
    EXPECT_EQ(show.out, "");
    std::set<std::string> shown;
    for (const auto& entry : fs::directory_iterator(dir_.File("pics")))
        shown.insert(entry.path().filename().string());
    EXPECT_EQ(shown, files);
}

// The names in a folder that belong to a temporary table set.
std::vector<std::string> PartialFiles(const std::string& folder) {
    // The result follows the order in which the folder is listed, which is not defined, so a
    // caller that expects certain names has to sort them first.
    std::vector<std::string> partial;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find("-partial-") != std::string::npos) partial.push_back(name);
    }
    return partial;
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
        // With signal 0 this only waits for the temporary table, so the signals below strike while
        // the program is saving.
        const auto wait = SignalWhenSaving(dir, 0);
        const ProgramResult stopped =
            RunNumbers(NumbersScript(dir, 1000000, ""), dir, {}, [&](int pid) {
                wait(pid);
                // The signals follow one another without a pause, so a later one can arrive while
                // the program is still cleaning up after the first.
                for (const int signal : signals) kill(pid, signal);
            });
        // Which of the signals ends the program is not fixed, so any code but 0 is accepted. What
        // counts is the state of the two folders.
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
    // bash takes the program as $0 and its arguments as "$@", so none of them needs quoting. The
    // status of a pipeline is normally that of head, hence PIPESTATUS[0], which is printed to the
    // error stream where the test can read it. 141 is 128 plus 13, the number of SIGPIPE.
    const std::string pipeline =
        "\"$0\" \"$@\" | head -1 >/dev/null; echo \"status ${PIPESTATUS[0]}\" >&2";
    // This run saves the table that the second case shows, and also writes numbers.json and
    // creates the tmp folder, both of which the piped commands use. The 200000 rows are far more
    // than a pipe holds, so the program is still writing when head has gone.
    const ProgramResult run =
        RunNumbers(NumbersScript(dir, 200000, ""), dir, {"--format", "csv"}, {});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto before = FolderContents(dir.File("saved"));
    vodrix_test::TdsServerOptions options;
    options.script = NumbersScript(dir, 200000, "");
    // The piped command does not go through RunNumbers, so it needs a server that lives until the
    // end of the test.
    vodrix_test::TdsServerFixture server(options);
    ASSERT_TRUE(server.started()) << server.error();
    const struct {
        std::vector<std::string> arguments;
    } cases[] = {
        {{"run", dir.File("numbers.json"), "--save", dir.File("saved/numbers.dbf"), "-S",
          server.host() + ":" + std::to_string(server.port()), "-U", server.user(), "--format",
          "csv"}},
        {{"show", dir.File("saved/numbers.dbf"), "--format", "json"}},
    };
    for (const auto& test : cases) {
        std::vector<std::string> arguments = {"/bin/bash", "-c", pipeline, Program()};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        const ProgramResult piped = RunProgram(
            arguments, {{"VODRIX_PASSWORD", server.password()}, {"TMPDIR", dir.File("tmp")}});
        EXPECT_NE(piped.err.find("status 141"), std::string::npos) << test.arguments[0] << "\n"
                                                                   << piped.err;
        // A reader that stops early is an ordinary event, so the program ends without a message of
        // its own.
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
    // SIGKILL leaves the program no time to clean up, so its temporary files stay behind. The
    // wrapper below also notes the process number, which is part of their names.
    const auto kill9 = SignalWhenSaving(dir, SIGKILL);
    RunNumbers(NumbersScript(dir, 1000000, ""), dir, {}, [&](int pid) {
        killed = pid;
        kill9(pid);
    });
    ASSERT_FALSE(PartialFiles(dir.File("saved")).empty()) << "the kill left the run's files";
    // The first file carries the number of the killed run but belongs to another target; the
    // second belongs to this target but carries the number of the test process, which is alive.
    // Each meets one of the two conditions for removal and fails the other, so both must stay.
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
    // An exact comparison: it fails if one of the two was removed, if files of the killed run
    // remain, or if the new run left some of its own.
    EXPECT_EQ(left, kept);
}

}  // namespace

namespace {

// A table whose memo file is missing or damaged is a damaged saved table
// (exit 7), told in one line that names the memo file's fault.
TEST_F(ReportAgainstServer, AMissingOrDamagedMemoFileIsADamagedTable) {
    ASSERT_EQ(Run(Sample("catalogue"), dir_.File("c.dbf"), {"--quiet"}).exitCode, 0);
    const std::string memo = ReadFile(dir_.File("c.dbt"));
    // There must be memo data well beyond the first 512 bytes, or the overwriting below would
    // damage little or nothing.
    ASSERT_GT(memo.size(), 1024u);
    const struct {
        const char* label;
        std::function<void()> damage;
        std::string message;
    } cases[] = {
        {"missing", [&] { fs::remove(dir_.File("c.dbt")); }, "opened without its memo file"},
        {"overwritten",
         [&] {
             std::string damaged = memo;
             // The first 512 bytes are kept, so the file still opens as a memo file, and the fault
             // appears only when a memo is read from its place.
             std::fill(damaged.begin() + 512, damaged.end(), 'x');
             std::ofstream(dir_.File("c.dbt"), std::ios::binary) << damaged;
         },
         "does not start a memo"},
    };
    for (const auto& test : cases) {
        test.damage();
        const ProgramResult show = RunProgram({Program(), "show", dir_.File("c.dbf")}, {});
        EXPECT_EQ(show.exitCode, 7) << test.label << "\n" << show.err;
        EXPECT_NE(show.err.find("a memo of the saved table cannot be read"), std::string::npos)
            << show.err;
        EXPECT_NE(show.err.find(test.message), std::string::npos) << show.err;
        EXPECT_EQ(std::count(show.err.begin(), show.err.end(), '\n'), 1) << show.err;
        // The whole memo file is put back after each case, so that each kind of damage is tried on
        // an otherwise intact table.
        std::ofstream(dir_.File("c.dbt"), std::ios::binary) << memo;
    }
}

}  // namespace

namespace {

// The manual page names every option that --help lists and every exit code.
TEST(ReportCommandLine, TheManualPageListsEveryOptionAndExitCode) {
    const std::string page =
        ReadFile(std::string(VODRIX_SOURCE_DIR) + "/tools/report/vodrix-report.1");
    std::string plain;  // groff's escaped dashes as the terminal shows them
    // A backslash is dropped when a dash follows it, so "\-\-save" in the source of the page
    // becomes "--save" and can be searched for. Other escapes stay as they are.
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (page[i] == '\\' && i + 1 < page.size() && page[i + 1] == '-') continue;
        plain += page[i];
    }
    std::set<std::string> options;
    // The empty command stands for the program's general help; the others add the options of run,
    // show and sql. The set removes those that are listed more than once.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{}, {"run"}, {"show"}, {"sql"}}) {
        std::vector<std::string> arguments = {Program()};
        arguments.insert(arguments.end(), command.begin(), command.end());
        arguments.push_back("--help");
        const ProgramResult help = RunProgram(arguments, {});
        ASSERT_EQ(help.exitCode, 0) << help.err;
        for (std::size_t at = help.out.find("--"); at != std::string::npos;
             at = help.out.find("--", at + 2)) {
            // An option goes on as long as lower-case letters and dashes follow, so
            // "--join-syntax=" would give "--join-syntax". When the text ends with an option, end
            // is npos and substr takes everything that is left.
            const std::size_t end =
                help.out.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
            const std::string option = help.out.substr(at, end - at);
            // Leaves out a bare "--" and anything with a single character after it, which are not
            // long options. The minimum of more than 15 below guards against a search that finds
            // hardly anything.
            if (option.size() > 3) options.insert(option);
        }
    }
    ASSERT_GT(options.size(), 15u);
    for (const std::string& option : options) {
        EXPECT_NE(plain.find(option), std::string::npos) << option << " is not in the manual page";
    }
    // The codes are looked for from this heading on, as a number such as 7 could well occur
    // earlier in the page. If the heading is not there, substr throws and the test fails. The
    // codes are searched with their markup, so a change of the page's layout must be followed
    // here.
    const std::string exits = plain.substr(plain.find(".SH EXIT STATUS"));
    for (const char* code : {".B 0\n", ".B 1\n", ".B 2\n", ".B 3\n", ".B 4\n", ".B 5\n", ".B 6\n",
                             ".B 7\n", ".BR 10 ", ".BR 130 ", "143", ".B 141\n"}) {
        EXPECT_NE(exits.find(code), std::string::npos) << "exit code " << code;
    }
}

}  // namespace

namespace {

// -o through a link replaces the file the link names and keeps the link; a
// pipe (or a device) is written as it is, never replaced by a file.
TEST(ReportOutputs, OutputThroughALinkOrIntoAPipeWritesWhatItNames) {
    TempDir dir;
    {
        vodrix_test::TdsServerFixture server;
        ASSERT_TRUE(server.started()) << server.error();
        ASSERT_EQ(RunAgainst(server, Sample("catalogue"), dir.File("c.dbf"), {"--quiet"}).exitCode,
                  0);
    }
    const ProgramResult csv =
        RunProgram({Program(), "show", dir.File("c.dbf"), "--format", "csv"}, {});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;

    // The older content makes it visible that the file behind the link is replaced as a whole.
    // Afterwards the link must still be a link, and the rows must be found under the name it
    // points to.
    std::ofstream(dir.File("real.csv")) << "older";
    fs::create_symlink(dir.File("real.csv"), dir.File("link.csv"));
    const ProgramResult linked = RunProgram(
        {Program(), "show", dir.File("c.dbf"), "--format", "csv", "-o", dir.File("link.csv")}, {});
    EXPECT_EQ(linked.exitCode, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink(dir.File("link.csv")));
    EXPECT_EQ(ReadFile(dir.File("real.csv")), csv.out);

    // Held open for reading and writing, the pipe takes the rows without a reader waiting.
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    // On Linux, opening a pipe for both directions does not wait for a partner and gives the
    // program a reader to write to. O_NONBLOCK lets the reading loop below end when the pipe is
    // empty, and O_CLOEXEC keeps the descriptor out of the program that is started.
    const int pipe = open(dir.File("pipe").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pipe, 0);
    // Nothing is read until the program has ended, so the whole output must fit into the pipe,
    // which holds 65536 bytes by default on Linux. A longer output would block the program and
    // with it the test.
    ASSERT_LT(csv.out.size(), 60000u) << "the rows fit in the pipe";
    const ProgramResult piped = RunProgram(
        {Program(), "show", dir.File("c.dbf"), "--format", "csv", "-o", dir.File("pipe")}, {});
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(fs::status(dir.File("pipe")).type(), fs::file_type::fifo);
    std::string received;
    char buffer[4096];
    // The test itself holds the writing end, so the end of the file never comes. The loop stops
    // when read returns -1 because the pipe has been emptied.
    for (ssize_t got; (got = read(pipe, buffer, sizeof buffer)) > 0;) {
        received.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe);
    EXPECT_EQ(received, csv.out);
    EXPECT_EQ(PartialFiles(dir.path().string()), std::vector<std::string>{});
}

}  // namespace
