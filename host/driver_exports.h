// The driver's 24 exports as a host reaches them: function pointers looked up
// by name in the loaded library, each typed from its declaration in vodrix.h.
// An export the library lacks stays null.
#pragma once

#include "vodrix.h"

namespace host {

struct DriverExports {
    decltype(&::InfoLibVersionNumber) InfoLibVersionNumber = nullptr;
    decltype(&::CanReadDetailAndTotal) CanReadDetailAndTotal = nullptr;
    decltype(&::InitInfoLib) InitInfoLib = nullptr;
    decltype(&::TermInfoLib) TermInfoLib = nullptr;
    decltype(&::BuildSQLQuery) BuildSQLQuery = nullptr;
    decltype(&::FreeSQLQuery) FreeSQLQuery = nullptr;
    decltype(&::QueryExecuteSQL) QueryExecuteSQL = nullptr;
    decltype(&::BuildAndExecuteSQLQuery) BuildAndExecuteSQLQuery = nullptr;
    decltype(&::CloseSQLQuery) CloseSQLQuery = nullptr;
    decltype(&::FetchSavedDataInfo) FetchSavedDataInfo = nullptr;
    decltype(&::FreeSavedDataInfo) FreeSavedDataInfo = nullptr;
    decltype(&::CreateSavedData) CreateSavedData = nullptr;
    decltype(&::OpenSavedData) OpenSavedData = nullptr;
    decltype(&::CloseSavedData) CloseSavedData = nullptr;
    decltype(&::HasSavedData) HasSavedData = nullptr;
    decltype(&::InvalidSavedData) InvalidSavedData = nullptr;
    decltype(&::RefreshSavedData) RefreshSavedData = nullptr;
    decltype(&::DisconnectDataSource) DisconnectDataSource = nullptr;
    decltype(&::ReconnectDataSource) ReconnectDataSource = nullptr;
    decltype(&::ReadNextDynaSetRecord) ReadNextDynaSetRecord = nullptr;
    decltype(&::GetNRecordsInSavedData) GetNRecordsInSavedData = nullptr;
    decltype(&::ReadSavedData) ReadSavedData = nullptr;
    decltype(&::FetchSDPersistentMemoField) FetchSDPersistentMemoField = nullptr;
    decltype(&::FreeSDPersistentMemoField) FreeSDPersistentMemoField = nullptr;
};

}  // namespace host
