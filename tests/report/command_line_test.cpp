// vodrix-report's command line and report files: the statements of the samples,
// report-file faults that never reach a server, refused and mistaken options,
// --version, --help and the manual page.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "report_support.h"

namespace report_test {
namespace {

// Runs the report program through RunProgram with chosen arguments and environment, and judges it
// by exit code, output and error text. Runs that must fail before any contact are given the port
// of a SilentListener, which tells whether somebody connected. Values that look like passwords are
// passed in places where they do not belong, and the tests check that they are not repeated. The
// last test compares the --help texts with the manual page, so a new option has to be added to
// both.
TEST(ReportSql, SamplesGiveTheExpectedStatementsInBothJoinForms) {
    struct Form {
        std::vector<std::string> option;
        const char* golden;
    };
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

TEST(ReportSql, ADateAndTimeMayBeWrittenWithT) {
    TempDir dir;
    std::string statements[2];
    const char* const forms[] = {"1999-01-31 12:30:00", "1999-01-31T12:30:00"};
    for (int i = 0; i < 2; ++i) {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the program reads it. The second round overwrites the first file.
        std::ofstream(dir.File("d.json")) << R"({"tables": [{"name": "orders", "alias": "o"}],
                   "columns": [{"table": "o", "name": "order_id"}],
                   "selection": [{"table": "o", "field": "order_date", "type": "datetime",
                                  "operator": "=", "values": [")"
                                          << forms[i] << "\"]}]}";
        const ProgramResult sql = RunProgram({Program(), "sql", dir.File("d.json")}, {});
        EXPECT_EQ(sql.exitCode, 0) << sql.err;
        statements[i] = sql.out;
    }
    // Finding the date first rules out two outputs that are equal but lack it. The equality then
    // shows that the form with T is written to the statement with a space.
    EXPECT_NE(statements[0].find("1999-01-31 12:30:00"), std::string::npos) << statements[0];
    EXPECT_EQ(statements[1], statements[0]);
}

TEST(ReportFile, FaultsNameTheirPlaceAndNothingReachesTheServer) {
    const std::string table = R"("tables": [{"name": "t", "alias": "a"}])";
    const std::string column = R"("columns": [{"table": "a", "name": "x"}])";
    // Each message is the text expected right after the file's path and a colon. The first
    // document is 12 characters long, so its parse error lies at column 13, just past the end.
    // 1999-02-29 is refused because 1999 was no leap year, and 1e400 because a double ends near
    // 1.8e308.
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
    // One listener serves all cases, and the check after each run names the first document that
    // led to a connection.
    SilentListener listener;
    for (const auto& test : cases) {
        const std::string path = dir.File("bad.json");
        std::ofstream(path) << test.json;
        // The command line is complete, with server, user and password, so the report file is the
        // only thing left to complain about.
        const ProgramResult run =
            RunProgram({Program(), "run", path, "--save", dir.File("bad.dbf"), "--server",
                        "127.0.0.1:" + std::to_string(listener.Port()), "--user", "u"},
                       {{"VODRIX_PASSWORD", "unused"}});
        EXPECT_EQ(run.exitCode, 2) << test.json << "\n" << run.err;
        // Looking for path and message together proves that the fault is reported against this
        // file and at the expected place within it.
        EXPECT_NE(run.err.find(path + ": " + test.message), std::string::npos) << test.json << "\n"
                                                                               << run.err;
        EXPECT_FALSE(listener.Contacted()) << test.json;
    }
    // A refused report must not leave a saved table behind, not even an empty one.
    EXPECT_FALSE(fs::exists(dir.File("bad.dbf")));
}

TEST(ReportCommandLine, APasswordOptionIsRefused) {
    const ProgramResult run =
        RunProgram({Program(), "run", Sample("catalogue"), "--save", "/tmp/x.dbf", "--server",
                    "127.0.0.1:1", "--user", "u", "--password", "s3cret-on-the-line"},
                   {});
    EXPECT_EQ(run.exitCode, 2);
    // Refusing the option is not enough: the password must not come back in the output or in the
    // error text, where a log could keep it.
    EXPECT_EQ(run.out.find("s3cret-on-the-line"), std::string::npos);
    EXPECT_EQ(run.err.find("s3cret-on-the-line"), std::string::npos);
}

// Unknown options and commands are named, values never shown; a port that
// is not a number is refused before anything is contacted.
TEST(ReportCommandLine, MistakesAreNamedWithoutTheirValues) {
    SilentListener listener;
    const std::string server = "127.0.0.1:" + std::to_string(listener.Port());
    // `named` is the part of the error text that must appear. Only the first letter after a single
    // dash counts: -Ps3cret-value is answered with the password rule, while -qPs3cret-value is
    // just an unknown -q, although a P follows.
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
        // The empty DSQUERY leaves the case without -S no server name to fall back on. The
        // password is supplied so that its absence cannot be the error reported instead.
        const ProgramResult run =
            RunProgram(arguments, {{"VODRIX_PASSWORD", "unused"}, {"DSQUERY", ""}});
        EXPECT_EQ(run.exitCode, 2) << test.named;
        EXPECT_NE(run.err.find(test.named), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("s3cret-value"), std::string::npos) << run.err;
        // rfind with position 0 can match only at the very start, so this checks the prefix of the
        // message.
        EXPECT_EQ(run.err.rfind("vodrix-report: ", 0), 0u) << run.err;
        // Exactly one line break means that the whole complaint is a single line, with no usage
        // text after it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(listener.Contacted()) << test.named;
    }
}

// Options that have nothing to do with a password are not answered with the password rule.
TEST(ReportCommandLine, OtherUnknownOptionsGetNoPasswordLecture) {
    for (const char* option : {"-v", "-?", "--verbose"}) {
        const ProgramResult run = RunProgram({Program(), option}, {});
        EXPECT_EQ(run.exitCode, 2) << option;
        EXPECT_NE(run.err.find(std::string("unknown option ") + option), std::string::npos)
            << run.err;
        // The word itself is looked for, so any wording of the password rule would fail here.
        EXPECT_EQ(run.err.find("password"), std::string::npos) << run.err;
    }
}

TEST(ReportCommandLine, VersionAndHelpNameWhatTheyShow) {
    const ProgramResult version = RunProgram({Program(), "--version"}, {});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    // Only fragments are compared, because the rest of the text, such as the FreeTDS version,
    // depends on the machine. The name vodstor.so ties this test to platforms with that library
    // suffix.
    for (const char* part :
         {"vodrix-report 1.0", "FreeTDS freetds v", "interface 1.0", "store ", "vodstor.so"}) {
        EXPECT_NE(version.out.find(part), std::string::npos) << part << "\n" << version.out;
    }
    const ProgramResult help = RunProgram({Program(), "run", "--help"}, {});
    EXPECT_EQ(help.exitCode, 0);
    // The fragments come from different parts of the help: the choices of a value, the explanation
    // of the server, an option and the table of exit codes.
    for (const char* part :
         {"{table,csv,tsv,json}", "host:port, or a server name from freetds.conf",
          "--login-timeout", "7   a damaged saved table"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
    }
}

// The manual page names every option that --help lists and every exit code.
TEST(ReportCommandLine, TheManualPageListsEveryOptionAndExitCode) {
    const std::string page =
        ReadFile(std::string(VODRIX_SOURCE_DIR) + "/tools/report/vodrix-report.1");
    std::string plain;  // groff's escaped dashes as the terminal shows them
    for (std::size_t i = 0; i < page.size(); ++i) {
        // Skips only the backslash; the dash after it is added on the next turn, so \-\-help
        // becomes --help. Other escapes stay as they are.
        if (page[i] == '\\' && i + 1 < page.size() && page[i + 1] == '-') continue;
        plain += page[i];
    }
    // A set, because the same option may appear in the help of several commands and more than once
    // in one text.
    std::set<std::string> options;
    // The empty entry asks for the program's own --help, the others for the help of each command.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{}, {"run"}, {"show"}, {"sql"}}) {
        std::vector<std::string> arguments = {Program()};
        arguments.insert(arguments.end(), command.begin(), command.end());
        arguments.push_back("--help");
        const ProgramResult help = RunProgram(arguments, {});
        ASSERT_EQ(help.exitCode, 0) << help.err;
        for (std::size_t at = help.out.find("--"); at != std::string::npos;
             at = help.out.find("--", at + 2)) {
            // The option ends at the first character that is neither a lower-case letter nor a
            // dash, so "--timeout=" would give --timeout. At the end of the text `end` is npos,
            // and substr then takes all that is left.
            const std::size_t end =
                help.out.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
            const std::string option = help.out.substr(at, end - at);
            // Drops bare dashes and anything with a single letter after them: "--" has size 2 and
            // is no option.
            if (option.size() > 3) options.insert(option);
        }
    }
    // Guards the loop below, which would pass without checking anything if the scan had found no
    // options.
    ASSERT_GT(options.size(), 15u);
    for (const std::string& option : options) {
        EXPECT_NE(plain.find(option), std::string::npos) << option << " is not in the manual page";
    }
    // Cutting the page at this heading keeps numbers elsewhere from counting as exit codes. If the
    // heading is missing, find gives npos and substr throws, which fails the test.
    const std::string exits = plain.substr(plain.find(".SH EXIT STATUS"));
    // The line break or space after a number is part of the match: without it ".B 1" would also be
    // found in ".B 141", and a missing code 1 would go unnoticed.
    for (const char* code : {".B 0\n", ".B 1\n", ".B 2\n", ".B 3\n", ".B 4\n", ".B 5\n", ".B 6\n",
                             ".B 7\n", ".BR 10 ", ".BR 130 ", "143", ".B 141\n"}) {
        EXPECT_NE(exits.find(code), std::string::npos) << "exit code " << code;
    }
}

}  // namespace
}  // namespace report_test
