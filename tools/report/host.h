// What every command sets up first, in the order a report engine does it:
// the Windows directory for the driver, the driver itself, and InitInfoLib.
#pragma once

#include <string>

#include "library.h"
#include "output.h"
#include "saved_rows.h"
#include "windows_dir.h"

namespace report {

struct CommonOptions {
    std::string library;             // empty: vodrix.so beside the program or in ../lib
    std::string language;            // win.ini [intl] sLanguage, e.g. deu
    std::string joinSyntax = "old";  // win.ini [vodrix] JoinSyntax: old or ansi
    std::string quoteChar;
    OutputOptions output;
    bool noHeader = false;
    std::string outputPath;  // empty: standard output
    bool quiet = false;      // no progress and no rows on the terminal
    std::string pictureDirectory;
    std::string pictureName;  // the column whose value names the picture files
};

class Host {
  public:
    explicit Host(const CommonOptions& options);

    const VodrixLibrary& Library() const { return library_; }
    const Exports& Get() const { return library_.Get(); }
    // --library made absolute, or vodrix.so beside the program (or in ../lib).
    static std::string LibraryPath(const CommonOptions& options);

  private:
    std::string libraryPath_;
    VodrixLibrary library_;
    // Made after the driver has loaded, before InitInfoLib looks into it.
    WindowsDirectory windows_;
    LibrarySession session_;
};

// Keeps an open saved-data table; at the end releases its field list
// (FreeSavedDataInfo) and closes it with DisconnectDataSource, so that its
// files stay. The library offers no release of a handle that keeps the
// files, so the handle itself lives as long as the process.
class OpenSavedTable {
  public:
    explicit OpenSavedTable(const Exports& exports) : exports_(exports) {}
    ~OpenSavedTable();
    OpenSavedTable(const OpenSavedTable&) = delete;
    OpenSavedTable& operator=(const OpenSavedTable&) = delete;

    SavedDataHandle** Out() { return &handle_; }
    SavedDataHandle* Get() const { return handle_; }
    void SetOpen() { open_ = true; }
    // The handle was released by the library itself (InvalidSavedData).
    void Released() { handle_ = nullptr; }

  private:
    const Exports& exports_;
    SavedDataHandle* handle_ = nullptr;
    bool open_ = false;
};

// What the reading of saved rows takes from the command line.
ReadOptions ReadOptionsOf(const CommonOptions& options);

// Makes the location record of a table path (an absolute path of at most 259 characters).
SavedDataLocation LocationOf(const std::string& path);

int SqlCommand(const CommonOptions& options, const std::string& reportPath);
// The statement the driver builds for a report, without a server. A report
// the builder cannot write (too long, a shape it has no form for) is a bad
// report file (HostError with exit code 2).
struct Report;
std::string BuildStatement(const Exports& exports, const Report& report, char quoteChar);
struct RunOptions {
    std::string reportPath;
    std::string savePath;
    bool refresh = false;
    std::string server;
    std::string user;
    std::string database;
    int loginTimeout = 30;
    int queryTimeout = 0;
};
int RunCommand(const CommonOptions& options, const RunOptions& run);
int ShowCommand(const CommonOptions& options, const std::string& savedPath);
// Rebuilds a saved table's index from its records and checks its memo file.
int RepairCommand(const std::string& savedPath);
// The reading half of `show` with a host already set up; `run` ends with it.
int ShowSavedTable(const Host& host, const CommonOptions& options, const std::string& savedPath);

}  // namespace report
