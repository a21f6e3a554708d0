// Conversions between UTF-8 and CP1252 over the one CP1252 table.
#include "cp1252.h"

#include <cstdint>
#include <cstring>

#include "tools/charset/cp1252.h"
#include "tools/charset/utf8.h"

namespace report {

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
        charset::AppendUtf8(out, charset::Cp1252CodePoint(static_cast<unsigned char>(cp1252[run])));
        at = run + 1;
    }
}

std::optional<std::string> Utf8ToCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = charset::NextCodePoint(utf8, i);
        const auto byte = c ? charset::Cp1252Byte(*c) : std::nullopt;
        if (!byte) return std::nullopt;
        out += static_cast<char>(*byte);
    }
    return out;
}

}  // namespace report
