// The transfer tests' database: every column type with known values, a row
// of NULLs, three numbered rows and pictures with their signature in
// different places.
#include "tests/transfer/transfer_database.h"

#include <cstdint>
#include <string>
#include <vector>

#ifdef _WIN32
#include <filesystem>
#include <fstream>

#include "tests/support/linux_side.h"
#else
#include <sqlite3.h>
#endif

namespace transfer_test {

namespace {

// Builds the transfer tests' tables as one SQL script and runs any such script into a database
// file. Script appends the generated pictures to this fixed text, and WriteTransferDatabase hands
// the result to WriteDatabase, which other tests call with scripts of their own. WriteDatabase
// runs it through SQLite directly, or on Windows through the Linux side, and both ways answer with
// an empty string or a reason. In the text below, printf('%.253c', 'v') yields 253 times v, and
// 1e999 overflows to infinity.
constexpr const char* kSchema = R"sql(
CREATE TABLE t_types (
  c_tinyint tinyint NOT NULL, c_bit bit NOT NULL, c_smallint smallint NOT NULL,
  c_int int NOT NULL, c_float float NOT NULL, c_real real NOT NULL, c_money money NOT NULL,
  c_decimal decimal(10,2) NOT NULL, c_datetime datetime NOT NULL,
  c_smalldt smalldatetime NOT NULL, c_char char(10) NOT NULL, c_vc253 varchar(253) NOT NULL,
  c_vc254 varchar(254) NOT NULL, c_binary binary(4) NOT NULL, c_text text, c_image image);
INSERT INTO t_types VALUES (200, 1, -1234, 7, 1.5, -0.25, 12.34, 1234.56,
  '1999-12-31 23:59:59.997', '2001-06-15 08:30:00', 'abc', printf('%.253c', 'v'),
  printf('%.254c', 'w'), X'DEADBEEF', 'A text memo', NULL);
CREATE TABLE t_nulls (
  n_tinyint tinyint, n_bit bit, n_smallint smallint, n_int int, n_float float,
  n_money money, n_datetime datetime, n_varchar varchar(20), n_text text, n_image image);
INSERT INTO t_nulls VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
CREATE TABLE t_three (n int NOT NULL, name varchar(10) NOT NULL);
INSERT INTO t_three VALUES (1, 'one'), (2, 'two'), (3, 'three');
CREATE TABLE t_sales (region varchar(10) NOT NULL, day datetime NOT NULL, amount money NOT NULL);
INSERT INTO t_sales VALUES ('north', '2001-03-01 10:00:00.000', 0.1),
  ('north', '2001-03-05 16:30:00.000', 0.2), ('north', '2001-02-01 09:00:00.000', 0.7),
  ('South', '2001-04-01 00:00:00.000', 5.25);
CREATE TABLE t_empty (n int NOT NULL);
CREATE TABLE t_pictures (id int NOT NULL, picture image);
CREATE TABLE t_huge (n int NOT NULL, f float NOT NULL);
INSERT INTO t_huge VALUES (1, 1.5), (2, 1e999), (3, 2.5);
)sql";

// A bitmap file of `size` bytes behind `lead` leading bytes: "BM", its size,
// then a counting pattern.
std::vector<std::uint8_t> Picture(std::size_t lead, std::size_t size) {
    std::vector<std::uint8_t> bytes(lead, 0xEE);
    // Neighbouring bytes differ by 7 modulo 256 while 'B' and 'M' differ by 11, so the pattern
    // cannot form a second signature. Tests recompute it: byte 14, the first after the file
    // header, is 98.
    for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
    // Overwrites the first two pattern bytes, so the length stays lead + size; size must be at
    // least 2.
    bytes[lead] = 'B';
    bytes[lead + 1] = 'M';
    return bytes;
}

// The whole database as one SQL script, pictures as blob literals.
std::string Script() {
    std::string script = kSchema;
    // With 120 leading bytes the signature lies beyond the first hundred positions that FindBitmap
    // searches. The last two sizes do not fit in 16 bits: 65536 would be cut to 0 and 70000 to
    // 4464.
    const std::vector<std::uint8_t> pictures[] = {
        Picture(0, kPictureBytes), Picture(30, kPictureBytes), Picture(120, kPictureBytes),
        Picture(0, 70000), Picture(0, 65536)};
    int id = 0;
    for (const auto& picture : pictures) {
        // The ids run from 1 in array order, and the tests tie each id to its lead and size, so a
        // new picture belongs at the end.
        script += "INSERT INTO t_pictures VALUES (" + std::to_string(++id) + ", X'";
        for (std::uint8_t byte : picture) {
            // High half first, as a blob literal needs: 98 is 0x62 and becomes "62".
            script.push_back("0123456789ABCDEF"[byte >> 4]);
            script.push_back("0123456789ABCDEF"[byte & 15]);
        }
        script += "');\n";
    }
    return script;
}

}  // namespace

std::string WriteTransferDatabase(const std::string& path) {
    return WriteDatabase(path, Script());
}

std::string WriteDatabase(const std::string& path, const std::string& script) {
#ifdef _WIN32
    // No SQLite in the Win32 build: the Linux side runs the script.
    namespace fs = std::filesystem;
    std::string scriptPath = path + ".sql";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the Linux side is asked to read it.
    std::ofstream(scriptPath, std::ios::binary) << script;
    std::vector<std::string> reply =
        vodrix_test::AskLinuxSide("sqlite", vodrix_test::LinuxSideRequestId(),
                                  "database " + fs::absolute(path).string() + "\nscript " +
                                      fs::absolute(scriptPath).string() + "\n");
    std::error_code ignored;
    fs::remove(scriptPath, ignored);
    if (reply.empty()) return "no answer from the Linux side";
    return reply[0] == "ok" ? "" : reply[0];
#else
    sqlite3* db = nullptr;
    // Opening keeps an existing file's tables, so callers delete the old file first.
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return "cannot open " + path;
    std::string error;
    char* message = nullptr;
    // Execution stops at the first failing statement. Statements before it stay in the file unless
    // the script opened a transaction, as ExactNumberScript does.
    if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // The text is copied before sqlite3_free releases it.
        error = message ? message : "script failed";
        sqlite3_free(message);
    }
    sqlite3_close(db);
    return error;
#endif
}

}  // namespace transfer_test
