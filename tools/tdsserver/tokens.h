// Builders for the reply tokens the server sends: ENVCHANGE, INFO and ERROR,
// LOGINACK, DONE, COLMETADATA, ROW, ALTMETADATA and ALTROW.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "coltype.h"

namespace tds {

enum DoneStatus : uint16_t {
    kDoneFinal = 0x00,
    kDoneMore = 0x01,
    kDoneError = 0x02,
    kDoneCount = 0x10,
    kDoneAttention = 0x20
};

inline constexpr std::string_view kServerName = "vodrix-tdsserver";

void putEnvChange(std::string& out, uint8_t type, std::string_view newValue,
                  std::string_view oldValue);
void putCollationChange(std::string& out);
void putMessage(std::string& out, bool error, int32_t number, uint8_t state, uint8_t severity,
                std::string_view text, uint16_t line = 1);
void putLoginAck(std::string& out);
void putDone(std::string& out, uint16_t status, uint16_t command, uint32_t rows);
void putColumnMetadata(std::string& out, const std::vector<ColumnInfo>& columns);

// One COMPUTE clause as sent in ALTMETADATA.
struct ComputeColumn {
    uint8_t op;        // SUM 0x4D, AVG 0x4F, MIN 0x51, MAX 0x52, COUNT 0x4B
    uint16_t operand;  // select-list column number, from 1
    ColumnInfo info;
};
void putAltMetadata(std::string& out, uint16_t id, const std::vector<uint16_t>& byColumns,
                    const std::vector<ComputeColumn>& columns);

}  // namespace tds
