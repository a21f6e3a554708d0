// vodrix.so loaded by path at run time, as a report engine loads the driver,
// with the exports the transfer benchmark calls looked up by name.
#pragma once

#include <string>

#include "vodrix.h"

namespace bench_transfer {

struct DriverExports {
    decltype(&::InitInfoLib) InitInfoLib = nullptr;
    decltype(&::TermInfoLib) TermInfoLib = nullptr;
    decltype(&::BuildSQLQuery) BuildSQLQuery = nullptr;
    decltype(&::FreeSQLQuery) FreeSQLQuery = nullptr;
    decltype(&::BuildAndExecuteSQLQuery) BuildAndExecuteSQLQuery = nullptr;
    decltype(&::CloseSQLQuery) CloseSQLQuery = nullptr;
    decltype(&::CreateSavedData) CreateSavedData = nullptr;
    decltype(&::CloseSavedData) CloseSavedData = nullptr;
    decltype(&::DisconnectDataSource) DisconnectDataSource = nullptr;
    decltype(&::FetchSavedDataInfo) FetchSavedDataInfo = nullptr;
    decltype(&::FreeSavedDataInfo) FreeSavedDataInfo = nullptr;
    decltype(&::ReadNextDynaSetRecord) ReadNextDynaSetRecord = nullptr;
    decltype(&::GetNRecordsInSavedData) GetNRecordsInSavedData = nullptr;
    decltype(&::ReadSavedData) ReadSavedData = nullptr;
    decltype(&::FetchSDPersistentMemoField) FetchSDPersistentMemoField = nullptr;
    decltype(&::FreeSDPersistentMemoField) FreeSDPersistentMemoField = nullptr;
};

class DriverLibrary {
  public:
    explicit DriverLibrary(const std::string& path);
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    // Empty when the library loaded with every export; else why not.
    const std::string& error() const { return error_; }
    const DriverExports& get() const { return exports_; }

  private:
    template <typename Function>
    void resolve(Function& slot, const char* name);

    void* module_ = nullptr;
    DriverExports exports_;
    std::string error_;
};

}  // namespace bench_transfer
