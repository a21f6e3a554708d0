// The query exports: run a statement on the host's connection, build and run
// one from a query description, and close the query again.
#include <memory>
#include <new>

#include "common/guard.h"
#include "common/messages.h"
#include "common/process_state.h"
#include "query/column_names.h"
#include "query/query_handle.h"
#include "sqlbuild/build.h"
#include "vodrix.h"

using namespace vodrix;

extern "C" {

VODEXPORT ReturnCode VODCALL QueryExecuteSQL(SessionRecord* session, QueryHandle** out,
                                             const char* statementText, char* errorText) {
    return Guarded(errorText, [&]() -> ReturnCode {
        if (!session || !out || !statementText)
            return ReportMessage(messages::kInvalidHandle, errorText);
        *out = nullptr;
        auto query = std::make_unique<QueryHandle>();
        // The record is copied before Options is tested: a shortage answers 2 first.
        query->CopySession(*session);
        if (!session->Options) return kReturnNoOptions;
        if (session->Connection) query->Bind(session->Connection->Statement);
        if (!query->Statement.SetTextAndExecute(statementText))
            return ReportMessage(messages::kExecuteFailed, errorText);
        *out = query.release();
        return kReturnOk;
    });
}

VODEXPORT ReturnCode VODCALL BuildAndExecuteSQLQuery(SessionRecord* session,
                                                     QueryDescription* query, QueryHandle** out,
                                                     char* errorText) {
    return Guarded(errorText, [&]() -> ReturnCode {
        if (!session || !query || !out) return ReportMessage(messages::kInvalidHandle, errorText);
        // Options is tested before anything is written, the out argument included.
        if (!session->Options) return kReturnNoOptions;
        *out = nullptr;
        std::unique_ptr<char[]> text;
        ReturnCode code = sqlbuild::BuildStatementText(*session->Options, *query, text, errorText);
        if (code != kReturnOk) return code;
        code = QueryExecuteSQL(session, out, text.get(), errorText);
        text.reset();
        if (code != kReturnOk) return code;
        // Without memory for the list the query still stands, handed out
        // above; the saved-data fields then take the server's column names.
        try {
            RebuildColumnNameList(*query);
        } catch (const std::bad_alloc&) {
        }
        return kReturnOk;
    });
}

VODEXPORT ReturnCode VODCALL CloseSQLQuery(QueryHandle** query, void*) {
    if (query && *query) {
        delete *query;
        *query = nullptr;
    }
    Process.ColumnNameList.reset();
    return kReturnOk;
}

}  // extern "C"
