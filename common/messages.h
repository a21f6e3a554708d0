// Message texts: every text the library reports comes from the string table
// of MessageModule, loaded by id (resources/message_ids.h), at most 253 characters.
#pragma once

#include <string>

#include "resources/message_ids.h"
#include "vodrix.h"

namespace vodrix {

inline constexpr int kMessageRoom = 254;  // 253 characters and the terminator

// The text of string-table entry `id`, cut to 253 characters; empty if absent.
std::string LoadMessageText(unsigned id);

// Replaces the sink's text with the entry `id`.
void LoadMessage(MessageSink* sink, unsigned id);

// Copies the sink's text into the caller's buffer, empties the sink and
// answers 1, the ReturnCode of a failure reported through the sink; without
// a sink, FailWithEmptyText.
ReturnCode TakeMessage(MessageSink* sink, char* errorText);

// Empties the caller's buffer and answers 1: a failure with no text to give.
ReturnCode FailWithEmptyText(char* errorText);

// Writes entry `id` into the caller's buffer and answers 1.
ReturnCode ReportMessage(unsigned id, char* errorText);

// Writes entry `id` into the caller's buffer with "%1" and "%2" replaced by
// `first` and `second` as text (an entry is never a format), and answers 1.
ReturnCode ReportMessage(unsigned id, const std::string& first, const std::string& second,
                         char* errorText);

// Replaces the sink's text with `text`, cut to 253 characters.
void LoadText(MessageSink* sink, const char* text);

// Writes the message of an unexpected failure into the caller's buffer
// without allocating, so that it serves where an exception was caught; answers 1.
ReturnCode ReportUnexpectedFailure(char* errorText) noexcept;

}  // namespace vodrix
