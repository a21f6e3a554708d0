// The server's database as one session sees it: its own SQLite connection,
// with the server's functions and collation, and the answering of each
// statement: catalog, collation and type rewriting, translation, and rows.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/tdsserver/column_type.h"
#include "tools/tdsserver/config.h"
#include "tools/tdsserver/dialect.h"
#include "tools/tdsserver/reply.h"
#include "tools/tdsserver/result_columns.h"
#include "tools/tdsserver/value.h"

namespace tds {

// What the session's SET statements change in the answers.
struct SessionOptions {
    std::int64_t textSize = 4096;   // SET TEXTSIZE
    bool formatOnly = false;        // SET FMTONLY: metadata, no rows
    bool quotedIdentifier = false;  // off at login, as for DB-Library clients
    bool noCount = false;           // SET NOCOUNT
};

// A batch's variables by lower-case name, with their declared types.
struct Variable {
    ColumnType type;
    Value value;
};
using Variables = std::map<std::string, Variable>;

// What the server refuses, as SQL Server numbers it.
struct Failure {
    std::int32_t number = 0;
    std::uint8_t severity = 16;
    std::string text;
};

class Database {
  public:
    Database(const ServerConfig& config, std::uint16_t spid, Reply& reply)
        : config_(config), spid_(spid), reply_(reply) {}
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the configured database file; false when it cannot be opened.
    bool Open();
    bool IsOpen() const { return db_ != nullptr; }
    // Answers one statement other than SET and USE into the reply; the
    // statement's @name parameters take the values of vars.
    Outcome Answer(const Statement& s, bool last, const SessionOptions& options,
                   const Variables* vars = nullptr);
    // The syntax error that would refuse a statement when it runs; false
    // when there is none (names are resolved only when it runs).
    bool SyntaxError(const Statement& s, const SessionOptions& options, Failure& failure);
    // Runs a SELECT without sending its rows: the values of the last row in
    // row, the rows counted. A failure is sent as an error; answers Stop on
    // attention.
    Outcome Evaluate(const Statement& s, const SessionOptions& options, const Variables& vars,
                     std::vector<Value>& row, std::uint32_t& rows, bool& failed);
    // SELECT ... INTO target: the new table takes the declared types of the
    // select's columns, a #name is a temporary table of this connection.
    Outcome SelectInto(const Token& target, const Statement& s, const SessionOptions& options,
                       const Variables& vars);
    // BEGIN TRAN, COMMIT and ROLLBACK as SQL Server counts them (@@TRANCOUNT).
    Outcome BeginTransaction();
    Outcome CommitTransaction();
    Outcome RollbackTransaction();
    int TranCount() const { return tranCount_; }
    // After each batch: no SQLite transaction stays open that the client did
    // not open.
    void EndBatch();

  private:
    struct Prepared {
        StatementPtr stmt;
        Translation tr;
        std::vector<std::optional<ColumnType>> itemTypes;
    };
    // Rewrites, translates, prepares and binds a statement; false with the
    // failure that refuses it.
    bool Prepare(const Statement& s, const SessionOptions& options, const Variables* vars,
                 Prepared& out, Failure& failure);
    // A failure of a running statement as SQL Server reports it.
    Failure StepFailure(int rc) const;
    bool Exec(const char* sql);
    // A statement without result columns: run, and its changed rows counted.
    Outcome Execute(sqlite3_stmt* stmt, const Statement& s, bool last,
                    const SessionOptions& options);
    Outcome SendRows(sqlite3_stmt* stmt, const std::vector<std::optional<ColumnType>>& itemTypes,
                     const Translation& tr, bool last, const SessionOptions& options);

    const ServerConfig& config_;
    std::uint16_t spid_;
    Reply& reply_;
    sqlite3* db_ = nullptr;
    int tranCount_ = 0;
};

}  // namespace tds
