// The statement text exports: BuildSQLQuery hands the host a statement that
// it releases with FreeSQLQuery.
#include "common/guard.h"
#include "common/messages.h"
#include "sqlbuild/build.h"
#include "vodrix.h"

extern "C" {

// Builds a statement for the host and later frees it. The unique_ptr owns the text until the build
// returns kReturnOk; ownership then passes to the host, and on another code *statementOut is not
// assigned here.
VODEXPORT ReturnCode VODCALL BuildSQLQuery(SessionRecord* session, QueryDescription* query,
                                           char** statementOut, char* errorText) {
    return vodrix::Guarded(errorText, [&]() -> ReturnCode {
        if (!session || !query || !statementOut)
            return vodrix::ReportMessage(messages::kInvalidHandle, errorText);
        if (!session->Options) return kReturnNoOptions;
        std::unique_ptr<char[]> text;
        ReturnCode code = sqlbuild::BuildStatementText(*session->Options, *query, text, errorText);
        if (code == kReturnOk) *statementOut = text.release();
        return code;
    });
}

VODEXPORT ReturnCode VODCALL FreeSQLQuery(char** statement, char*) {
    if (statement && *statement) {
        // The array form matches the released char[]; clearing the host's pointer afterwards makes
        // a repeated call do nothing.
        delete[] * statement;
        *statement = nullptr;
    }
    return kReturnOk;
}

}  // extern "C"
