// Loading the driver and looking up its exports; the one file of the program
// that calls dlopen and dlsym.
#include "library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>

#include "cp1252.h"
#include "host_error.h"

namespace report {

HostError ExportFailure(const char* name, int code, const char* errorText) {
    std::string message = std::string(name) + " failed with code " + std::to_string(code);
    switch (code) {
        case kReturnNoMemory:
            message += " (no memory)";
            break;
        case kReturnNoOptions:
            message += " (session without options)";
            break;
        case kReturnNoStore:
            message += " (no store library found)";
            break;
        default:
            break;
    }
    if (errorText != nullptr && errorText[0] != '\0') message += ": " + Cp1252ToUtf8(errorText);
    return HostError(kExitExport + code, message);
}

template <typename Function>
void VodrixLibrary::Resolve(Function& slot, const char* name) {
    slot = reinterpret_cast<Function>(dlsym(module_, name));
    if (slot == nullptr) missing_.emplace_back(name);
}

VodrixLibrary::VodrixLibrary(const std::string& path) : path_(path) {
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
        const char* reason = dlerror();
        throw HostError(kExitLibrary, "cannot load the library " + path + ": " +
                                          (reason ? reason : "unknown reason"));
    }
    Exports& e = exports_;
    Resolve(e.InitInfoLib, "InitInfoLib");
    Resolve(e.TermInfoLib, "TermInfoLib");
    Resolve(e.InfoLibVersionNumber, "InfoLibVersionNumber");
    Resolve(e.BuildSQLQuery, "BuildSQLQuery");
    Resolve(e.FreeSQLQuery, "FreeSQLQuery");
    Resolve(e.QueryExecuteSQL, "QueryExecuteSQL");
    Resolve(e.CloseSQLQuery, "CloseSQLQuery");
    Resolve(e.BuildAndExecuteSQLQuery, "BuildAndExecuteSQLQuery");
    Resolve(e.CreateSavedData, "CreateSavedData");
    Resolve(e.OpenSavedData, "OpenSavedData");
    Resolve(e.RefreshSavedData, "RefreshSavedData");
    Resolve(e.InvalidSavedData, "InvalidSavedData");
    Resolve(e.DisconnectDataSource, "DisconnectDataSource");
    Resolve(e.FetchSavedDataInfo, "FetchSavedDataInfo");
    Resolve(e.FreeSavedDataInfo, "FreeSavedDataInfo");
    Resolve(e.ReadNextDynaSetRecord, "ReadNextDynaSetRecord");
    Resolve(e.GetNRecordsInSavedData, "GetNRecordsInSavedData");
    Resolve(e.ReadSavedData, "ReadSavedData");
    Resolve(e.FetchSDPersistentMemoField, "FetchSDPersistentMemoField");
    Resolve(e.FreeSDPersistentMemoField, "FreeSDPersistentMemoField");
}

VodrixLibrary::~VodrixLibrary() {
    dlclose(module_);
}

void VodrixLibrary::Require(std::initializer_list<const char*> names) const {
    std::string lacking;
    for (const char* name : names) {
        if (std::find(missing_.begin(), missing_.end(), name) != missing_.end()) {
            lacking += (lacking.empty() ? "" : ", ") + std::string(name);
        }
    }
    if (!lacking.empty()) {
        throw HostError(kExitLibrary, "the library " + path_ + " does not export " + lacking);
    }
}

LibrarySession::LibrarySession(const VodrixLibrary& library) : exports_(library.Get()) {
    library.Require({"InitInfoLib", "TermInfoLib"});
    const ReturnCode code = exports_.InitInfoLib(0);
    if (code != kReturnOk) throw ExportFailure("InitInfoLib", code, nullptr);
}

LibrarySession::~LibrarySession() {
    char errorText[kErrorTextSize] = {};
    const ReturnCode code = exports_.TermInfoLib(errorText);
    if (code != kReturnOk) {
        std::fprintf(stderr, "vodrix-report: %s\n",
                     ExportFailure("TermInfoLib", code, errorText).what());
    }
}

}  // namespace report
