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
        if (statement[i] == '\r' && i + 1 < statement.size() && statement[i + 1] == '\n') continue;
        lines += statement[i];
    }
    return lines;
}

int SqlCommand(const CommonOptions& options, const std::string& reportPath) {
    const Report report = LoadReportFile(reportPath);
    Host host(options);
    host.Library().Require({"BuildSQLQuery", "FreeSQLQuery"});
    const Exports& exports = host.Get();
    HostSession session(options.quoteChar.empty() ? '\0' : options.quoteChar[0]);
    HostQuery query(report);
    char* statement = nullptr;
    char errorText[kErrorTextSize] = {};
    const ReturnCode code =
        exports.BuildSQLQuery(session.Record(), query.Description(), &statement, errorText);
    if (code != kReturnOk) throw ExportFailure("BuildSQLQuery", code, errorText);
    std::cout << Cp1252ToUtf8(AsLines(statement ? statement : "")) << '\n';
    exports.FreeSQLQuery(&statement, errorText);
    return std::cout.flush() ? kExitOk : kExitFailure;
}

}  // namespace report
