// A small SQLite database for the transfer tests, in SQL Server's column
// types, holding the values whose conversion the tests check.
#pragma once

#include <string>

namespace transfer_test {

// Writes the database to `path`; an empty answer on success, else the reason.
std::string WriteTransferDatabase(const std::string& path);

// Writes the database that an SQL script makes to `path`; the same answers.
std::string WriteDatabase(const std::string& path, const std::string& script);

// t_huge holds a float that no saved-data number field can hold (SQLite's
// infinity, which no server float is) between two that fit. The picture rows: a bitmap of
// `kPictureBytes` bytes behind 0, 30 and 120 leading bytes, one of 70,000 bytes and one of exactly
// 65,536 bytes.
inline constexpr int kPictureBytes = 200;

}  // namespace transfer_test
