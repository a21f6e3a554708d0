// The independent reader of saved tables: perl's XBase, run on the Linux
// side (through with_tds_server.sh for Win32 tests under Wine).
#pragma once

#include <string>
#include <vector>

namespace vodrix_test {

// "NAME TYPE LENGTH DECIMALS" per field of the .dbf; empty when it cannot be read.
std::vector<std::string> XBaseFields(const std::string& table);
// The number of records perl's XBase reads in the .dbf; -1 when it cannot.
long XBaseRecordCount(const std::string& table);
// Each record's field values as perl's XBase reads them, joined by '|'
// (Linux only: empty under Wine).
std::vector<std::string> XBaseValues(const std::string& table);

}  // namespace vodrix_test
