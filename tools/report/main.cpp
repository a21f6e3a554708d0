// vodrix-report: a small report host. It loads vodrix.so as a report engine
// does, fills the host records from a JSON report file and runs the report:
//   sql REPORT            the statement, without a server
//   run REPORT --save F   refresh: execute, save every row to F, print them
//   show F                the saved rows, without a server
#include <CLI/CLI.hpp>
#include <iostream>

#include "cp1252.h"
#include "host.h"
#include "host_error.h"
#include "report_file.h"

namespace {

using namespace report;

void AddOutputOptions(CLI::App& command, CommonOptions& options) {
    command.add_option("--format", options.format, "output form: table or csv")
        ->transform(CLI::CheckedTransformer(
            std::map<std::string, Format>{{"table", Format::Table}, {"csv", Format::Csv}}));
    command.add_option("--pictures", options.pictureDirectory,
                       "write every picture field as DIR/<record>-<field>.bmp");
}

}  // namespace

int main(int argc, char** argv) {
    CommonOptions options;
    RunOptions run;
    std::string reportPath, savedPath;

    CLI::App app{
        "vodrix-report: runs a report through the vodrix driver, as a report engine does.\n"
        "The password comes from VODRIX_PASSWORD or a prompt, never from the command line.\n"
        "Exit codes: 0 done, 1 failure, 2 bad command line or report file, 3 connection,\n"
        "4 library, 10 + code when an export answers a failure code."};
    app.require_subcommand(1);
    app.fallthrough();
    app.add_option("--library", options.library, "path of vodrix.so (default: beside the program)");
    app.add_option("--language", options.language,
                   "message language for the driver, the win.ini sLanguage (e.g. deu)");
    app.add_option("--join-syntax", options.joinSyntax,
                   "how links are written: old (*= and =* in WHERE, the default) or ansi "
                   "(JOIN ... ON), the win.ini [vodrix] JoinSyntax")
        ->check(CLI::IsMember({"old", "ansi"}));
    app.add_option("--quote-char", options.quoteChar,
                   "character around every part of a table name (default: none)")
        ->check([](const std::string& value) {
            return value.size() == 1 ? std::string() : std::string("give one character");
        });

    CLI::App* sql =
        app.add_subcommand("sql", "print the statement for a report, without running it");
    sql->add_option("REPORT", reportPath, "report file (JSON)")->required();

    CLI::App* refresh = app.add_subcommand("run", "run a report, save its rows and print them");
    refresh->add_option("REPORT", run.reportPath, "report file (JSON)")->required();
    refresh->add_option("--save", run.savePath, "saved-data table to write (.dbf)")->required();
    refresh->add_flag("--refresh", run.refresh, "refresh an existing table with RefreshSavedData");
    refresh->add_option("--server", run.server, "server as host:port")->required();
    refresh->add_option("--user", run.user, "login name")->required();
    refresh->add_option("--database", run.database, "database to use after the login");
    AddOutputOptions(*refresh, options);

    CLI::App* show = app.add_subcommand("show", "print saved rows, without any server");
    show->add_option("FILE", savedPath, "saved-data table (.dbf)")->required();
    AddOutputOptions(*show, options);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ExtrasError&) {
        // Unexpected arguments are not echoed: one of them may be a password.
        std::cerr << "vodrix-report: unexpected arguments (a password is never taken from the "
                     "command line: set VODRIX_PASSWORD or answer the prompt); see --help\n";
        return kExitUsage;
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? kExitOk : kExitUsage;
    }

    try {
        if (*sql) return SqlCommand(options, reportPath);
        if (*refresh) return RunCommand(options, run);
        return ShowCommand(options, savedPath);
    } catch (const ReportFileError& error) {
        std::cerr << "vodrix-report: " << error.what() << '\n';
        return kExitUsage;
    } catch (const HostError& error) {
        std::cerr << "vodrix-report: " << error.what() << '\n';
        return error.exitCode;
    } catch (const std::exception& error) {
        std::cerr << "vodrix-report: " << error.what() << '\n';
        return kExitFailure;
    }
}
