// UTF-8 to CP1252 over the one CP1252 table.
#include "cp1252.h"

#include "tools/charset/cp1252.h"
#include "tools/charset/utf8.h"

namespace report {

// All or nothing: one malformed sequence or character outside CP1252 gives no string at all, while
// empty input gives an empty one.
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
