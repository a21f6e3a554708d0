// Character set conversions between the three encodings the server meets:
// UTF-8 (SQLite's text), UCS-2 little-endian (the wire's national text and
// SQL batches) and CP1252 (the collation of all single-byte character data).
#pragma once

#include <string>
#include <string_view>

namespace tds {

std::string utf8ToUcs2(std::string_view utf8);
std::string ucs2ToUtf8(std::string_view ucs2);
std::string utf8ToCp1252(std::string_view utf8);
std::string cp1252ToUtf8(std::string_view cp1252);

}  // namespace tds
