// One client connection from login to close: checks the login, then answers
// SQL batches from its own SQLite connection (or from the script), and
// ATTENTION at any time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channel.h"
#include "coltype.h"
#include "dialect.h"
#include "exprtype.h"
#include "tokens.h"

namespace tds {

class Script;
struct ScriptEntry;

struct ServerConfig {
    std::string dbPath;  // empty: script only
    std::string dbName;
    std::string user;
    std::string password;
    const Script* script = nullptr;
    bool verbose = false;
    int compatibility = 80;  // the database's compatibility level
};

class Session {
  public:
    Session(int fd, const ServerConfig& config, uint16_t spid);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    void run();

  private:
    enum class Outcome { Next, Stop };
    bool login();
    std::string_view batchText(std::string_view payload) const;
    void batch(const std::string& sql);
    Outcome statement(const Statement& s, bool last);
    Outcome setOption(const Statement& s, bool last);
    Outcome useDatabase(const Statement& s, bool last);
    Outcome query(const Statement& s, bool last);
    Outcome scripted(const ScriptEntry& entry);
    Outcome sendRows(sqlite3_stmt* stmt, const std::vector<ColumnInfo>& columns,
                     const Translation& tr, bool last);
    void error(int32_t number, const std::string& text, bool last, uint8_t severity = 16);
    bool flush();  // false when attention or a closed peer stops the reply
    std::vector<ColumnInfo> describe(sqlite3_stmt* stmt, bool haveRow, const Translation& tr);
    std::vector<std::string> columnsOf(const std::string& table);
    std::vector<DeclaredColumn> declaredColumns(const std::string& table);
    uint16_t more(bool last) const { return last ? 0 : 0x01; }
    void done(uint16_t status, uint16_t command, uint32_t rows) {
        putDone(out_, version_, status, command, rows);
    }

    Channel channel_;
    const ServerConfig& config_;
    uint16_t spid_;
    sqlite3* db_ = nullptr;
    std::string out_;
    int64_t textSize_ = 4096;
    bool formatOnly_ = false;
    bool quotedIdentifier_ = false;  // off at login, as for DB-Library clients
    TdsVersion version_ = TdsVersion::V71;
    std::vector<std::optional<ColumnType>> itemTypes_;  // the current statement's select list
};

}  // namespace tds
