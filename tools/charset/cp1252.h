// CP1252, the single-byte character set of the host's client connection and
// of the test server's single-byte data: its bytes and their code points.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace charset {

// The code point of a CP1252 byte.
char32_t Cp1252CodePoint(unsigned char byte);
// The CP1252 byte of a code point; nothing when CP1252 lacks the character.
std::optional<unsigned char> Cp1252Byte(char32_t codePoint);
// The UTF-8 form of CP1252 text.
std::string Cp1252ToUtf8(std::string_view cp1252);
// Appends the UTF-8 form of CP1252 text to `out`, which keeps its capacity.
void AppendCp1252AsUtf8(std::string& out, std::string_view cp1252);

}  // namespace charset
