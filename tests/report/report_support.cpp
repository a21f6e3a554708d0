// The shared helpers of the end-to-end tests: programs run through
// RunProgram, the sample database read with SQLite, scripted servers started
// through the test server fixture.
#include "report_support.h"

#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace report_test {

// Runs the report program against a test server and reads back what it left behind. RunAgainst and
// RunNumbers build a command line and pass it to RunProgram, with the password in the environment;
// the signal helpers make the callback that RunProgram calls while the program works. Saved tables
// and database queries both become rows of text that a test can compare, and folders become maps
// from name to content for comparing before and after. VODRIX_BUILD_DIR must be set, because a
// std::string cannot be made from a null pointer.
std::string Program() {
    return std::string(std::getenv("VODRIX_BUILD_DIR")) + "/vodrix-report";
}

std::string Sample(const std::string& name) {
    return std::string(VODRIX_SOURCE_DIR) + "/tools/report/samples/" + name + ".json";
}

// A file that cannot be opened gives an empty string, the same as an empty file, so a test that
// cares must check that it exists.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Empty parts in the middle are kept but one at the end is lost: "a,,b" gives three parts, "a,"
// gives one, and an empty text none.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) parts.push_back(part);
    return parts;
}

using test_support::TempDir;

Rows DumpTable(const std::string& path) {
    const ProgramResult dump =
        RunProgram({"/usr/bin/perl", std::string(VODRIX_REPORT_TESTS) + "/dump_dbf.pl", path}, {});
    EXPECT_EQ(dump.exitCode, 0) << dump.err;
    Rows rows;
    const std::vector<std::string> lines = Split(dump.out, '\n');
    // Starts at 1 to leave out the first line of the dump. The added tab keeps an empty last
    // field, which Split would drop: "1" and a tab would give one field, with a second tab it
    // gives "1" and "".
    for (std::size_t i = 1; i < lines.size(); ++i) rows.push_back(Split(lines[i] + "\t", '\t'));
    return rows;
}

std::vector<std::vector<std::optional<std::string>>> Oracle(const std::string& database,
                                                            const std::string& query) {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Closes the database on return, after the statement has been finalized below; sqlite3_close
    // refuses while a statement is still open.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    sqlite3_stmt* statement = nullptr;
    // A query that fails to compile leaves the statement null. The test is marked as failed but
    // goes on, the loop is skipped, and finalizing null does nothing.
    EXPECT_EQ(sqlite3_prepare_v2(db.get(), query.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db.get());
    std::vector<std::vector<std::optional<std::string>>> rows;
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        auto& row = rows.emplace_back();
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            // SQLite gives a null pointer for NULL, which becomes nullopt and so stays distinct
            // from an empty string. Other types arrive converted to text.
            const auto* text = sqlite3_column_text(statement, c);
            row.push_back(text ? std::optional<std::string>(reinterpret_cast<const char*>(text))
                               : std::nullopt);
        }
    }
    sqlite3_finalize(statement);
    return rows;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ::tolower);
    return text;
}

ProgramResult RunAgainst(const vodrix_test::TdsServerFixture& server, const std::string& report,
                         const std::string& table, std::vector<std::string> extra,
                         const std::string& password) {
    std::vector<std::string> arguments = {Program(),
                                          "run",
                                          report,
                                          "--save",
                                          table,
                                          "--server",
                                          server.Host() + ":" + std::to_string(server.Port()),
                                          "--user",
                                          server.User(),
                                          "--database",
                                          server.DatabaseName()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    // An empty password means the server's own; a test of a failed login passes a different one.
    const std::string secret = password.empty() ? server.Password() : password;
    // A command line can be read by other processes, so the password must not be in it. With a
    // wrong password both are looked for, the one tried and the real one, here and in the output
    // below.
    for (const std::string& argument : arguments) {
        EXPECT_EQ(argument.find(secret), std::string::npos);
        EXPECT_EQ(argument.find(server.Password()), std::string::npos);
    }
    ProgramResult result = RunProgram(arguments, {{"VODRIX_PASSWORD", secret}});
    for (const std::string& output : {result.out, result.err}) {
        EXPECT_EQ(output.find(secret), std::string::npos);
        EXPECT_EQ(output.find(server.Password()), std::string::npos);
    }
    return result;
}

// The map sorts by name, so two results compare equal whatever order the folder is listed in.
// Subfolders are not entered.
std::map<std::string, std::string> FolderContents(const std::string& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder)) {
        contents[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return contents;
}

// The two columns have the names that the result line in NumbersScript gives.
const char* const kNumbersReport = R"({"title": "Numbers",
    "tables": [{"name": "numbers", "alias": "n"}],
    "columns": [{"table": "n", "name": "n", "heading": "Number"},
                {"table": "n", "name": "name", "heading": "Name"}]})";

// The ending becomes part of the file name and must be fit for one. The opening does not, so two
// scripts in one folder that differ just in their opening overwrite each other. The row line
// supplies the first row, so rows of 10 writes "repeat 9".
std::string NumbersScript(const TempDir& dir, int rows, const std::string& ending,
                          const std::string& opening) {
    const std::string path = dir.File("numbers-" + std::to_string(rows) + ending + ".script");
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

ProgramResult RunNumbers(const std::string& script, const TempDir& dir,
                         std::vector<std::string> extra,
                         const std::function<void(int)>& whileRunning) {
    vodrix_test::TdsServerOptions options;
    options.script = script;
    // The server lives as long as this call, so it is there until RunProgram has returned.
    vodrix_test::TdsServerFixture server(options);
    EXPECT_TRUE(server.Started()) << server.Error();
    std::ofstream(dir.File("numbers.json")) << kNumbersReport;
    // TMPDIR points here, so a test can check that no temporary file stays behind. The saved
    // folder is not made here; a test that lists it creates it first.
    fs::create_directories(dir.File("tmp"));
    std::vector<std::string> arguments = {Program(),
                                          "run",
                                          dir.File("numbers.json"),
                                          "--save",
                                          dir.File("saved/numbers.dbf"),
                                          "-S",
                                          server.Host() + ":" + std::to_string(server.Port()),
                                          "-U",
                                          server.User()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunProgram(arguments,
                      {{"VODRIX_PASSWORD", server.Password()}, {"TMPDIR", dir.File("tmp")}},
                      whileRunning);
}

// Waits for a file with "-partial-" in its name, the sign that saving has begun, and then sends
// the signal. Folder and signal are captured by value because the function runs after this call
// has returned.
std::function<void(int)> SignalWhenPartial(const std::string& folder, int signal) {
    return [folder, signal](int pid) {
        // About ten seconds at most, 1000 looks 10 ms apart. The signal is sent even if no such
        // file appeared.
        for (int i = 0; i < 1000; ++i) {
            bool saving = false;
            // With an error code a folder that does not exist yet counts as empty and is looked at
            // again, where the plain form would throw.
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(folder, error)) {
                saving = saving ||
                         entry.path().filename().string().find("-partial-") != std::string::npos;
            }
            if (saving) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, signal);
    };
}

std::function<void(int)> SignalWhenSaving(const TempDir& dir, int signal) {
    return SignalWhenPartial(dir.File("saved"), signal);
}

std::map<std::string, std::string> TreeContents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        // Whatever is not a regular file gets the same mark, so just its presence is compared. A
        // link to a file is followed and read.
        contents[name] = entry.is_regular_file() ? ReadFile(entry.path()) : "<folder>";
    }
    return contents;
}

// The folder must exist, or the iterator throws. Names come in the order of the listing, unsorted.
std::vector<std::string> PartialFiles(const std::string& folder) {
    std::vector<std::string> partial;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find("-partial-") != std::string::npos) partial.push_back(name);
    }
    return partial;
}

}  // namespace report_test
