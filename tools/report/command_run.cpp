// vodrix-report run: a report refresh as a report engine does it. Build and
// execute the statement, create (or refresh) the saved-data table under
// temporary names, transfer every row, close the query, move the files into
// place, then read the saved records back.
#include <filesystem>

#include "cp1252.h"
#include "headings_file.h"
#include "host.h"
#include "host_error.h"
#include "host_query.h"
#include "password.h"
#include "pending_table.h"
#include "progress.h"
#include "saved_rows.h"
#include "session.h"
#include "stop_signal.h"

namespace report {
namespace {

// Closes the query with CloseSQLQuery however the refresh ends.
class OpenQuery {
  public:
    explicit OpenQuery(const Exports& exports) : exports_(exports) {}
    ~OpenQuery() {
        char errorText[kErrorTextSize] = {};
        Close(errorText);
    }
    OpenQuery(const OpenQuery&) = delete;
    OpenQuery& operator=(const OpenQuery&) = delete;

    QueryHandle** Out() { return &handle_; }
    QueryHandle* Get() const { return handle_; }
    ReturnCode Close(char* errorText) {
        if (handle_ == nullptr) return kReturnOk;
        return exports_.CloseSQLQuery(&handle_, errorText);
    }

  private:
    const Exports& exports_;
    QueryHandle* handle_ = nullptr;
};

void Check(const char* name, ReturnCode code, const char* errorText) {
    if (code != kReturnOk) throw ExportFailure(name, code, errorText);
}

// The query timed out; `after` says how far the rows had come, if at all.
HostError QueryTimedOut(const RunOptions& run, const std::string& after = "") {
    return HostError(kExitFailure, "the query had no answer within " +
                                       std::to_string(run.queryTimeout) + " s" + after);
}

// A query that failed: stopped by a signal, timed out, refused by the
// server, or an export failure of another kind.
[[noreturn]] void QueryFailed(const RunOptions& run, ReturnCode code, const char* errorText) {
    StopIfSignalled();
    if (HostSession::TimedOut()) throw QueryTimedOut(run);
    const HostError failure = ExportFailure("BuildAndExecuteSQLQuery", code, errorText);
    if (code != kReturnFailed) throw failure;
    const std::string cause = HostSession::Cause();
    throw HostError(kExitRefused, "the server refused the statement" +
                                      (cause.empty() ? "" : ": " + cause) + " (" + failure.what() +
                                      ")");
}

// A transfer that ended before the end of the rows. `sinkText` is what the
// driver reported, `code` and `errorText` what the export answered.
[[noreturn]] void TransferFailed(const RunOptions& run, std::uint64_t rows, ReturnCode code,
                                 const char* errorText, const std::string& sinkText) {
    StopIfSignalled();
    const std::string after = " after " + std::to_string(rows) + (rows == 1 ? " row" : " rows");
    if (HostSession::TimedOut()) throw QueryTimedOut(run, after);
    const std::string cause = HostSession::Cause();
    if (code != kReturnOk && cause.empty())
        throw ExportFailure("ReadNextDynaSetRecord", code, errorText);
    throw HostError(kExitBrokeOff, "the transfer broke off" + after + ": " +
                                       (cause.empty() ? Cp1252ToUtf8(sinkText) : cause));
}

// The saved table made for the query's result: a failure while the result
// was being described is the server's answer (told with its own text when it
// gave one), and so is an answer without any result column, which would save
// a table of record numbers alone.
void RequireResultColumns(const char* name, ReturnCode code, const char* errorText,
                          const FieldList& fields) {
    StopIfSignalled();
    if (code == kReturnFailed && errorText[0] == '\0') {
        const std::string cause = HostSession::Cause();
        throw HostError(
            kExitRefused,
            "the server's answer to the statement cannot be saved: " +
                (cause.empty() ? "the client library could not read its result" : cause) + " (" +
                ExportFailure(name, code, errorText).what() + ")");
    }
    Check(name, code, errorText);
    if (fields.names.size() <= 1) {
        throw HostError(kExitRefused,
                        "the server answered the statement without any result columns");
    }
}

// --picture-name names a column by its heading (or its name when it has none).
void RequireColumn(const Report& report, const std::string& name) {
    for (const ColumnDef& column : report.columns) {
        const std::string& shown = column.heading.empty() ? column.field.name : column.heading;
        if (Cp1252ToUtf8(shown) == name) return;
    }
    throw HostError(kExitUsage, "--picture-name: the report has no column " + name);
}

}  // namespace

int RunCommand(const CommonOptions& options, const RunOptions& run) {
    const Report report = LoadReportFile(run.reportPath);
    const std::string target = LocationOf(run.savePath).Path;
    // Local faults are found before the server is asked anything.
    RequireWritableDirectory(std::filesystem::path(target).parent_path().string(),
                             "the saved table");
    if (!options.pictureDirectory.empty()) {
        RequireWritableDirectory(options.pictureDirectory, "the pictures");
    }
    if (!options.pictureName.empty()) RequireColumn(report, options.pictureName);
    Host host(options);
    host.Library().Require({"BuildAndExecuteSQLQuery", "CloseSQLQuery", "CreateSavedData",
                            "OpenSavedData", "RefreshSavedData", "InvalidSavedData",
                            "DisconnectDataSource", "ReadNextDynaSetRecord",
                            "GetNRecordsInSavedData", "FetchSavedDataInfo", "FreeSavedDataInfo",
                            "ReadSavedData", "FetchSDPersistentMemoField",
                            "FreeSDPersistentMemoField", "BuildSQLQuery", "FreeSQLQuery"});
    const Exports& exports = host.Get();
    // A report the builder refuses is told before the server is asked anything.
    BuildStatement(exports, report, options.quoteChar.empty() ? '\0' : options.quoteChar[0]);

    std::string password = ReadPassword(run.user, run.server);
    StopIfSignalled();
    HostSession session(options.quoteChar.empty() ? '\0' : options.quoteChar[0],
                        {run.server, run.user, run.database, run.loginTimeout, run.queryTimeout},
                        password);
    HostQuery query(report);
    OpenSavedTable saved(exports);
    PendingTable pending(exports, target, saved);
    OpenQuery executed(exports);
    char errorText[kErrorTextSize] = {};

    const bool refresh = run.refresh && std::filesystem::exists(target);
    if (refresh) {
        // The table is opened only to be refreshed into the temporary files:
        // it is closed at once and stays as it is until the new one replaces it.
        if (exports.OpenSavedData(pending.TargetLocation(), saved.Out(), errorText) != kReturnOk) {
            throw HostError(kExitDamaged, "the saved table " + target +
                                              " cannot be opened: " + Cp1252ToUtf8(errorText));
        }
        saved.SetOpen();
        Check("DisconnectDataSource", exports.DisconnectDataSource(saved.Get(), errorText),
              errorText);
    }
    StopIfSignalled();
    const ReturnCode executedCode = exports.BuildAndExecuteSQLQuery(
        session.Record(), query.Description(), executed.Out(), errorText);
    if (executedCode != kReturnOk) QueryFailed(run, executedCode, errorText);
    const char* const made = refresh ? "RefreshSavedData" : "CreateSavedData";
    const ReturnCode madeCode =
        refresh
            ? exports.RefreshSavedData(executed.Get(), pending.Location(), saved.Get(), errorText)
            : exports.CreateSavedData(executed.Get(), pending.Location(), saved.Out(), errorText);
    if (!refresh && madeCode == kReturnOk) saved.SetOpen();
    FieldList fields;
    if (madeCode == kReturnOk) fields = ReadFieldList(exports, pending.Location(), saved.Get());
    RequireResultColumns(made, madeCode, errorText, fields);

    Progress progress(!options.quiet);
    std::uint64_t rows = 0;
    for (;;) {
        StopIfSignalled();
        std::int16_t written = 0;
        const ReturnCode code =
            exports.ReadNextDynaSetRecord(executed.Get(), saved.Get(), &written, errorText);
        if (code != kReturnOk)
            TransferFailed(run, rows, code, errorText, session.TakeSinkMessage());
        if (written == 0) break;
        ++rows;
        progress.Row();
    }
    // A fetch that fails answers 1 with its text; a message still left in the
    // MessageSink means the rows stopped early all the same.
    const std::string stopped = session.TakeSinkMessage();
    if (!stopped.empty()) TransferFailed(run, rows, kReturnOk, errorText, stopped);
    StopIfSignalled();
    Check("CloseSQLQuery", executed.Close(errorText), errorText);
    progress.Finish();

    WriteHeadingsFile(pending.HeadingsPath(), {Cp1252ToUtf8(report.title), std::move(fields.names),
                                               std::move(fields.dates)});
    StopIfSignalled();
    pending.Commit();

    // Read back as `show` reads it, so that both print and name pictures alike.
    Check("DisconnectDataSource", exports.DisconnectDataSource(saved.Get(), errorText), errorText);
    return ShowSavedTable(host, options, target);
}

}  // namespace report
