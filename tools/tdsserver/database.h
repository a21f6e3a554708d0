// The server's database as one session sees it: its own SQLite connection,
// with the server's functions and collation, and the answering of each
// statement: catalog, collation and type rewriting, translation, and rows.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "coltype.h"
#include "config.h"
#include "dialect.h"
#include "reply.h"

namespace tds {

// What the session's SET statements change in the answers.
struct SessionOptions {
    int64_t textSize = 4096;        // SET TEXTSIZE
    bool formatOnly = false;        // SET FMTONLY: metadata, no rows
    bool quotedIdentifier = false;  // off at login, as for DB-Library clients
};

class Database {
  public:
    Database(const ServerConfig& config, uint16_t spid, Reply& reply)
        : config_(config), spid_(spid), reply_(reply) {}
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the configured database file; false when it cannot be opened.
    bool open();
    bool isOpen() const { return db_ != nullptr; }
    // Answers one statement other than SET and USE into the reply.
    Outcome answer(const Statement& s, bool last, const SessionOptions& options);

  private:
    // A statement without result columns: run, and its changed rows counted.
    Outcome execute(sqlite3_stmt* stmt, const Statement& s, bool last,
                    const SessionOptions& options);
    Outcome sendRows(sqlite3_stmt* stmt, const std::vector<std::optional<ColumnType>>& itemTypes,
                     const Translation& tr, bool last, const SessionOptions& options);

    const ServerConfig& config_;
    uint16_t spid_;
    Reply& reply_;
    sqlite3* db_ = nullptr;
};

}  // namespace tds
