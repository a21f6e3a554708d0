// Loading the driver and looking up its exports by name.
#include "host/driver_library.h"

#include <algorithm>

namespace host {
namespace {

std::string JoinedNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

}  // namespace

// Needs a loaded module. The slot is set to null when the lookup fails, and the name is recorded
// in missing_, which both forms of Lacking read.
template <typename Function>
void DriverLibrary::Resolve(Function& slot, const char* name) {
    slot = reinterpret_cast<Function>(platform::FindFunction(module_, name));
    if (slot == nullptr) missing_.emplace_back(name);
}

DriverLibrary::DriverLibrary(const std::string& path)
    : path_(path), module_(platform::LoadLibrary(path)) {
    // After a failed load no export is looked up, so the slots stay null and missing_ stays empty.
    // An empty answer from Lacking therefore means a complete driver only if Loaded() holds.
    if (!Loaded()) {
        loadError_ = platform::LoadFailure();
        module_ = nullptr;
        return;
    }
    DriverExports& e = exports_;
#define VODRIX_RESOLVE(name) Resolve(e.name, #name);
    VODRIX_EXPORTS(VODRIX_RESOLVE)
#undef VODRIX_RESOLVE
}

DriverLibrary::~DriverLibrary() {
    platform::FreeLibrary(module_);
}

// Answers only for the names asked about, in the order given; an empty string means none is
// missing.
std::string DriverLibrary::Lacking(std::initializer_list<const char*> names) const {
    std::vector<std::string> lacking;
    for (const char* name : names) {
        if (std::find(missing_.begin(), missing_.end(), name) != missing_.end()) {
            lacking.emplace_back(name);
        }
    }
    return JoinedNames(lacking);
}

std::string DriverLibrary::Lacking() const {
    return JoinedNames(missing_);
}

}  // namespace host
