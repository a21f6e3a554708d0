// Loading string-table messages into MessageSinks and error-text buffers.
#include "frame/messages.h"

#include "frame/globals.h"
#include "frame/text.h"

namespace vodrix {

namespace {

// Falls back to the library's own string table while no MessageModule is set, so messages can be
// loaded before one is chosen.
platform::ModuleHandle TextModule() {
    return MessageModule ? MessageModule : OwnModule;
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
    // The sink holds one failure at a time; left filled, it would hand the same text to the next
    // caller.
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

ReturnCode ReportUnexpectedFailure(char* errorText) noexcept {
    // With no buffer there is nothing to load, but the answer is still a failure. LoadMessageText
    // is avoided because building its string may allocate and throw.
    if (errorText)
        platform::LoadString(TextModule(), messages::kUnexpectedFailure, errorText, kMessageRoom);
    return kReturnFailed;
}

}  // namespace vodrix
