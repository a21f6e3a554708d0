// CP1252 is Latin-1 except for 0x80 to 0x9F, which hold typographic
// characters; the five unassigned bytes there map to the same code points.
#include "tools/charset/cp1252.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tools/charset/utf8.h"

namespace charset {
namespace {

constexpr std::array<char32_t, 32> kHighBlock = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

char32_t Cp1252CodePoint(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? kHighBlock[byte - 0x80] : char32_t{byte};
}

std::optional<unsigned char> Cp1252Byte(char32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
        return static_cast<unsigned char>(codePoint);
    }
    for (std::size_t i = 0; i < kHighBlock.size(); ++i) {
        if (kHighBlock[i] == codePoint) return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

std::string Cp1252ToUtf8(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    AppendCp1252AsUtf8(out, cp1252);
    return out;
}

void AppendCp1252AsUtf8(std::string& out, std::string_view cp1252) {
    // Runs below 0x80 are the same bytes in both: appended a run at a time.
    for (std::size_t at = 0; at < cp1252.size();) {
        std::size_t run = at;
        // Eight bytes at a time while none of them has its high bit set.
        for (std::uint64_t eight = 0; run + sizeof eight <= cp1252.size(); run += sizeof eight) {
            std::memcpy(&eight, cp1252.data() + run, sizeof eight);
            if ((eight & 0x8080808080808080u) != 0) break;
        }
        while (run < cp1252.size() && static_cast<unsigned char>(cp1252[run]) < 0x80) ++run;
        out.append(cp1252.data() + at, run - at);
        if (run == cp1252.size()) break;
        AppendUtf8(out, Cp1252CodePoint(static_cast<unsigned char>(cp1252[run])));
        at = run + 1;
    }
}

}  // namespace charset
