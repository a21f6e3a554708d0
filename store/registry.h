// The store's process-wide state: the table of open files, whose handles the
// callers hold, and the field lists and memo copies handed out to them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "store/table.h"
#include "vodstor.h"

namespace vodstor {

enum class HandleKind { kData, kMemo, kIndex, kTag };

class Registry {
  public:
    struct Handles {
        std::int32_t data;
        std::int32_t memo;
        std::int32_t index;
        std::int32_t tag;
    };

    // Inline: every export asks for it, once or more per record.
    static Registry& Instance() {
        static Registry registry;
        return registry;
    }

    Handles Add(std::unique_ptr<Table> table);
    // The table a handle belongs to, or null; `kind` receives the handle's kind.
    Table* Find(std::int32_t handle, HandleKind* kind = nullptr) const;
    // Forgets the four handles of a table and closes it.
    void Remove(Table* table);
    void RemoveAll();

    // Keeps `data` with a terminating zero until Release; answers its address.
    void* Lend(std::vector<std::uint8_t>&& data);
    bool Release(void* bytes);

    StoreFieldDefinition* LendFields(const std::vector<FieldInfo>& fields);
    bool ReleaseFields(StoreFieldDefinition* fields, std::int32_t count);

  private:
    struct Entry {
        HandleKind kind;
        Table* table;
    };
    struct FieldList {
        std::vector<StoreFieldDefinition> records;
        std::vector<std::string> names;
    };

    std::map<std::int32_t, Entry> handles_;
    // The table found last and its first handle: a caller in a record loop
    // names that table's handles over and over.
    mutable Table* lastTable_ = nullptr;
    mutable std::int32_t lastFirst_ = 0;
    std::vector<std::unique_ptr<Table>> tables_;
    std::map<void*, std::vector<std::uint8_t>> lent_;
    std::map<StoreFieldDefinition*, std::unique_ptr<FieldList>> fieldLists_;
    std::int32_t next_ = 1;
};

}  // namespace vodstor
