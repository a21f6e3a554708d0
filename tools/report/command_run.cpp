// vodrix-report run: a report refresh as a report engine does it. Build and
// execute the statement, create (or refresh) the saved-data table, transfer
// every row, close the query, then read the saved records back.
#include <filesystem>
#include <iostream>

#include "cp1252.h"
#include "host.h"
#include "host_error.h"
#include "host_query.h"
#include "password.h"
#include "progress.h"
#include "saved_rows.h"
#include "session.h"

namespace report {
namespace {

// Closes the query with CloseSQLQuery however the refresh ends.
class OpenQuery {
  public:
    explicit OpenQuery(const Exports& exports) : exports_(exports) {}
    ~OpenQuery() { Close(); }
    OpenQuery(const OpenQuery&) = delete;
    OpenQuery& operator=(const OpenQuery&) = delete;

    QueryHandle** Out() { return &handle_; }
    QueryHandle* Get() const { return handle_; }
    void Close() {
        if (handle_ != nullptr) exports_.CloseSQLQuery(&handle_, nullptr);
    }

  private:
    const Exports& exports_;
    QueryHandle* handle_ = nullptr;
};

void Check(const char* name, ReturnCode code, const char* errorText) {
    if (code != kReturnOk) throw ExportFailure(name, code, errorText);
}

}  // namespace

int RunCommand(const CommonOptions& options, const RunOptions& run) {
    const Report report = LoadReportFile(run.reportPath);
    SavedDataLocation location = LocationOf(run.savePath);
    Host host(options);
    host.Library().Require({"BuildAndExecuteSQLQuery", "CloseSQLQuery", "CreateSavedData",
                            "OpenSavedData", "RefreshSavedData", "DisconnectDataSource",
                            "ReadNextDynaSetRecord", "GetNRecordsInSavedData", "FetchSavedDataInfo",
                            "FreeSavedDataInfo", "ReadSavedData", "FetchSDPersistentMemoField",
                            "FreeSDPersistentMemoField"});
    const Exports& exports = host.Get();

    std::string password = ReadPassword(run.user, run.server);
    HostSession session(options.quoteChar.empty() ? '\0' : options.quoteChar[0],
                        {run.server, run.user, run.database}, password);
    HostQuery query(report);
    OpenSavedTable saved(exports);
    OpenQuery executed(exports);
    char errorText[kErrorTextSize] = {};

    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(location.Path).parent_path(), error);
    if (error)
        throw HostError(kExitFailure,
                        "cannot make the folder of " + run.savePath + ": " + error.message());
    const bool refresh = run.refresh && std::filesystem::exists(location.Path);
    if (refresh) {
        Check("OpenSavedData", exports.OpenSavedData(&location, saved.Out(), errorText), errorText);
        saved.SetOpen();
    }
    Check("BuildAndExecuteSQLQuery",
          exports.BuildAndExecuteSQLQuery(session.Record(), query.Description(), executed.Out(),
                                          errorText),
          errorText);
    if (refresh) {
        Check("RefreshSavedData",
              exports.RefreshSavedData(executed.Get(), &location, saved.Get(), errorText),
              errorText);
    } else {
        Check("CreateSavedData",
              exports.CreateSavedData(executed.Get(), &location, saved.Out(), errorText),
              errorText);
        saved.SetOpen();
    }

    Progress progress;
    for (;;) {
        std::int16_t written = 0;
        Check("ReadNextDynaSetRecord",
              exports.ReadNextDynaSetRecord(executed.Get(), saved.Get(), &written, errorText),
              errorText);
        if (written == 0) break;
        progress.Row();
    }
    progress.Finish();
    // A fetch that fails answers 1 with its text, which Check reports; a
    // message still left in the MessageSink means the rows stopped early all the same.
    const std::string stopped = session.TakeSinkMessage();
    executed.Close();
    if (!stopped.empty()) {
        throw HostError(kExitFailure, "the transfer stopped early: " + Cp1252ToUtf8(stopped));
    }

    const ResultTable table =
        ReadSavedRows(exports, &location, saved.Get(),
                      {options.format == Format::Table, options.pictureDirectory});
    PrintResult(std::cout, table, options.format);
    return std::cout.flush() ? kExitOk : kExitFailure;
}

}  // namespace report
