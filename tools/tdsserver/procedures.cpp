// The server's stored procedures; see procedures.h.
#include "procedures.h"

namespace tds {

ProcedureStore& ProcedureStore::instance() {
    static ProcedureStore store;
    return store;
}

bool ProcedureStore::add(std::shared_ptr<const Procedure> procedure) {
    std::lock_guard<std::mutex> guard(lock_);
    return procedures_.emplace(lower(procedure->name), std::move(procedure)).second;
}

std::shared_ptr<const Procedure> ProcedureStore::find(const std::string& name) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = procedures_.find(lower(name));
    return found == procedures_.end() ? nullptr : found->second;
}

bool ProcedureStore::remove(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    return procedures_.erase(lower(name)) > 0;
}

}  // namespace tds
