// Builders for the reply tokens the server sends: ENVCHANGE, INFO and ERROR,
// LOGINACK, DONE, COLMETADATA, ROW, ALTMETADATA and ALTROW.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tdsserver/column_type.h"

namespace tds {

enum DoneStatus : std::uint16_t {
    kDoneFinal = 0x00,
    kDoneMore = 0x01,
    kDoneError = 0x02,
    kDoneCount = 0x10,
    kDoneAttention = 0x20
};

// The protocol version a login settles on. From 7.2 on DONE counts rows in
// 64 bits and COLMETADATA and ALTMETADATA carry 32-bit user types; batches
// arrive behind ALL_HEADERS.
enum class TdsVersion : std::uint32_t {
    V71 = 0x71000001,
    V72 = 0x72090002,
    V73 = 0x730B0003,
    V74 = 0x74000004
};
// The newest version the server speaks that is not newer than the client's.
TdsVersion NegotiatedVersion(std::uint32_t requested);
inline bool IsTds72Plus(TdsVersion v) {
    return v >= TdsVersion::V72;
}

inline constexpr std::string_view kServerName = "vodrix-tdsserver";

void PutEnvChange(std::string& out, std::uint8_t type, std::string_view newValue,
                  std::string_view oldValue);
void PutCollationChange(std::string& out);
// An ERROR or INFO token; its line number is 32 bits wide from TDS 7.2 on.
void PutMessage(std::string& out, TdsVersion version, bool error, std::int32_t number,
                std::uint8_t state, std::uint8_t severity, std::string_view text,
                std::uint16_t line = 1);
void PutLoginAck(std::string& out, TdsVersion version);
// DONE (0xFD), DONEPROC (0xFE) at a procedure's end, DONEINPROC (0xFF) for
// the statements in it.
void PutDone(std::string& out, TdsVersion version, std::uint16_t status, std::uint16_t command,
             std::uint32_t rows, std::uint8_t token = 0xFD);
// RETURNSTATUS: a procedure's return value, before its DONEPROC.
void PutReturnStatus(std::string& out, std::int32_t value);
// The columns as a client of `version` receives them (TypeForVersion).
std::vector<ColumnInfo> ColumnsForVersion(std::vector<ColumnInfo> columns, TdsVersion version);
void PutColumnMetadata(std::string& out, TdsVersion version,
                       const std::vector<ColumnInfo>& columns);

// One COMPUTE clause as sent in ALTMETADATA.
struct ComputeColumn {
    std::uint8_t op;        // SUM 0x4D, AVG 0x4F, MIN 0x51, MAX 0x52, COUNT 0x4B
    std::uint16_t operand;  // select-list column number, from 1
    ColumnInfo info;
};
void PutAltMetadata(std::string& out, TdsVersion version, std::uint16_t id,
                    const std::vector<std::uint16_t>& byColumns,
                    const std::vector<ComputeColumn>& columns);

}  // namespace tds
