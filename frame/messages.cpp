// Loading string-table messages into MessageSinks and error-text buffers.
#include "frame/messages.h"

#include "frame/globals.h"
#include "frame/text.h"

namespace vodrix {

std::string LoadMessageText(unsigned id) {
    char text[kMessageRoom];
    platform::ModuleHandle module = MessageModule ? MessageModule : OwnModule;
    platform::LoadString(module, id, text, kMessageRoom);
    return text;
}

void LoadMessage(MessageSink* sink, unsigned id) {
    if (!sink) return;
    CopyText(sink->Text, LoadMessageText(id).c_str());
}

ReturnCode TakeMessage(MessageSink* sink, char* errorText) {
    if (sink) {
        CopyText(errorText, sink->Text);
        sink->Text[0] = '\0';
    } else {
        CopyText(errorText, "");
    }
    return kReturnFailed;
}

ReturnCode ReportMessage(unsigned id, char* errorText) {
    CopyText(errorText, LoadMessageText(id).c_str());
    return kReturnFailed;
}

}  // namespace vodrix
