// The statement text exports: BuildSQLQuery hands the host a statement that
// it releases with FreeSQLQuery.
#include "frame/text.h"
#include "sqlbuild/build.h"
#include "vodrix.h"

extern "C" {

VODEXPORT ReturnCode VODCALL BuildSQLQuery(SessionRecord* session, QueryDescription* query,
                                           char** statementOut, char* errorText) {
    if (!session || !session->Options) return kReturnNoOptions;
    if (!statementOut) {
        vodrix::CopyText(errorText, "");
        return kReturnFailed;
    }
    std::unique_ptr<char[]> text;
    ReturnCode code = sqlbuild::BuildStatementText(session, query, text, errorText);
    if (code == kReturnOk) *statementOut = text.release();
    return code;
}

VODEXPORT ReturnCode VODCALL FreeSQLQuery(char** statement, char*) {
    if (statement && *statement) {
        delete[] * statement;
        *statement = nullptr;
    }
    return kReturnOk;
}

}  // extern "C"
