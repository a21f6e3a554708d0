// vodrix-report sql: the statement the driver builds for a report, without
// running it and without a server.
#include <iostream>

#include "cp1252.h"
#include "host.h"
#include "host_error.h"
#include "host_query.h"
#include "session.h"

namespace report {

// The statement's clauses end in CR LF; they are printed as lines.
static std::string AsLines(const std::string& statement) {
    std::string lines;
    for (std::size_t i = 0; i < statement.size(); ++i) {
        // Only a CR directly before an LF is dropped; a lone CR stays in the text.
        if (statement[i] == '\r' && i + 1 < statement.size() && statement[i + 1] == '\n') continue;
        lines += statement[i];
    }
    return lines;
}

// Needs no server: the session gets nothing but the quote character. RunCommand also calls this
// before asking for a password, just for the exceptions, and ignores the text.
std::string BuildStatement(const Exports& exports, const Report& report, char quoteChar) {
    HostSession session(quoteChar);
    HostQuery query(report);
    char* statement = nullptr;
    char errorText[kErrorTextSize] = {};
    const ReturnCode code =
        exports.BuildSQLQuery(session.Record(), query.Description(), &statement, errorText);
    const HostError failure = ExportFailure("BuildSQLQuery", code, errorText);
    // This one code is taken as a fault in the report and ends with the usage exit code; other
    // failures go on as export failures.
    if (code == kReturnFailed) {
        throw HostError(kExitUsage, std::string("the report cannot be written as a statement: ") +
                                        failure.what());
    }
    if (code != kReturnOk) throw failure;
    // The text is copied before FreeSQLQuery releases the driver's buffer.
    std::string text = statement ? statement : "";
    exports.FreeSQLQuery(&statement, errorText);
    return text;
}

int SqlCommand(const CommonOptions& options, const std::string& reportPath) {
    const Report report = LoadReportFile(reportPath);
    Host host(options);
    host.Library().Require({"BuildSQLQuery", "FreeSQLQuery"});
    const std::string statement =
        BuildStatement(host.Get(), report, options.quoteChar.empty() ? '\0' : options.quoteChar[0]);
    std::cout << Cp1252ToUtf8(AsLines(statement)) << '\n';
    // Flushing here turns output that could not be written into a failing exit code.
    return std::cout.flush() ? kExitOk : kExitFailure;
}

}  // namespace report
