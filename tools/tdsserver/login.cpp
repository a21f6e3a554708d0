// PRELOGIN reply and LOGIN7 decoding; see login.h.
#include "tools/tdsserver/login.h"

#include <iterator>

#include "tools/tdsserver/bytes.h"
#include "tools/tdsserver/charset.h"

namespace tds {
namespace {

// Field offsets in the fixed part of LOGIN7 (TDS 7.1 layout).
constexpr std::size_t kHostField = 36, kUserField = 40, kPasswordField = 44, kAppField = 48,
                      kLanguageField = 64, kDatabaseField = 68, kFixedPart = 86;

// Reads a descriptor of two 16-bit values, offset and character count, then decodes the bytes it
// points to. A character is two bytes, so a count of 5 covers 10 bytes. `at` must lie inside the
// payload, because substr throws past the end; ParseLogin7 checks the size first.
bool Field(std::string_view payload, std::size_t at, std::string& out, bool password = false) {
    ByteReader r(payload.substr(at, 4));
    std::uint16_t offset = r.U16();
    std::uint16_t chars = r.U16();
    if (!r.Ok() || static_cast<std::size_t>(offset) + chars * 2u > payload.size()) return false;
    std::string ucs2(payload.substr(offset, chars * 2u));
    if (password) {
        // Each byte was nibble-swapped and XORed with 0xA5 by the client.
        for (char& c : ucs2) {
            // XOR comes off before the nibbles are swapped back, since the reverse order gives
            // another byte: 0xB3 becomes 0x16, then 0x61, which is 'a'.
            auto b = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) ^ 0xA5);
            c = static_cast<char>(static_cast<std::uint8_t>((b >> 4) | (b << 4)));
        }
    }
    out = Ucs2ToUtf8(ucs2);
    return true;
}

}  // namespace

std::string PreloginReply() {
    // Options: VERSION (6 bytes), ENCRYPTION (1: not supported), INSTOPT (1),
    // THREADID (4), MARS (1: off), then the terminator.
    struct Option {
        std::uint8_t token;
        std::string_view data;
    };
    // The lengths are explicit because the data holds zero bytes, at which a plain C string would
    // end.
    const Option options[] = {{0x00, std::string_view("\x08\x00\x07\xD0\x00\x00", 6)},
                              {0x01, std::string_view("\x02", 1)},
                              {0x02, std::string_view("\x00", 1)},
                              {0x03, std::string_view("\x00\x00\x00\x00", 4)},
                              {0x04, std::string_view("\x00", 1)}};
    std::string out;
    ByteWriter w(out);
    // An entry takes five bytes (token, offset, length) and the terminator one, so data starts at
    // 5 * 5 + 1 = 26. VERSION is six bytes long, which puts ENCRYPTION at 32.
    std::uint16_t offset = static_cast<std::uint16_t>(std::size(options) * 5 + 1);
    for (const auto& o : options) {
        w.U8(o.token);
        w.U16be(offset);
        w.U16be(static_cast<std::uint16_t>(o.data.size()));
        offset = static_cast<std::uint16_t>(offset + o.data.size());
    }
    w.U8(0xFF);
    // The data must follow in table order, as the offsets were summed in that order.
    for (const auto& o : options) w.Bytes(o.data);
    return out;
}

std::optional<LoginRequest> ParseLogin7(std::string_view payload) {
    if (payload.size() < kFixedPart) return std::nullopt;
    ByteReader r(payload);
    LoginRequest req;
    // Read only to move the reader on to the version.
    r.U32();  // total length
    req.tdsVersion = r.U32();
    req.packetSize = r.U32();
    // The first bad descriptor rejects the whole login, so a caller gets no half-filled request.
    if (!Field(payload, kHostField, req.host) || !Field(payload, kUserField, req.user) ||
        !Field(payload, kPasswordField, req.password, true) ||
        !Field(payload, kAppField, req.application) ||
        !Field(payload, kLanguageField, req.language) ||
        !Field(payload, kDatabaseField, req.database))
        return std::nullopt;
    return req;
}

}  // namespace tds
