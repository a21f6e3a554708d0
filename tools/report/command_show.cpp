// vodrix-report show: saved records read back without any server.
#include <filesystem>
#include <iostream>

#include "host.h"
#include "host_error.h"
#include "saved_rows.h"

namespace report {

int ShowCommand(const CommonOptions& options, const std::string& savedPath) {
    SavedDataLocation location = LocationOf(savedPath);
    if (!std::filesystem::is_regular_file(location.Path)) {
        throw HostError(kExitFailure, std::string("no saved data at ") + location.Path);
    }
    Host host(options);
    host.Library().Require({"OpenSavedData", "DisconnectDataSource", "FetchSavedDataInfo",
                            "FreeSavedDataInfo", "GetNRecordsInSavedData", "ReadSavedData",
                            "FetchSDPersistentMemoField", "FreeSDPersistentMemoField"});
    const Exports& exports = host.Get();
    OpenSavedTable saved(exports);
    char errorText[kErrorTextSize] = {};
    const ReturnCode code = exports.OpenSavedData(&location, saved.Out(), errorText);
    if (code != kReturnOk) throw ExportFailure("OpenSavedData", code, errorText);
    saved.SetOpen();
    const ResultTable table =
        ReadSavedRows(exports, &location, saved.Get(),
                      {options.format == Format::Table, options.pictureDirectory});
    PrintResult(std::cout, table, options.format);
    return std::cout.flush() ? kExitOk : kExitFailure;
}

}  // namespace report
