// UTF-8, the text of terminals, report files and SQLite: the encoding of one
// code point.
#pragma once

#include <string>

namespace charset {

// Appends the UTF-8 form of `codePoint` (at most U+10FFFF) to `out`.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace charset
