// Character set conversions between the three encodings the server meets:
// UTF-8 (SQLite's text), UCS-2 little-endian (the wire's national text and
// SQL batches) and CP1252 (the collation of all single-byte character data).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tds {

std::string Utf8ToUcs2(std::string_view utf8);
// Convert into out, at most limit bytes of whole characters, and answer the
// bytes written: for building replies without temporaries. UTF-8 never
// takes fewer bytes than its CP1252 form nor more than half its UCS-2 form.
std::size_t ToUcs2(std::string_view utf8, char* out, std::size_t limit);
std::size_t ToCp1252(std::string_view utf8, char* out, std::size_t limit);
std::string Ucs2ToUtf8(std::string_view ucs2);
std::string Utf8ToCp1252(std::string_view utf8);

}  // namespace tds
