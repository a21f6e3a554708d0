// Statements answered from SQLite, and their rows streamed into the reply;
// see database.h.
#include "database.h"

#include <cstdio>

#include "catalog.h"
#include "collation.h"
#include "compute.h"
#include "exprtype.h"
#include "resultcolumns.h"
#include "rowwriter.h"
#include "sqlfuncs.h"

namespace tds {
namespace {

// SQL Server's number and wording for what SQLite rejected.
void mapError(const std::string& sqlite, int32_t& number, std::string& text) {
    auto after = [&](std::string_view prefix) { return sqlite.substr(prefix.size()); };
    if (sqlite.rfind("no such table: ", 0) == 0) {
        number = 208;
        text = "Invalid object name '" + after("no such table: ") + "'.";
    } else if (sqlite.rfind("no such column: ", 0) == 0) {
        number = 207;
        text = "Invalid column name '" + after("no such column: ") + "'.";
    } else if (sqlite.rfind("near \"", 0) == 0) {
        number = 102;
        size_t end = sqlite.find('"', 6);
        text = "Incorrect syntax near '" +
               sqlite.substr(6, end == std::string::npos ? 0 : end - 6) + "'.";
    } else {
        number = 8180;
        text = "Statement could not be prepared: " + sqlite + ".";
    }
}

}  // namespace

Database::~Database() {
    if (db_) sqlite3_close(db_);
}

bool Database::open() {
    if (sqlite3_open_v2(config_.dbPath.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(db_, 5000);
    // Pages read straight from the mapped file, a larger page cache and
    // temporary tables in memory: the server mostly reads whole tables.
    sqlite3_exec(db_,
                 "PRAGMA mmap_size = 1073741824; PRAGMA cache_size = -32768;"
                 " PRAGMA temp_store = MEMORY",
                 nullptr, nullptr, nullptr);
    registerSqlFunctions(db_);
    return true;
}

Outcome Database::answer(const Statement& s, bool last, const SessionOptions& options) {
    Statement typed = s;
    if (options.quotedIdentifier) readQuotedTextsAsNames(typed.tokens);
    if (rewriteCatalogReferences(typed.tokens)) {
        std::string problem;
        if (!refreshCatalog(db_, config_.dbName, problem)) {
            reply_.error(8180, "The catalog could not be read: " + problem + ".", last);
            return reply_.proceed();
        }
        if (typed.tokens.front().isWord("SELECT")) typed.kind = Statement::Kind::Select;
    }
    // Views and tables keep their text in the schema, where the collation's
    // name would not be known to other readers of the database.
    if (typed.tokens.front().isWord("SELECT")) collateSortedItems(typed.tokens);
    if (!typed.tokens.front().isWord("CREATE") && !typed.tokens.front().isWord("ALTER"))
        collateTextLiterals(typed.tokens);
    const auto itemTypes = typeSelectList(
        typed.tokens, [this](const std::string& t) { return declaredColumns(db_, t); });
    Translation tr = translateStatement(
        typed, [this](const std::string& t) { return columnNames(db_, t); }, spid_,
        DialectSettings{config_.compatibility});
    if (!tr.error.empty()) {
        reply_.error(tr.errorNumber, tr.error, last, 15);
        return reply_.proceed();
    }
    if (config_.verbose) std::fprintf(stderr, "sqlite: %s\n", tr.sql.c_str());
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, tr.sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        int32_t number = 0;
        std::string text;
        mapError(sqlite3_errmsg(db_), number, text);
        reply_.error(number, text, last);
        return reply_.proceed();
    }
    StatementPtr stmt(raw);
    if (sqlite3_column_count(raw) == 0) return execute(raw, s, last, options);
    return sendRows(raw, itemTypes, tr, last, options);
}

Outcome Database::execute(sqlite3_stmt* stmt, const Statement& s, bool last,
                          const SessionOptions& options) {
    int rc = options.formatOnly ? SQLITE_DONE : sqlite3_step(stmt);
    while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) {
        reply_.error(547, std::string("The statement was terminated: ") + sqlite3_errmsg(db_) + ".",
                     last);
    } else {
        bool counted = sqlite3_stmt_readonly(stmt) == 0 && !s.tokens.front().isWord("CREATE") &&
                       !s.tokens.front().isWord("DROP");
        reply_.done(static_cast<uint16_t>(Reply::more(last) | (counted ? kDoneCount : 0)), 0,
                    counted ? static_cast<uint32_t>(sqlite3_changes(db_)) : 0);
    }
    return reply_.proceed();
}

Outcome Database::sendRows(sqlite3_stmt* stmt,
                           const std::vector<std::optional<ColumnType>>& itemTypes,
                           const Translation& tr, bool last, const SessionOptions& options) {
    int rc = options.formatOnly ? SQLITE_DONE : sqlite3_step(stmt);
    // A first row, when there is one, shows the types of untyped expressions.
    std::vector<ColumnInfo> columns = columnsForVersion(
        describeColumns(db_, stmt, rc == SQLITE_ROW, itemTypes, tr.innerTables), reply_.version());
    ComputeRunner compute;
    std::string problem;
    if (!tr.computes.empty() && !compute.prepare(tr.computes, tr.selectItems, columns, problem)) {
        reply_.error(411, problem, last);
        return reply_.proceed();
    }
    std::string& out = reply_.buffer();
    putColumnMetadata(out, reply_.version(), columns);
    compute.writeMetadata(out, reply_.version());
    const int64_t textSize = options.textSize;
    uint32_t rows = 0;
    const RowWriter rowWriter(columns);
    std::vector<ValueRef> values(columns.size());
    std::vector<Value> owned(compute.active() ? columns.size() : 0);  // the row kept by compute
    while (rc == SQLITE_ROW) {
        const size_t rowStart = out.size();
        for (size_t i = 0; i < columns.size(); ++i)
            values[i] = columnValue(stmt, static_cast<int>(i));
        if (compute.active()) {
            for (size_t i = 0; i < columns.size(); ++i) owned[i] = values[i].owned();
            if (!compute.onRow(owned, out, textSize, problem)) {
                out.resize(rowStart);
                break;
            }
        }
        if (!rowWriter.write(out, values.data(), textSize, problem)) {
            out.resize(rowStart);
            break;
        }
        ++rows;
        if (!reply_.flush()) return Outcome::Stop;
        rc = sqlite3_step(stmt);
    }
    if (problem.empty() && rc != SQLITE_ROW && rc != SQLITE_DONE) problem = sqlite3_errmsg(db_);
    if (problem.empty() && compute.active()) {
        std::string finalRows;
        if (compute.finish(finalRows, textSize, problem)) out += finalRows;
    }
    reply_.endResult(rows, problem, last);
    return reply_.proceed();
}

}  // namespace tds
