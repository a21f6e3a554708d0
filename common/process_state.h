// The values the library keeps for the whole process, all in one struct: the
// host calls one export at a time, so none is guarded. Everything else the
// layers need is passed down from the export that was called.
#pragma once

#include <memory>
#include <vector>

#include "platform/platform.h"

namespace vodrix {

// How links are written: the old dialect's *= and =* conditions in WHERE (the
// default), or ANSI JOIN ... ON in FROM.
enum class JoinForm { Old, Ansi };

struct ProcessState {
    // Set when the process attaches the library.
    platform::ModuleHandle OwnModule = nullptr;
    // Supplies every message text: the accepted resource library, else OwnModule.
    platform::ModuleHandle MessageModule = nullptr;
    // The accepted per-language resource library, or null.
    platform::ModuleHandle ResourceLibrary = nullptr;
    // The loaded store library, or null.
    platform::ModuleHandle StoreLibrary = nullptr;
    // The installation's join form, read from WIN.INI by InitInfoLib and set
    // back to the old form by TermInfoLib; each build reads it once.
    JoinForm JoinSyntax = JoinForm::Old;
    // The result column names of the last successful BuildAndExecuteSQLQuery,
    // separated by line feeds; released by CloseSQLQuery; null when there is none.
    std::unique_ptr<char[]> ColumnNameList;
    // The running record number of the row transfer: every ReadNextDynaSetRecord
    // adds 1 and puts it as the record's RecordNum; it never starts again.
    double RecordCounter = 0;
    // The date texts builds put in place of the host's date values, ordered by
    // address. They outlive TermInfoLib, since the host's values keep pointing
    // to them, and go with the library.
    std::vector<std::unique_ptr<char[]>> DateTexts;
};

// Zero when the library is loaded (constant-initialised, so set before any
// load-time code runs) and alive until the process detaches the library.
extern ProcessState Process;

}  // namespace vodrix
