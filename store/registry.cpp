// Handles count up from 1 and are never given out twice, so a closed or
// stale handle is recognised as such instead of reaching another table.
#include "store/registry.h"

#include <algorithm>
#include <cstdint>

namespace vodstor {

// Each table takes four consecutive numbers in the order of HandleKind, which Find relies on to
// work out a kind from a distance. The first table gets 1 to 4, the next 5 to 8.
Registry::Handles Registry::Add(std::unique_ptr<Table> table) {
    Table* owned = table.get();
    tables_.push_back(std::move(table));
    // Matters once next_ has started over at 1: blocks still held by open tables are passed over
    // four at a time. Starting over above 0x7FFFFFF0 also keeps next_ + 3 within an int32.
    auto inUse = [this] {
        for (std::int32_t i = 0; i < 4; ++i) {
            if (handles_.count(next_ + i) != 0) return true;
        }
        return false;
    };
    while (next_ > 0x7FFFFFF0 || inUse()) next_ = next_ > 0x7FFFFFF0 ? 1 : next_ + 4;
    Handles handles{next_, next_ + 1, next_ + 2, next_ + 3};
    next_ += 4;
    handles_[handles.data] = {HandleKind::kData, owned};
    handles_[handles.memo] = {HandleKind::kMemo, owned};
    handles_[handles.index] = {HandleKind::kIndex, owned};
    handles_[handles.tag] = {HandleKind::kTag, owned};
    return handles;
}

Table* Registry::Find(std::int32_t handle, HandleKind* kind) const {
    // A table's four handles are consecutive, in the order of HandleKind.
    std::int64_t offset = static_cast<std::int64_t>(handle) - lastFirst_;
    // With 5 as the remembered first handle, handle 7 gives offset 2, kIndex, without a map
    // lookup. An unknown handle returns null and leaves the remembered table as it was.
    if (lastTable_ == nullptr || offset < 0 || offset > 3) {
        auto found = handles_.find(handle);
        if (found == handles_.end()) return nullptr;
        lastTable_ = found->second.table;
        offset = static_cast<std::int64_t>(found->second.kind);
        lastFirst_ = handle - static_cast<std::int32_t>(offset);
    }
    if (kind != nullptr) *kind = static_cast<HandleKind>(offset);
    return lastTable_;
}

void Registry::Remove(Table* table) {
    // Find answers from lastTable_ without asking the map, so a pointer left here would outlive
    // the table destroyed below.
    lastTable_ = nullptr;
    std::erase_if(handles_, [table](const auto& item) { return item.second.table == table; });
    std::erase_if(tables_, [table](const auto& owned) { return owned.get() == table; });
}

void Registry::RemoveAll() {
    lastTable_ = nullptr;
    handles_.clear();
    tables_.clear();
}

void* Registry::Lend(std::vector<std::uint8_t>&& data) {
    data.push_back(0);
    void* address = data.data();
    // Moving the vector keeps its buffer, so the address taken before stays valid as key and as
    // the caller's pointer.
    lent_[address] = std::move(data);
    return address;
}

bool Registry::Release(void* bytes) {
    return lent_.erase(bytes) == 1;
}

StoreFieldDefinition* Registry::LendFields(const std::vector<FieldInfo>& fields) {
    auto list = std::make_unique<FieldList>();
    list->names.reserve(fields.size());
    for (const FieldInfo& field : fields) list->names.push_back(field.name);
    // Runs after all names are stored, because growing that vector could move the characters whose
    // addresses are taken here.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        list->records.push_back({list->names[i].data(), static_cast<unsigned char>(fields[i].type),
                                 fields[i].width, fields[i].decimals});
    }
    StoreFieldDefinition* address = list->records.data();
    fieldLists_[address] = std::move(list);
    return address;
}

bool Registry::ReleaseFields(StoreFieldDefinition* fields, std::int32_t count) {
    auto found = fieldLists_.find(fields);
    if (found == fieldLists_.end()) return false;
    // A wrong count releases nothing; the list stays lent.
    if (count != static_cast<std::int32_t>(found->second->records.size())) return false;
    fieldLists_.erase(found);
    return true;
}

}  // namespace vodstor
