// UTF-8, the text of terminals, report files and SQLite: the encoding and
// the decoding of one code point.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace charset {

// Appends the UTF-8 form of `codePoint` (at most U+10FFFF) to `out`.
void AppendUtf8(std::string& out, char32_t codePoint);

// Decodes the code point at text[at] and moves `at` past it; nothing for a
// malformed sequence, and `at` then moves past its first byte only.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& at);

}  // namespace charset
