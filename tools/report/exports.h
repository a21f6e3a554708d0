// The library's exports as a host reaches them: function pointers looked up
// by name after loading vodrix.so. A missing export stays null and is named
// when a command that needs it runs.
#pragma once

#include <cstdint>

#include "vodrix.h"

namespace report {

// Holds one typed pointer per library function, each null until something fills it in. Most
// entries take their type from vodrix.h through decltype, so a changed prototype there changes the
// pointer type too, and the unevaluated operand needs no linking against the library. The entries
// from ReadNextDynaSetRecord on spell out their signatures, so a change to those functions must be
// repeated here by hand.
struct Exports {
    decltype(&::InitInfoLib) InitInfoLib = nullptr;
    decltype(&::TermInfoLib) TermInfoLib = nullptr;
    decltype(&::InfoLibVersionNumber) InfoLibVersionNumber = nullptr;
    decltype(&::BuildSQLQuery) BuildSQLQuery = nullptr;
    decltype(&::FreeSQLQuery) FreeSQLQuery = nullptr;
    decltype(&::QueryExecuteSQL) QueryExecuteSQL = nullptr;
    decltype(&::CloseSQLQuery) CloseSQLQuery = nullptr;
    decltype(&::BuildAndExecuteSQLQuery) BuildAndExecuteSQLQuery = nullptr;
    decltype(&::CreateSavedData) CreateSavedData = nullptr;
    decltype(&::OpenSavedData) OpenSavedData = nullptr;
    decltype(&::RefreshSavedData) RefreshSavedData = nullptr;
    decltype(&::InvalidSavedData) InvalidSavedData = nullptr;
    decltype(&::DisconnectDataSource) DisconnectDataSource = nullptr;
    decltype(&::FetchSavedDataInfo) FetchSavedDataInfo = nullptr;
    decltype(&::FreeSavedDataInfo) FreeSavedDataInfo = nullptr;
    ReturnCode(VODCALL* ReadNextDynaSetRecord)(QueryHandle* query, SavedDataHandle* savedData,
                                               int16_t* recordWritten, char* errorText) = nullptr;
    // The handle comes second. Any object pointer converts to the leading void*, so the compiler
    // cannot tell when a wrong one is passed there.
    ReturnCode(VODCALL* GetNRecordsInSavedData)(void* ignored, SavedDataHandle* handle,
                                                int32_t* count, char* errorText) = nullptr;
    // The record is untyped, so the compiler cannot check that it fits fieldCount.
    ReturnCode(VODCALL* ReadSavedData)(void* ignored, SavedDataHandle* handle, int32_t recordNumber,
                                       void* record, int32_t fieldCount, int16_t* flag,
                                       char* errorText) = nullptr;
    ReturnCode(VODCALL* FetchSDPersistentMemoField)(SavedDataHandle* handle,
                                                    const int32_t* memoReference, void** memo,
                                                    char* errorText) = nullptr;
    // Takes the address of the memo pointer, the same void** that FetchSDPersistentMemoField
    // takes. There is no error text, so the ReturnCode alone tells of a failure.
    ReturnCode(VODCALL* FreeSDPersistentMemoField)(void* ignored, void** memo,
                                                   void* ignored2) = nullptr;
};

}  // namespace report
