// vodrix-report: a small report host. It loads vodrix.so as a report engine
// does, fills the host records from a JSON report file and runs the report:
//   sql REPORT            the statement, without a server
//   run REPORT --save F   refresh: execute, save every row to F, print them
//   show F                the saved rows, without a server
//   repair F              the saved table's index rebuilt from its records
#include <CLI/CLI.hpp>
#include <cctype>
#include <iostream>
#include <optional>

#include "host.h"
#include "host_error.h"
#include "output_checks.h"
#include "report_file.h"
#include "stop_signal.h"
#include "version.h"

namespace {

using namespace report;

constexpr const char* kExitCodes =
    "Exit codes:\n"
    "  0   done\n"
    "  1   program or file failure (also a query that timed out)\n"
    "  2   bad command line or report file\n"
    "  3   no connection or login (also a login that timed out)\n"
    "  4   the driver cannot be loaded or lacks an export\n"
    "  5   the server refused the statement (or its answer has no result columns)\n"
    "  6   the transfer broke off\n"
    "  7   a damaged saved table\n"
    "  10+ another export failure: 10 + the code it answered\n"
    "  130, 143  stopped by SIGINT or SIGTERM (nothing half-saved is left)\n"
    "  141 the reader of the output went away (a pipe closed early)\n"
    "Every option, the report file and the saved files: man vodrix-report (vodrix-report.1).";

const std::map<std::string, Format> kFormats = {
    {"table", Format::Table}, {"csv", Format::Csv}, {"tsv", Format::Tsv}, {"json", Format::Json}};

void AddOutputOptions(CLI::App& command, CommonOptions& options, std::string& format) {
    command.add_option("--format", format, "output form: table, csv, tsv or json")
        ->check(CLI::IsMember({"table", "csv", "tsv", "json"}))
        ->type_name("FORMAT")
        ->default_str("table");
    command.add_option("-o,--output", options.outputPath, "write the rows to FILE")
        ->type_name("FILE");
    command.add_flag("--no-header", options.noHeader,
                     "leave out the headings (and the title and record count)");
    command.add_flag("--crlf", options.output.crlf, "end lines with CR LF instead of LF");
    command.add_flag("--quiet", options.quiet,
                     "no progress and no rows on the terminal; -o and --pictures still write");
    command
        .add_option("--pictures", options.pictureDirectory,
                    "write every picture field as DIR/NNNN-FIELD.bmp (NNNN: record number)")
        ->type_name("DIR");
    command
        .add_option("--picture-name", options.pictureName,
                    "name picture files by this column's value instead of the record number")
        ->type_name("COLUMN");
}

// host,port as other SQL Server tools write it is taken as host:port.
std::string CommaPort(std::string server) {
    const std::size_t comma = server.rfind(',');
    if (comma != std::string::npos && server.find(':') == std::string::npos) server[comma] = ':';
    return server;
}

// host:port with a port of 1 to 65535, or a name without ':' (a server of freetds.conf).
std::string CheckServer(const std::string& server) {
    const std::size_t colon = server.rfind(':');
    if (colon == std::string::npos) return server.empty() ? "give a server" : "";
    const std::string port = server.substr(colon + 1);
    const bool digits = !port.empty() && port.size() <= 5 &&
                        port.find_first_not_of("0123456789") == std::string::npos;
    if (colon == 0 || !digits || std::stoi(port) < 1 || std::stoi(port) > 65535) {
        return "expected host:port with a port of 1 to 65535, or a server name";
    }
    return "";
}

// An unknown option by its name alone: a long one up to its '=', a short one
// by its first letter, since whatever is glued to it (-PMyS3cret, -qPMyS3cret)
// may be a password.
std::string OptionName(const std::string& word) {
    if (word.rfind("--", 0) == 0) return word.substr(0, word.find('='));
    return word.substr(0, 2);
}

// Whether an unknown option looks like one that would carry a password.
bool LooksLikePassword(const std::string& name) {
    if (name == "-P" || name == "-p") return true;
    std::string lower;
    for (const char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("pass") != std::string::npos || lower.find("pwd") != std::string::npos ||
           lower.find("pw") == 2;
}

// Names what the parser did not expect: an option by its name (never its
// value), a command when it comes first; other words are not shown, since
// one of them may be a password.
std::string Unexpected(const CLI::App& app, int argc, char** argv) {
    std::vector<std::string> extras = app.remaining();
    for (const CLI::App* command : app.get_subcommands()) {
        const std::vector<std::string> more = command->remaining();
        extras.insert(extras.end(), more.begin(), more.end());
    }
    const std::string lecture =
        " (a password is never taken from the command line: set VODRIX_PASSWORD or answer the "
        "prompt); see --help";
    for (const std::string& extra : extras) {
        if (extra.size() > 1 && extra[0] == '-') {
            const std::string name = OptionName(extra);
            if (LooksLikePassword(name)) return "unknown option " + name + lecture;
            if (name == "-v" || name == "-V") return "unknown option " + name + "; see --version";
            return "unknown option " + name + "; see --help";
        }
    }
    if (argc > 1 && !extras.empty() && extras.front() == argv[1]) {
        return "unknown command " + extras.front() +
               " (expected sql, run, show or repair); see --help";
    }
    return "unexpected argument, not shown" + lecture;
}

// A whole number of seconds from 1 to 86400; the value itself is not repeated.
std::string CheckSeconds(const std::string& value) {
    const bool digits = !value.empty() && value.size() <= 5 &&
                        value.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(value) < 1 || std::stoi(value) > 86400) {
        return "not a whole number of seconds from 1 to 86400";
    }
    return "";
}

int PrintVersion(const CommonOptions& options) {
    std::cout << "vodrix-report " << kVersion << "\n";
    std::cout << "FreeTDS " << FreeTdsVersion() << "\n" << std::flush;
    return PrintLibraryVersions(options);
}

// The program's options and commands, and what a command line gave them.
class CommandLine {
  public:
    CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // Answers the exit code when the program ends with the parse: help, a
    // version or help answer, or a mistake told in one line.
    std::optional<int> Parse(int argc, char** argv);
    // Runs the command given; a failure is thrown as the HostError it is.
    int Run();

  private:
    void AddGlobalOptions();
    void AddSqlCommand();
    void AddRunCommand();
    void AddShowCommand();
    void AddRepairCommand();
    CommandFiles Files() const;

    CommonOptions options_;
    RunOptions run_;
    std::string reportPath_, savedPath_, repairPath_, format_ = "table";
    bool version_ = false;
    CLI::App app_{
        "vodrix-report: runs a report through the vodrix driver, as a report engine does.\n"
        "The password comes from VODRIX_PASSWORD or a prompt, never from the command line."};
    CLI::App* sql_ = nullptr;
    CLI::App* refresh_ = nullptr;
    CLI::App* show_ = nullptr;
    CLI::App* repair_ = nullptr;
};

CommandLine::CommandLine() {
    app_.footer(kExitCodes);
    app_.require_subcommand(0, 1);
    app_.fallthrough();
    AddGlobalOptions();
    AddSqlCommand();
    AddRunCommand();
    AddShowCommand();
    AddRepairCommand();
}

void CommandLine::AddGlobalOptions() {
    app_.add_flag("--version", version_,
                  "show the versions of the program, driver, store and FreeTDS");
    app_.add_option("--library", options_.library,
                    "path of vodrix.so (default: beside the program, or in ../lib)")
        ->type_name("PATH");
    app_.add_option("--language", options_.language,
                    "message language for the driver, the win.ini sLanguage (e.g. deu)")
        ->type_name("LANG");
    app_.add_option("--join-syntax", options_.joinSyntax,
                    "how links are written: old (*= and =* in WHERE, the default) or ansi "
                    "(JOIN ... ON), the win.ini [vodrix] JoinSyntax")
        ->check(CLI::IsMember({"old", "ansi"}));
    app_.add_option("--quote-char", options_.quoteChar,
                    "character around every part of a table name (default: none; see README "
                    "for '\"')")
        ->type_name("CHAR")
        ->check([](const std::string& value) {
            if (value.size() != 1) return std::string("give one character");
            if (value == "[" || value == "]") {
                return std::string("brackets cannot be written as one quote character");
            }
            return std::string();
        });
}

void CommandLine::AddSqlCommand() {
    sql_ = app_.add_subcommand("sql", "print the statement for a report, without running it");
    sql_->add_option("REPORT", reportPath_, "report file (JSON)")->required();
}

void CommandLine::AddRunCommand() {
    refresh_ = app_.add_subcommand("run", "run a report, save its rows and print them");
    refresh_->add_option("REPORT", run_.reportPath, "report file (JSON)")->required();
    refresh_->add_option("--save", run_.savePath, "saved-data table to write (.dbf)")
        ->required()
        ->type_name("FILE");
    refresh_->add_flag("--refresh", run_.refresh,
                       "refresh an existing table with RefreshSavedData");
    refresh_
        ->add_option("-S,--server", run_.server,
                     "host:port, or a server name from freetds.conf (default: $DSQUERY; host,port "
                     "is taken too)")
        ->envname("DSQUERY")
        ->type_name("SERVER")
        ->transform(CommaPort)
        ->check([](const std::string& value) { return CheckServer(value); });
    refresh_->add_option("-U,--user", run_.user, "login name")->required()->type_name("USER");
    refresh_->add_option("-D,--database", run_.database, "database to use after the login")
        ->type_name("DB");
    refresh_
        ->add_option("--login-timeout", run_.loginTimeout,
                     "give up a login that has no answer after SECONDS")
        ->type_name("SECONDS")
        ->default_str("30")
        ->check(CheckSeconds);
    refresh_
        ->add_option("--timeout", run_.queryTimeout,
                     "give up a query that has no answer for SECONDS (default: wait)")
        ->type_name("SECONDS")
        ->check(CheckSeconds);
    AddOutputOptions(*refresh_, options_, format_);
}

void CommandLine::AddShowCommand() {
    show_ = app_.add_subcommand("show", "print saved rows, without any server");
    show_->add_option("FILE", savedPath_, "saved-data table (.dbf)")->required();
    AddOutputOptions(*show_, options_, format_);
}

void CommandLine::AddRepairCommand() {
    repair_ = app_.add_subcommand(
        "repair", "rebuild a saved table's index from its records and check its memo file");
    repair_->add_option("FILE", repairPath_, "saved-data table (.dbf)")->required();
}

std::optional<int> CommandLine::Parse(int argc, char** argv) {
    try {
        app_.parse(argc, argv);
        if (!version_ && app_.get_subcommands().empty()) {
            throw CLI::RequiredError("a command: sql, run, show or repair");
        }
        if (*refresh_ && run_.server.empty()) {
            throw CLI::RequiredError("--server (or DSQUERY)");
        }
    } catch (const CLI::ExtrasError&) {
        std::cerr << "vodrix-report: " << Unexpected(app_, argc, argv) << '\n';
        return kExitUsage;
    } catch (const CLI::ParseError& error) {
        // Help and version are answers, not errors.
        if (error.get_exit_code() == 0) return app_.exit(error);
        std::cerr << "vodrix-report: " << error.what() << "; see --help\n";
        return kExitUsage;
    }
    options_.output.format = kFormats.at(format_);
    options_.output.header = !options_.noHeader;
    return std::nullopt;
}

// The files run or show would read and write, for the checks made before either starts.
CommandFiles CommandLine::Files() const {
    const CLI::App* used = *refresh_ ? refresh_ : show_;
    CommandFiles files;
    files.run = static_cast<bool>(*refresh_);
    files.reportPath = *refresh_ ? run_.reportPath : "";
    files.savePath = *refresh_ ? run_.savePath : "";
    files.readPath = *refresh_ ? "" : savedPath_;
    files.outputPath = options_.outputPath;
    files.outputGiven = used->count("--output") > 0;
    files.pictureDirectory = options_.pictureDirectory;
    files.picturesGiven = used->count("--pictures") > 0;
    return files;
}

int CommandLine::Run() {
    if (version_) return PrintVersion(options_);
    if (*sql_) return SqlCommand(options_, reportPath_);
    if (*repair_) return RepairCommand(repairPath_);
    CheckOutputs(Files());
    if (*refresh_) return RunCommand(options_, run_);
    return ShowCommand(options_, savedPath_);
}

// Every failure ends as one line on standard error and its exit code.
int RunTellingFailures(CommandLine& line) {
    try {
        return line.Run();
    } catch (const ReportFileError& error) {
        std::cerr << "vodrix-report: " << error.what() << '\n';
        return kExitUsage;
    } catch (const HostError& error) {
        // A reader of the output that went away is told nothing.
        if (error.what()[0] != '\0') std::cerr << "vodrix-report: " << error.what() << '\n';
        return error.exitCode;
    } catch (const std::exception& error) {
        std::cerr << "vodrix-report: " << error.what() << '\n';
        return kExitFailure;
    }
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine line;
    if (const std::optional<int> ended = line.Parse(argc, argv)) return *ended;
    CatchStopSignals();
    return RunTellingFailures(line);
}
