// What every command sets up first, in the order a report engine does it:
// the Windows directory for the driver, the driver itself, and InitInfoLib.
#pragma once

#include <string>

#include "library.h"
#include "output.h"
#include "windows_dir.h"

namespace report {

struct CommonOptions {
    std::string library;             // empty: vodrix.so beside the program
    std::string language;            // win.ini [intl] sLanguage, e.g. deu
    std::string joinSyntax = "old";  // win.ini [vodrix] JoinSyntax: old or ansi
    std::string quoteChar;
    Format format = Format::Table;
    std::string pictureDirectory;
};

class Host {
  public:
    explicit Host(const CommonOptions& options);

    const VodrixLibrary& Library() const { return library_; }
    const Exports& Get() const { return library_.Get(); }

  private:
    static std::string LibraryPath(const CommonOptions& options);

    std::string libraryPath_;
    WindowsDirectory windows_;
    VodrixLibrary library_;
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

  private:
    const Exports& exports_;
    SavedDataHandle* handle_ = nullptr;
    bool open_ = false;
};

// Makes the location record of a table path (an absolute path of at most 259 characters).
SavedDataLocation LocationOf(const std::string& path);

int SqlCommand(const CommonOptions& options, const std::string& reportPath);
struct RunOptions {
    std::string reportPath;
    std::string savePath;
    bool refresh = false;
    std::string server;
    std::string user;
    std::string database;
};
int RunCommand(const CommonOptions& options, const RunOptions& run);
int ShowCommand(const CommonOptions& options, const std::string& savedPath);

}  // namespace report
