// Loading the driver and looking up its exports with dlopen and dlsym.
#include "driver_library.h"

#include <dlfcn.h>

namespace bench_transfer {

// Loads a shared library at run time and fills a table of function pointers by name, all in the
// constructor. A failed load leaves the pointers null and its reason in error_, while missing
// exports are gathered so that one message names them all. Callers check error() before they call
// through get(), and may use the pointers only while the object lives, since the destructor
// unloads the library.
template <typename Function>
void DriverLibrary::resolve(Function& slot, const char* name) {
    slot = reinterpret_cast<Function>(dlsym(module_, name));
    if (slot == nullptr)
        error_ += (error_.empty() ? "missing exports: " : ", ") + std::string(name);
}

DriverLibrary::DriverLibrary(const std::string& path) {
    // RTLD_NOW makes an unresolved function fail here and not at its first call in a timed step.
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
        // Read once and kept, because dlerror clears its message when called.
        const char* reason = dlerror();
        error_ = "cannot load " + path + ": " + (reason ? reason : "unknown reason");
        return;
    }
    DriverExports& e = exports_;
    resolve(e.InitInfoLib, "InitInfoLib");
    resolve(e.TermInfoLib, "TermInfoLib");
    resolve(e.BuildSQLQuery, "BuildSQLQuery");
    resolve(e.FreeSQLQuery, "FreeSQLQuery");
    resolve(e.BuildAndExecuteSQLQuery, "BuildAndExecuteSQLQuery");
    resolve(e.CloseSQLQuery, "CloseSQLQuery");
    resolve(e.CreateSavedData, "CreateSavedData");
    resolve(e.CloseSavedData, "CloseSavedData");
    resolve(e.DisconnectDataSource, "DisconnectDataSource");
    resolve(e.FetchSavedDataInfo, "FetchSavedDataInfo");
    resolve(e.FreeSavedDataInfo, "FreeSavedDataInfo");
    resolve(e.ReadNextDynaSetRecord, "ReadNextDynaSetRecord");
    resolve(e.GetNRecordsInSavedData, "GetNRecordsInSavedData");
    resolve(e.ReadSavedData, "ReadSavedData");
    resolve(e.FetchSDPersistentMemoField, "FetchSDPersistentMemoField");
    resolve(e.FreeSDPersistentMemoField, "FreeSDPersistentMemoField");
}

DriverLibrary::~DriverLibrary() {
    if (module_ != nullptr) dlclose(module_);
}

}  // namespace bench_transfer
