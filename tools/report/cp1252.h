// Text between the terminal and the file (UTF-8) and the library and the
// server (single-byte CP1252, the client character set the host sets).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/charset/cp1252.h"

namespace report {

using charset::AppendCp1252AsUtf8;
using charset::Cp1252ToUtf8;

// Answers nothing when the text is not UTF-8 or holds a character CP1252 lacks.
std::optional<std::string> Utf8ToCp1252(std::string_view utf8);

}  // namespace report
