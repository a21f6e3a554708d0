// UTF-8, UCS-2 and CP1252 conversions. Characters CP1252 cannot hold become
// '?', as a SQL Server does when storing into a single-byte column.
#include "charset.h"

#include <cstdint>
#include <cstring>

#include "tools/charset/cp1252.h"
#include "tools/charset/utf8.h"

namespace tds {
namespace {

// Decodes the code point at s[i] and moves i past it; a malformed sequence
// gives '?' and skips one byte.
char32_t nextCodePoint(std::string_view s, size_t& i) {
    auto c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
        ++i;
        return U'?';
    }
    char32_t cp = extra == 0 ? c : static_cast<char32_t>(c & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) {
        auto cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return U'?';
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += static_cast<size_t>(extra) + 1;
    return cp;
}

char cp1252Byte(char32_t cp) {
    return static_cast<char>(charset::Cp1252Byte(cp).value_or('?'));
}

}  // namespace

size_t toUcs2(std::string_view utf8, char* out, size_t limit) {
    char* p = out;
    char* const end = out + limit / 2 * 2;
    for (size_t i = 0; i < utf8.size() && p != end;) {
        char32_t cp = static_cast<unsigned char>(utf8[i]) < 0x80 ? static_cast<char32_t>(utf8[i++])
                                                                 : nextCodePoint(utf8, i);
        if (cp > 0xFFFF) cp = U'?';
        *p++ = static_cast<char>(cp & 0xFF);
        *p++ = static_cast<char>(cp >> 8);
    }
    return static_cast<size_t>(p - out);
}

std::string utf8ToUcs2(std::string_view utf8) {
    std::string out(utf8.size() * 2, '\0');
    out.resize(toUcs2(utf8, out.data(), out.size()));
    return out;
}

std::string ucs2ToUtf8(std::string_view ucs2) {
    std::string out;
    out.reserve(ucs2.size());
    for (size_t i = 0; i + 1 < ucs2.size(); i += 2) {
        char32_t cp = static_cast<unsigned char>(ucs2[i]) |
                      (static_cast<char32_t>(static_cast<unsigned char>(ucs2[i + 1])) << 8);
        charset::AppendUtf8(out, cp);
    }
    return out;
}

size_t toCp1252(std::string_view utf8, char* out, size_t limit) {
    size_t ascii = 0;
    const size_t scan = utf8.size() < limit ? utf8.size() : limit;
    while (ascii < scan && static_cast<unsigned char>(utf8[ascii]) < 0x80) ++ascii;
    if (ascii > 0) std::memcpy(out, utf8.data(), ascii);
    size_t n = ascii;
    for (size_t i = ascii; i < utf8.size() && n < limit;)
        out[n++] = cp1252Byte(nextCodePoint(utf8, i));
    return n;
}

std::string utf8ToCp1252(std::string_view utf8) {
    std::string out(utf8.size(), '\0');
    out.resize(toCp1252(utf8, out.data(), out.size()));
    return out;
}

std::string cp1252ToUtf8(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    for (char c : cp1252) {
        charset::AppendUtf8(out, charset::Cp1252CodePoint(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace tds
