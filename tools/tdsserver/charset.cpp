// UTF-8, UCS-2 and CP1252 conversions. Characters CP1252 cannot hold become
// '?', as a SQL Server does when storing into a single-byte column.
#include "tools/tdsserver/charset.h"

#include <cstdint>
#include <cstring>

#include "tools/charset/cp1252.h"
#include "tools/charset/utf8.h"

namespace tds {
namespace {

// The byte of a code point in CP1252, and "?" for one CP1252 cannot hold.
char Cp1252ByteOrQuestionMark(char32_t cp) {
    return static_cast<char>(charset::Cp1252Byte(cp).value_or('?'));
}

}  // namespace

std::size_t ToUcs2(std::string_view utf8, char* out, std::size_t limit) {
    char* p = out;
    // An odd limit is rounded down so that p, which moves two bytes at a time, lands exactly on
    // end: with a limit of 5, at most 4 bytes are written.
    char* const end = out + limit / 2 * 2;
    for (std::size_t i = 0; i < utf8.size() && p != end;) {
        // ASCII skips the decoder; a sequence NextCodePoint cannot read becomes one question mark.
        char32_t cp = static_cast<unsigned char>(utf8[i]) < 0x80
                          ? static_cast<char32_t>(utf8[i++])
                          : charset::NextCodePoint(utf8, i).value_or(U'?');
        // UCS-2 has no surrogate pairs, so a character above 0xFFFF takes a single unit.
        if (cp > 0xFFFF) cp = U'?';
        *p++ = static_cast<char>(cp & 0xFF);
        *p++ = static_cast<char>(cp >> 8);
    }
    return static_cast<std::size_t>(p - out);
}

std::string Utf8ToUcs2(std::string_view utf8) {
    // Twice the input is enough room, since each character takes at least one UTF-8 byte and gives
    // one two-byte unit.
    std::string out(utf8.size() * 2, '\0');
    out.resize(ToUcs2(utf8, out.data(), out.size()));
    return out;
}

std::string Ucs2ToUtf8(std::string_view ucs2) {
    std::string out;
    out.reserve(ucs2.size());
    // Testing i + 1 leaves out the lone last byte of an odd-sized input.
    for (std::size_t i = 0; i + 1 < ucs2.size(); i += 2) {
        char32_t cp = static_cast<unsigned char>(ucs2[i]) |
                      (static_cast<char32_t>(static_cast<unsigned char>(ucs2[i + 1])) << 8);
        charset::AppendUtf8(out, cp);
    }
    return out;
}

std::size_t ToCp1252(std::string_view utf8, char* out, std::size_t limit) {
    // The leading ASCII run is the same in both encodings and is copied in one go. For "abé" two
    // bytes are copied and only the last character is decoded.
    std::size_t ascii = 0;
    const std::size_t scan = utf8.size() < limit ? utf8.size() : limit;
    while (ascii < scan && static_cast<unsigned char>(utf8[ascii]) < 0x80) ++ascii;
    if (ascii > 0) std::memcpy(out, utf8.data(), ascii);
    std::size_t n = ascii;
    for (std::size_t i = ascii; i < utf8.size() && n < limit;)
        out[n++] = Cp1252ByteOrQuestionMark(charset::NextCodePoint(utf8, i).value_or(U'?'));
    return n;
}

std::string Utf8ToCp1252(std::string_view utf8) {
    std::string out(utf8.size(), '\0');
    out.resize(ToCp1252(utf8, out.data(), out.size()));
    return out;
}

}  // namespace tds
