// The server's stored procedures; see procedures.h.
#include "tools/tdsserver/procedures.h"

namespace tds {

// Holds procedures in one process-wide map, where a mutex guards each operation and names pass
// through Lower, so lookups ignore case.
ProcedureStore& ProcedureStore::Instance() {
    static ProcedureStore store;
    return store;
}

bool ProcedureStore::Add(std::shared_ptr<const Procedure> procedure) {
    std::lock_guard<std::mutex> guard(lock_);
    // emplace leaves an existing entry untouched, so a duplicate name yields false.
    return procedures_.emplace(Lower(procedure->name), std::move(procedure)).second;
}

std::shared_ptr<const Procedure> ProcedureStore::Find(const std::string& name) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = procedures_.find(Lower(name));
    // The returned pointer shares ownership, so a later Remove cannot free the procedure under its
    // user.
    return found == procedures_.end() ? nullptr : found->second;
}

bool ProcedureStore::Remove(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    return procedures_.erase(Lower(name)) > 0;
}

}  // namespace tds
