// The row-transfer export.
#include "common/guard.h"
#include "common/messages.h"
#include "saveddata/transfer.h"
#include "vodrix.h"

using namespace vodrix;

extern "C" {

VODEXPORT ReturnCode VODCALL ReadNextDynaSetRecord(QueryHandle* query, SavedDataHandle* savedData,
                                                   int16_t* recordWritten, char* errorText) {
    return Guarded(errorText, [&]() -> ReturnCode {
        if (!query || !savedData) return ReportMessage(messages::kInvalidHandle, errorText);
        int16_t ignored = 0;
        if (!recordWritten) recordWritten = &ignored;
        *recordWritten = 0;
        // A table that was only opened is described by the store's field
        // kinds, not by a query's columns: it cannot be filled from a query.
        if (!savedData->Query || !savedData->TableState || !savedData->Description)
            return ReportMessage(messages::kInvalidHandle, errorText);
        return TransferNextRow(*query, *savedData, recordWritten, errorText);
    });
}

}  // extern "C"
