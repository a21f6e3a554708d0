// Loading string-table messages into MessageSinks and error-text buffers.
#include "common/messages.h"

#include "common/process_state.h"
#include "common/text.h"

namespace vodrix {

namespace {

// Chosen anew for each message, so a changed MessageModule counts from the next text on.
platform::ModuleHandle TextModule() {
    return Process.MessageModule ? Process.MessageModule : Process.OwnModule;
}

}  // namespace

std::string LoadMessageText(unsigned id) {
    char text[kMessageRoom];
    platform::LoadString(TextModule(), id, text, kMessageRoom);
    return text;
}

void LoadMessage(MessageSink* sink, unsigned id) {
    if (!sink) return;
    CopyText(sink->Text, LoadMessageText(id).c_str());
}

ReturnCode TakeMessage(MessageSink* sink, char* errorText) {
    if (!sink) return FailWithEmptyText(errorText);
    CopyText(errorText, sink->Text);
    // Emptied after the copy, even when errorText is null, so that a later failure cannot report
    // this text again.
    sink->Text[0] = '\0';
    return kReturnFailed;
}

ReturnCode FailWithEmptyText(char* errorText) {
    CopyText(errorText, "");
    return kReturnFailed;
}

ReturnCode ReportMessage(unsigned id, char* errorText) {
    CopyText(errorText, LoadMessageText(id).c_str());
    return kReturnFailed;
}

ReturnCode ReportMessage(unsigned id, const std::string& first, const std::string& second,
                         char* errorText) {
    std::string text = LoadMessageText(id);
    std::string filled;
    // One pass over the entry alone, so inserted text is not searched again: "%1: %2" with "a%2"
    // and "x" gives "a%2: x". Other percent signs, as in "%3" or at the end, are copied unchanged.
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%' && at + 1 < text.size() &&
            (text[at + 1] == '1' || text[at + 1] == '2')) {
            filled += text[++at] == '1' ? first : second;
            continue;
        }
        filled += text[at];
    }
    // Cut after filling, since the inserted texts can carry a short entry past the limit.
    CopyText(errorText, filled.substr(0, kMessageRoom - 1).c_str());
    return kReturnFailed;
}

void LoadText(MessageSink* sink, const char* text) {
    if (!sink) return;
    std::string cut = text ? text : "";
    CopyText(sink->Text, cut.substr(0, kMessageRoom - 1).c_str());
}

ReturnCode ReportUnexpectedFailure(char* errorText) noexcept {
    // Loaded straight into the caller's buffer: a std::string could throw, and an exception
    // leaving a noexcept function ends the process.
    if (errorText)
        platform::LoadString(TextModule(), messages::kUnexpectedFailure, errorText, kMessageRoom);
    return kReturnFailed;
}

}  // namespace vodrix
