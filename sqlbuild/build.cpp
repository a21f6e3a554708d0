// The two passes of a statement build and the limit on its length.
#include "sqlbuild/build.h"

#include "common/messages.h"
#include "common/process_state.h"
#include "sqlbuild/links.h"
#include "sqlbuild/names.h"
#include "sqlbuild/pass.h"
#include "sqlbuild/statement.h"

namespace sqlbuild {

BuildSettings CurrentBuildSettings() {
    return BuildSettings{FoldingCharacter(), vodrix::Process.JoinSyntax};
}

ReturnCode BuildStatementText(const SessionOptions& options, QueryDescription& query,
                              std::unique_ptr<char[]>& text, char* errorText) {
    BuildSettings settings = CurrentBuildSettings();
    if (query.LinkCount > 1) OrderLinks(query, settings.folding);
    StatementPass measuring(settings);
    ComposeStatement(options, query, measuring);
    // A value read before a later condition converted it was counted in its
    // old form: measure again what the writing pass will read.
    if (measuring.Converted()) {
        measuring = StatementPass(settings);
        ComposeStatement(options, query, measuring);
    }
    if (measuring.Refusal()) return vodrix::ReportMessage(measuring.Refusal(), errorText);
    if (measuring.TooLong()) return vodrix::ReportMessage(messages::kStatementTooLong, errorText);
    StatementPass writing(settings, measuring.Length());
    ComposeStatement(options, query, writing);
    // A statement is handed out whole or not at all.
    if (writing.Overrun() || writing.Length() != measuring.Length())
        return vodrix::ReportMessage(messages::kStatementTooLong, errorText);
    text = writing.TakeText();
    return kReturnOk;
}

}  // namespace sqlbuild
