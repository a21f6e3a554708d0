// The row-transfer export.
#include "frame/messages.h"
#include "query/transfer.h"
#include "vodrix.h"

using namespace vodrix;

extern "C" {

VODEXPORT ReturnCode VODCALL ReadNextDynaSetRecord(QueryHandle* query, SavedDataHandle* savedData,
                                                   int16_t* recordWritten, char* errorText) {
    int16_t ignored = 0;
    // A host that passes null still gets its row; only the 0 or 1 answer is lost.
    if (!recordWritten) recordWritten = &ignored;
    *recordWritten = 0;
    // Refused before TransferNextRow, which dereferences all of these, so a refused call uses up
    // no record number.
    if (!query || !savedData || !savedData->TableState || !savedData->Description)
        return ReportMessage(messages::kInvalidHandle, errorText);
    return TransferNextRow(*query, *savedData, recordWritten, errorText);
}

}  // extern "C"
