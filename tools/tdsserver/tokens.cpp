// Reply token layouts of TDS 7.1 to 7.4; see tokens.h.
#include "tokens.h"

#include "bytes.h"
#include "charset.h"

namespace tds {
namespace {

void putBVarchar(ByteWriter& w, std::string_view utf8) {
    std::string u = utf8ToUcs2(utf8);
    if (u.size() > 510) u.resize(510);
    w.u8(static_cast<uint8_t>(u.size() / 2));
    w.bytes(u);
}

}  // namespace

TdsVersion negotiatedVersion(uint32_t requested) {
    for (TdsVersion v : {TdsVersion::V74, TdsVersion::V73, TdsVersion::V72}) {
        if (requested >= static_cast<uint32_t>(v)) return v;
    }
    return TdsVersion::V71;
}

void putEnvChange(std::string& out, uint8_t type, std::string_view newValue,
                  std::string_view oldValue) {
    ByteWriter w(out);
    w.u8(0xE3);
    size_t lengthAt = w.size();
    w.u16(0);
    w.u8(type);
    putBVarchar(w, newValue);
    putBVarchar(w, oldValue);
    w.patch16(lengthAt, static_cast<uint16_t>(w.size() - lengthAt - 2));
}

void putCollationChange(std::string& out) {
    ByteWriter w(out);
    w.u8(0xE3);
    w.u16(8);
    w.u8(7);
    w.u8(5);
    w.bytes(std::string_view("\x09\x04\xD0\x00\x34", 5));
    w.u8(0);
}

void putMessage(std::string& out, TdsVersion version, bool error, int32_t number, uint8_t state,
                uint8_t severity, std::string_view text, uint16_t line) {
    ByteWriter w(out);
    w.u8(error ? 0xAA : 0xAB);
    size_t lengthAt = w.size();
    w.u16(0);
    w.u32(static_cast<uint32_t>(number));
    w.u8(state);
    w.u8(severity);
    std::string u = utf8ToUcs2(text);
    if (u.size() > 8000) u.resize(8000);
    w.u16(static_cast<uint16_t>(u.size() / 2));
    w.bytes(u);
    putBVarchar(w, kServerName);
    putBVarchar(w, "");
    if (isTds72Plus(version))
        w.u32(line);
    else
        w.u16(line);
    w.patch16(lengthAt, static_cast<uint16_t>(w.size() - lengthAt - 2));
}

void putLoginAck(std::string& out, TdsVersion version) {
    ByteWriter w(out);
    w.u8(0xAD);
    size_t lengthAt = w.size();
    w.u16(0);
    w.u8(1);  // SQL interface
    // The version most significant byte first, and the program version of
    // the SQL Server release that introduced it.
    const auto v = static_cast<uint32_t>(version);
    w.u8(static_cast<uint8_t>(v >> 24));
    w.u8(static_cast<uint8_t>(v >> 16));
    w.u8(static_cast<uint8_t>(v >> 8));
    w.u8(static_cast<uint8_t>(v));
    putBVarchar(w, "Microsoft SQL Server");
    switch (version) {
        case TdsVersion::V71:
            w.bytes(std::string_view("\x08\x00\x07\xD0", 4));  // 8.0.2000
            break;
        case TdsVersion::V72:
            w.bytes(std::string_view("\x09\x00\x05\x77", 4));  // 9.0.1399
            break;
        case TdsVersion::V73:
            w.bytes(std::string_view("\x0A\x00\x06\x40", 4));  // 10.0.1600
            break;
        case TdsVersion::V74:
            w.bytes(std::string_view("\x0B\x00\x08\x34", 4));  // 11.0.2100
            break;
    }
    w.patch16(lengthAt, static_cast<uint16_t>(w.size() - lengthAt - 2));
}

void putDone(std::string& out, TdsVersion version, uint16_t status, uint16_t command, uint32_t rows,
             uint8_t token) {
    ByteWriter w(out);
    w.u8(token);
    w.u16(status);
    w.u16(command);
    if (isTds72Plus(version))
        w.u64(rows);
    else
        w.u32(rows);
}

void putReturnStatus(std::string& out, int32_t value) {
    ByteWriter w(out);
    w.u8(0x79);
    w.u32(static_cast<uint32_t>(value));
}

std::vector<ColumnInfo> columnsForVersion(std::vector<ColumnInfo> columns, TdsVersion version) {
    for (auto& c : columns)
        c.type = typeForVersion(c.type, isTds72Plus(version), version >= TdsVersion::V73);
    return columns;
}

void putColumnMetadata(std::string& out, TdsVersion version,
                       const std::vector<ColumnInfo>& columns) {
    ByteWriter w(out);
    w.u8(0x81);
    w.u16(static_cast<uint16_t>(columns.size()));
    for (const auto& c : columns) writeColumnMetadata(out, c, isTds72Plus(version));
}

void putAltMetadata(std::string& out, TdsVersion version, uint16_t id,
                    const std::vector<uint16_t>& byColumns,
                    const std::vector<ComputeColumn>& columns) {
    ByteWriter w(out);
    w.u8(0x88);
    w.u16(static_cast<uint16_t>(columns.size()));
    w.u16(id);
    w.u8(static_cast<uint8_t>(byColumns.size()));
    for (uint16_t c : byColumns) w.u16(c);
    for (const auto& c : columns) {
        w.u8(c.op);
        w.u16(c.operand);
        if (isTds72Plus(version))
            w.u32(0);  // user type
        else
            w.u16(0);
        w.u16(0x01);  // nullable
        writeTypeInfo(out, c.info, isTds72Plus(version));
        putBVarchar(w, c.info.name);
    }
}

}  // namespace tds
