// Reply token layouts of TDS 7.1; see tokens.h.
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

void putMessage(std::string& out, bool error, int32_t number, uint8_t state, uint8_t severity,
                std::string_view text, uint16_t line) {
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
    w.u16(line);
    w.patch16(lengthAt, static_cast<uint16_t>(w.size() - lengthAt - 2));
}

void putLoginAck(std::string& out) {
    ByteWriter w(out);
    w.u8(0xAD);
    size_t lengthAt = w.size();
    w.u16(0);
    w.u8(1);  // SQL interface
    // TDS 7.1 as SQL Server 2000 SP1 reports it, most significant byte first.
    w.bytes(std::string_view("\x71\x00\x00\x01", 4));
    putBVarchar(w, "Microsoft SQL Server");
    w.bytes(std::string_view("\x08\x00\x07\xD0", 4));  // 8.0.2000
    w.patch16(lengthAt, static_cast<uint16_t>(w.size() - lengthAt - 2));
}

void putDone(std::string& out, uint16_t status, uint16_t command, uint32_t rows) {
    ByteWriter w(out);
    w.u8(0xFD);
    w.u16(status);
    w.u16(command);
    w.u32(rows);
}

void putColumnMetadata(std::string& out, const std::vector<ColumnInfo>& columns) {
    ByteWriter w(out);
    w.u8(0x81);
    w.u16(static_cast<uint16_t>(columns.size()));
    for (const auto& c : columns) writeColumnMetadata(out, c);
}

void putAltMetadata(std::string& out, uint16_t id, const std::vector<uint16_t>& byColumns,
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
        w.u16(0);     // user type
        w.u16(0x01);  // nullable
        writeTypeInfo(out, c.info);
        putBVarchar(w, c.info.name);
    }
}

}  // namespace tds
