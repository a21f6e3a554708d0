// Reply token layouts of TDS 7.1 to 7.4; see tokens.h.
#include "tools/tdsserver/tokens.h"

#include "tools/tdsserver/bytes.h"
#include "tools/tdsserver/charset.h"

namespace tds {
namespace {

// Appends TDS reply tokens to a caller's string, one token per call, so the order of calls is the
// order on the wire. Tokens with a length field write a zero first and patch it once the body is
// complete, except where the size is fixed. The negotiated TdsVersion decides field widths, so one
// session must pass the same version throughout. Short strings go out as UCS-2 behind a one-byte
// count of characters.
void PutBVarchar(ByteWriter& w, std::string_view utf8) {
    std::string u = Utf8ToUcs2(utf8);
    // 510 bytes are 255 two-byte units, the most the count byte can hold; longer text is cut.
    if (u.size() > 510) u.resize(510);
    w.U8(static_cast<std::uint8_t>(u.size() / 2));
    w.Bytes(u);
}

}  // namespace

// Tries the newest first, so the first version not above the request wins. A request below V72,
// even one older than V71, gets V71.
TdsVersion NegotiatedVersion(std::uint32_t requested) {
    for (TdsVersion v : {TdsVersion::V74, TdsVersion::V73, TdsVersion::V72}) {
        if (requested >= static_cast<std::uint32_t>(v)) return v;
    }
    return TdsVersion::V71;
}

void PutEnvChange(std::string& out, std::uint8_t type, std::string_view newValue,
                  std::string_view oldValue) {
    ByteWriter w(out);
    w.U8(0xE3);
    std::size_t lengthAt = w.Size();
    w.U16(0);
    w.U8(type);
    PutBVarchar(w, newValue);
    PutBVarchar(w, oldValue);
    // The length leaves out the token byte and the length field itself: with both values empty it
    // is 3, the type and two zero counts.
    w.Patch16(lengthAt, static_cast<std::uint16_t>(w.Size() - lengthAt - 2));
}

void PutCollationChange(std::string& out) {
    ByteWriter w(out);
    w.U8(0xE3);
    // Fixed size: type, count, five collation bytes and an empty old value make 8.
    w.U16(8);
    w.U8(7);
    w.U8(5);
    // The explicit 5 is needed because the bytes include a zero, where a plain C string would end.
    w.Bytes(std::string_view("\x09\x04\xD0\x00\x34", 5));
    w.U8(0);
}

void PutMessage(std::string& out, TdsVersion version, bool error, std::int32_t number,
                std::uint8_t state, std::uint8_t severity, std::string_view text,
                std::uint16_t line) {
    ByteWriter w(out);
    w.U8(error ? 0xAA : 0xAB);
    std::size_t lengthAt = w.Size();
    w.U16(0);
    w.U32(static_cast<std::uint32_t>(number));
    w.U8(state);
    w.U8(severity);
    std::string u = Utf8ToUcs2(text);
    // Cuts the text to 4000 two-byte units, which keeps the whole token within its 16-bit length.
    if (u.size() > 8000) u.resize(8000);
    w.U16(static_cast<std::uint16_t>(u.size() / 2));
    w.Bytes(u);
    PutBVarchar(w, kServerName);
    PutBVarchar(w, "");
    if (IsTds72Plus(version))
        w.U32(line);
    else
        w.U16(line);
    w.Patch16(lengthAt, static_cast<std::uint16_t>(w.Size() - lengthAt - 2));
}

void PutLoginAck(std::string& out, TdsVersion version) {
    ByteWriter w(out);
    w.U8(0xAD);
    std::size_t lengthAt = w.Size();
    w.U16(0);
    w.U8(1);  // SQL interface
    // The version most significant byte first, and the program version of
    // the SQL Server release that introduced it.
    const auto v = static_cast<std::uint32_t>(version);
    w.U8(static_cast<std::uint8_t>(v >> 24));
    w.U8(static_cast<std::uint8_t>(v >> 16));
    w.U8(static_cast<std::uint8_t>(v >> 8));
    w.U8(static_cast<std::uint8_t>(v));
    PutBVarchar(w, "Microsoft SQL Server");
    // There is no default: a new TdsVersion needs its own case here, or the token goes out four
    // bytes short.
    switch (version) {
        case TdsVersion::V71:
            w.Bytes(std::string_view("\x08\x00\x07\xD0", 4));  // 8.0.2000
            break;
        case TdsVersion::V72:
            w.Bytes(std::string_view("\x09\x00\x05\x77", 4));  // 9.0.1399
            break;
        case TdsVersion::V73:
            w.Bytes(std::string_view("\x0A\x00\x06\x40", 4));  // 10.0.1600
            break;
        case TdsVersion::V74:
            w.Bytes(std::string_view("\x0B\x00\x08\x34", 4));  // 11.0.2100
            break;
    }
    w.Patch16(lengthAt, static_cast<std::uint16_t>(w.Size() - lengthAt - 2));
}

// DONE has no length field, so the client relies on the row count's width: 13 bytes in all from
// 7.2 on, 9 before.
void PutDone(std::string& out, TdsVersion version, std::uint16_t status, std::uint16_t command,
             std::uint32_t rows, std::uint8_t token) {
    ByteWriter w(out);
    w.U8(token);
    w.U16(status);
    w.U16(command);
    if (IsTds72Plus(version))
        w.U64(rows);
    else
        w.U32(rows);
}

void PutReturnStatus(std::string& out, std::int32_t value) {
    ByteWriter w(out);
    w.U8(0x79);
    w.U32(static_cast<std::uint32_t>(value));
}

// Takes the list by value, so the caller's own columns keep their types.
std::vector<ColumnInfo> ColumnsForVersion(std::vector<ColumnInfo> columns, TdsVersion version) {
    for (auto& c : columns)
        c.type = TypeForVersion(c.type, IsTds72Plus(version), version >= TdsVersion::V73);
    return columns;
}

// Passes the types on as given; ColumnsForVersion is the step that adapts them to the client.
void PutColumnMetadata(std::string& out, TdsVersion version,
                       const std::vector<ColumnInfo>& columns) {
    ByteWriter w(out);
    w.U8(0x81);
    w.U16(static_cast<std::uint16_t>(columns.size()));
    for (const auto& c : columns) WriteColumnMetadata(out, c, IsTds72Plus(version));
}

// w and WriteTypeInfo append to the same string, so the calls must stay in wire order. One SUM
// over column 3 grouped by column 2 gives 0x88, count 1, id, by-count 1, 2, then 0x4D, 3 and the
// type.
void PutAltMetadata(std::string& out, TdsVersion version, std::uint16_t id,
                    const std::vector<std::uint16_t>& byColumns,
                    const std::vector<ComputeColumn>& columns) {
    ByteWriter w(out);
    w.U8(0x88);
    w.U16(static_cast<std::uint16_t>(columns.size()));
    w.U16(id);
    // The by-count is a single byte, so byColumns can hold at most 255 entries.
    w.U8(static_cast<std::uint8_t>(byColumns.size()));
    for (std::uint16_t c : byColumns) w.U16(c);
    for (const auto& c : columns) {
        w.U8(c.op);
        w.U16(c.operand);
        if (IsTds72Plus(version))
            w.U32(0);  // user type
        else
            w.U16(0);
        w.U16(0x01);  // nullable
        WriteTypeInfo(out, c.info, IsTds72Plus(version));
        PutBVarchar(w, c.info.name);
    }
}

}  // namespace tds
