// vodrix-report show: saved records read back without any server, with the
// headings the run kept beside the table when there are any. The records are
// read one at a time; the table form reads them twice, once for its widths.
#include <filesystem>

#include "cp1252.h"
#include "headings_file.h"
#include "host.h"
#include "host_error.h"
#include "saved_rows.h"

namespace report {

int ShowCommand(const CommonOptions& options, const std::string& savedPath) {
    const std::string path = LocationOf(savedPath).Path;
    if (!std::filesystem::is_regular_file(path)) {
        throw HostError(kExitFailure, "no saved data at " + path);
    }
    const Host host(options);
    return ShowSavedTable(host, options, path);
}

int ShowSavedTable(const Host& host, const CommonOptions& options, const std::string& savedPath) {
    SavedDataLocation location = LocationOf(savedPath);
    const std::optional<SavedHeadings> headings = HeadingsFor(location.Path);
    host.Library().Require({"OpenSavedData", "DisconnectDataSource", "FetchSavedDataInfo",
                            "FreeSavedDataInfo", "GetNRecordsInSavedData", "ReadSavedData",
                            "FetchSDPersistentMemoField", "FreeSDPersistentMemoField"});
    const Exports& exports = host.Get();
    OpenSavedTable saved(exports);
    char errorText[kErrorTextSize] = {};
    if (exports.OpenSavedData(&location, saved.Out(), errorText) != kReturnOk) {
        const std::string reason = Cp1252ToUtf8(errorText);
        // An index that is lost or damaged can be made again from the records.
        const bool index = reason.find(".mdx") != std::string::npos;
        throw HostError(kExitDamaged,
                        std::string("the saved table ") + location.Path + " cannot be opened: " +
                            reason + (index ? "; vodrix-report repair rebuilds its index" : ""));
    }
    saved.SetOpen();
    SavedRows rows(exports, &location, saved.Get(), ReadOptionsOf(options), headings);
    // --quiet silences the terminal only: -o and --pictures still write.
    OutputStream out(options.outputPath, options.quiet);
    RowPrinter printer(out, options.output, rows.Title(), rows.Headings());
    if (printer.NeedsWidths()) {
        rows.ForEach([&](const std::vector<Cell>& row) { printer.Measure(row); }, false);
    }
    printer.Begin();
    rows.ForEach([&](const std::vector<Cell>& row) { printer.Row(row); }, true);
    printer.End();
    return kExitOk;
}

}  // namespace report
