// Statements answered from SQLite, and their rows streamed into the reply;
// see database.h.
#include "tools/tdsserver/database.h"

#include <cstdio>

#include "tools/tdsserver/catalog.h"
#include "tools/tdsserver/collation.h"
#include "tools/tdsserver/compute.h"
#include "tools/tdsserver/expression_type.h"
#include "tools/tdsserver/result_columns.h"
#include "tools/tdsserver/row_writer.h"
#include "tools/tdsserver/sql_functions.h"

namespace tds {
namespace {

constexpr std::uint16_t kSelectCommand = 0xC1;

// The text after a prefix of SQLite's message, when it starts so.
bool After(const std::string& message, std::string_view prefix, std::string& rest) {
    if (message.rfind(prefix, 0) != 0) return false;
    rest = message.substr(prefix.size());
    return true;
}

// SQL Server's number, class and wording for what SQLite refused to prepare;
// SQLite's own words never reach the client.
Failure PrepareFailure(const std::string& sqlite) {
    std::string rest;
    if (After(sqlite, "no such table: ", rest)) {
        const std::size_t dot = rest.find('.');
        if (dot != std::string::npos) rest = rest.substr(dot + 1);
        return {208, 16, "Invalid object name '" + rest + "'."};
    }
    if (After(sqlite, "no such column: ", rest))
        return {207, 16, "Invalid column name '" + rest + "'."};
    if (After(sqlite, "ambiguous column name: ", rest))
        return {209, 16, "Ambiguous column name '" + rest + "'."};
    if (After(sqlite, "no such function: ", rest))
        return {195, 15, "'" + rest + "' is not a recognized built-in function name."};
    if (After(sqlite, "wrong number of arguments to function ", rest)) {
        const std::size_t paren = rest.find('(');
        return {174, 15,
                "The " + rest.substr(0, paren) +
                    " function requires a different number of "
                    "arguments."};
    }
    // Other messages open with the same word, such as table t has no column named x, so the second
    // test is needed. From table orders already exists, the text up to the first space gives
    // orders.
    if (After(sqlite, "table ", rest) && rest.find(" already exists") != std::string::npos)
        return {2714, 16,
                "There is already an object named '" + rest.substr(0, rest.find(' ')) +
                    "' in the database."};
    if (After(sqlite, "near \"", rest)) {
        // The token stands between the quotes: near "FROM": syntax error gives FROM. Without a
        // closing quote the name is left empty.
        const std::size_t end = rest.find('"');
        return {
            102, 15,
            "Incorrect syntax near '" + rest.substr(0, end == std::string::npos ? 0 : end) + "'."};
    }
    if (sqlite.find("syntax error") != std::string::npos ||
        sqlite.find("incomplete input") != std::string::npos)
        return {102, 15, "Incorrect syntax near the end of the statement."};
    return {8180, 16, "Statement(s) could not be prepared."};
}

bool IsSyntaxFailure(const Failure& f) {
    return f.number == 102 || f.number == 156 || f.number == 105;
}

// The DONE command code of a statement by its first word.
std::uint16_t CommandOf(const Statement& s) {
    const Token& first = s.tokens.front();
    if (first.IsWord("INSERT")) return 0xC3;
    if (first.IsWord("DELETE")) return 0xC4;
    if (first.IsWord("UPDATE")) return 0xC5;
    if (first.IsWord("SELECT")) return kSelectCommand;
    return 0;
}

// Positions count from 1, as SQLite numbers its parameters. SQLITE_TRANSIENT makes SQLite copy
// text and bytes at once, so the value may change or go before the statement is stepped.
void BindValue(sqlite3_stmt* stmt, int at, const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null:
            sqlite3_bind_null(stmt, at);
            break;
        case Value::Kind::Integer:
            sqlite3_bind_int64(stmt, at, v.integer);
            break;
        case Value::Kind::Real:
            sqlite3_bind_double(stmt, at, v.real);
            break;
        case Value::Kind::Text:
            sqlite3_bind_text(stmt, at, v.bytes.data(), static_cast<int>(v.bytes.size()),
                              SQLITE_TRANSIENT);
            break;
        case Value::Kind::Blob:
            sqlite3_bind_blob(stmt, at, v.bytes.data(), static_cast<int>(v.bytes.size()),
                              SQLITE_TRANSIENT);
            break;
    }
}

// Stops a running statement when the client asks for attention or goes away.
int Progress(void* reply) {
    // A nonzero answer makes sqlite3_step fail with SQLITE_INTERRUPT, which the methods that step
    // a statement turn into Outcome::Stop without writing an error.
    return static_cast<Reply*>(reply)->StopRequested() ? 1 : 0;
}

// Answers db_name() from the string registered in Open. SQLITE_STATIC makes SQLite use the bytes
// where they are, so that string must outlive the connection and stay unchanged.
void DbName(sqlite3_context* ctx, int, sqlite3_value**) {
    const auto* name = static_cast<const std::string*>(sqlite3_user_data(ctx));
    sqlite3_result_text(ctx, name->c_str(), static_cast<int>(name->size()), SQLITE_STATIC);
}

}  // namespace

// sqlite3_open_v2 can leave a handle even when it fails, so this also closes db_ after a failed
// Open. sqlite3_close refuses while a prepared statement is left, so each Prepared has to be gone
// by then.
Database::~Database() {
    if (db_) sqlite3_close(db_);
}

// Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database.
// SQLITE_OPEN_NOMUTEX drops SQLite's own locking, so two threads must not use the connection at
// once.
bool Database::Open() {
    if (sqlite3_open_v2(config_.dbPath.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return false;
    // A lock held by another connection is waited for up to 5 seconds; after that the step fails
    // with SQLITE_BUSY, which StepFailure reports as 1222.
    sqlite3_busy_timeout(db_, 5000);
    // Pages read straight from the mapped file, a larger page cache and
    // temporary tables in memory: the server mostly reads whole tables.
    sqlite3_exec(db_,
                 "PRAGMA mmap_size = 1073741824; PRAGMA cache_size = -32768;"
                 " PRAGMA temp_store = MEMORY",
                 nullptr, nullptr, nullptr);
    RegisterSqlFunctions(db_);
    sqlite3_create_function(db_, "db_name", 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                            const_cast<std::string*>(&config_.dbName), DbName, nullptr, nullptr);
    // Checked every few thousand steps of SQLite's machine: an attention
    // stops a long statement within milliseconds.
    sqlite3_progress_handler(db_, 4000, Progress, &reply_);
    return true;
}

bool Database::Exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Turns a failed step into SQL Server's error. rc has to be the extended code, since the
// constraint cases tell its kinds apart; the low byte gives the primary code:
// SQLITE_CONSTRAINT_PRIMARYKEY is 1555, and 1555 & 0xFF is 19, SQLITE_CONSTRAINT. The message is
// read from the connection, so call this before using the connection again.
Failure Database::StepFailure(int rc) const {
    const std::string message = sqlite3_errmsg(db_);
    std::string rest;
    switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return {1222, 16, "Lock request time out period exceeded."};
        case SQLITE_CONSTRAINT: {
            // "table.column" after SQLite's words, for SQL Server's.
            if (!After(message, "UNIQUE constraint failed: ", rest))
                After(message, "NOT NULL constraint failed: ", rest);
            // orders.id splits into table orders and column id. A key over several columns lists
            // orders.a, orders.b, and the first dot still gives the table; the column is used for
            // NOT NULL alone, which names just one.
            const std::size_t dot = rest.find('.');
            const std::string table = dot == std::string::npos ? rest : rest.substr(0, dot);
            const std::string column = dot == std::string::npos ? "" : rest.substr(dot + 1);
            if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE)
                return {2627, 14,
                        std::string("Violation of ") +
                            (rc == SQLITE_CONSTRAINT_PRIMARYKEY ? "PRIMARY KEY" : "UNIQUE KEY") +
                            " constraint. Cannot insert duplicate key in object 'dbo." + table +
                            "'."};
            if (rc == SQLITE_CONSTRAINT_NOTNULL)
                return {515, 16,
                        "Cannot insert the value NULL into column '" + column + "', table '" +
                            table + "'; column does not allow nulls. The statement fails."};
            return {547, 16, "The statement conflicted with a constraint of the table."};
        }
        default:
            break;
    }
    // The server's own functions speak SQL Server's words already.
    if (message == "Divide by zero error encountered.") return {8134, 16, message};
    if (message.rfind("Arithmetic overflow", 0) == 0) return {8115, 16, message};
    if (message.rfind("Error converting data type", 0) == 0) return {8114, 16, message};
    if (message.rfind("Conversion failed", 0) == 0)
        return {message.find("date") != std::string::npos ? 241 : 245, 16, message};
    return {3621, 16, "The statement has been terminated."};
}

// Takes a T-SQL statement to a bound SQLite statement: token rewrites on a copy, typing of the
// select list, translation, compilation, then the variables. Later steps read the tokens that
// earlier ones left, so the order matters. On false, failure says why and nothing has been sent to
// the client.
bool Database::Prepare(const Statement& s, const SessionOptions& options, const Variables* vars,
                       Prepared& out, Failure& failure) {
    Statement typed = s;
    if (options.quotedIdentifier) ReadQuotedTextsAsNames(typed.tokens);
    if (RewriteCatalogReferences(typed.tokens)) {
        std::string problem;
        if (!RefreshCatalog(db_, config_.dbName, problem)) {
            failure = {8180, 16, "The catalog could not be read."};
            return false;
        }
        if (typed.tokens.front().IsWord("SELECT")) typed.kind = Statement::Kind::Select;
    }
    // Tested on the rewritten tokens, so a call that the catalog rewrite has turned into something
    // else no longer begins with EXEC and passes.
    if (typed.tokens.front().IsWord("EXEC") || typed.tokens.front().IsWord("EXECUTE")) {
        const std::string name = typed.tokens.size() > 1 ? typed.tokens[1].text : "";
        failure = {2812, 16, "Could not find stored procedure '" + name + "'."};
        return false;
    }
    // Views and tables keep their text in the schema, where the collation's
    // name would not be known to other readers of the database.
    if (typed.tokens.front().IsWord("SELECT")) CollateSortedItems(typed.tokens);
    if (!typed.tokens.front().IsWord("CREATE") && !typed.tokens.front().IsWord("ALTER"))
        CollateTextLiterals(typed.tokens);
    out.itemTypes = TypeSelectList(
        typed.tokens, [this](const std::string& t) { return DeclaredColumns(db_, t); });
    out.tr = TranslateStatement(
        typed, [this](const std::string& t) { return ColumnNames(db_, t); }, spid_,
        DialectSettings{config_.compatibility});
    if (!out.tr.error.empty()) {
        failure = {out.tr.errorNumber, 15, out.tr.error};
        return false;
    }
    if (config_.verbose) std::fprintf(stderr, "sqlite: %s\n", out.tr.sql.c_str());
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, out.tr.sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        failure = PrepareFailure(sqlite3_errmsg(db_));
        return false;
    }
    out.stmt.reset(raw);
    for (int i = 1; i <= sqlite3_bind_parameter_count(raw); ++i) {
        const char* name = sqlite3_bind_parameter_name(raw, i);
        // SQLite's parameter name includes its leading sign, as in @id, so the keys of vars must
        // carry it too. Without vars, found is an empty iterator that must not be compared, which
        // is why the test below looks at name and vars first.
        const auto found = name && vars ? vars->find(name) : Variables::const_iterator();
        if (!name || !vars || found == vars->end()) {
            failure = {
                137, 15,
                std::string("Must declare the scalar variable \"") + (name ? name : "?") + "\"."};
            return false;
        }
        BindValue(raw, i, found->second.value);
    }
    return true;
}

bool Database::SyntaxError(const Statement& s, const SessionOptions& options, Failure& failure) {
    // Compiles without running the statement. As no variables are passed, a statement that uses
    // one fails with 137, but only after SQLite has accepted its text, so it is not taken for a
    // syntax error.
    Prepared p;
    if (Prepare(s, options, nullptr, p, failure)) return false;
    return IsSyntaxFailure(failure);
}

// Runs a statement for its values and sends no rows: row ends as the last row, rows as their
// number. Three rows give 3 and the third row's values; with none, row keeps what it held. A
// failure is sent and sets failed; an interrupt answers Stop with failed still false.
Outcome Database::Evaluate(const Statement& s, const SessionOptions& options, const Variables& vars,
                           std::vector<Value>& row, std::uint32_t& rows, bool& failed) {
    Prepared p;
    Failure f;
    failed = false;
    rows = 0;
    if (!Prepare(s, options, &vars, p, f)) {
        failed = true;
        reply_.Error(f.number, f.text, false, f.severity);
        return reply_.Proceed();
    }
    sqlite3_stmt* stmt = p.stmt.get();
    int rc = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        ++rows;
        row.resize(static_cast<std::size_t>(sqlite3_column_count(stmt)));
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = ColumnValue(stmt, static_cast<int>(i)).Owned();
    }
    if (rc == SQLITE_INTERRUPT) return Outcome::Stop;
    if (rc != SQLITE_DONE) {
        failed = true;
        f = StepFailure(sqlite3_extended_errcode(db_));
        reply_.Error(f.number, f.text, false, f.severity);
    }
    return reply_.Proceed();
}

// Prepares the select only to learn its columns, creates the table from them, then compiles the
// same translated text again behind an INSERT and runs that. The first statement is never stepped.
Outcome Database::SelectInto(const Token& target, const Statement& s, const SessionOptions& options,
                             const Variables& vars) {
    Prepared p;
    Failure f;
    if (!Prepare(s, options, &vars, p, f)) {
        reply_.Error(f.number, f.text, false, f.severity);
        return reply_.Proceed();
    }
    sqlite3_stmt* select = p.stmt.get();
    // A name such as #work makes a temporary table, which belongs to this connection and goes with
    // it; the # stays part of the name.
    const bool temporary = !target.text.empty() && target.text[0] == '#';
    // The new table's columns: the select's names and their declared types,
    // names quoted as identifiers.
    auto quoteName = [](const std::string& name) {
        std::string q = "\"";
        for (char c : name) {
            q.push_back(c);
            if (c == '"') q.push_back('"');
        }
        return q + "\"";
    };
    std::string create = std::string("CREATE ") + (temporary ? "TEMP " : "") + "TABLE " +
                         quoteName(target.text) + " (";
    for (int i = 0; i < sqlite3_column_count(select); ++i) {
        const char* name = sqlite3_column_name(select, i);
        const char* decl = sqlite3_column_decltype(select, i);
        // SQLite gives a declared type only for a plain column, not for an expression. A
        // declaration that ParseDeclaration does not know is dropped, and the column is then typed
        // like an expression.
        std::string declared = decl && ParseDeclaration(decl) ? decl : "";
        // An expression takes the type worked out for its select-list item.
        const auto item = static_cast<std::size_t>(i);
        if (declared.empty())
            declared = item < p.itemTypes.size() && p.itemTypes[item]
                           ? DeclarationText(*p.itemTypes[item])
                           : "varchar(255)";
        create +=
            std::string(i ? ", " : "") + quoteName(name && *name ? name : "") + " " + declared;
    }
    create += ")";
    if (!Exec(create.c_str())) {
        f = PrepareFailure(sqlite3_errmsg(db_));
        reply_.Error(f.number, f.text, false, f.severity);
        return reply_.Proceed();
    }
    sqlite3_stmt* raw = nullptr;
    const std::string insert = "INSERT INTO " + quoteName(target.text) + " " + p.tr.sql;
    if (sqlite3_prepare_v2(db_, insert.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        f = PrepareFailure(sqlite3_errmsg(db_));
        reply_.Error(f.number, f.text, false, f.severity);
        return reply_.Proceed();
    }
    StatementPtr stmt(raw);
    for (int i = 1; i <= sqlite3_bind_parameter_count(raw); ++i) {
        const char* name = sqlite3_bind_parameter_name(raw, i);
        // Bindings do not carry over from the first statement, so they are made again. Prepare has
        // already refused undeclared variables in the same text, so no error is raised here.
        const auto found = name ? vars.find(name) : vars.end();
        if (found != vars.end()) BindValue(raw, i, found->second.value);
    }
    int rc = sqlite3_step(raw);
    if (rc == SQLITE_INTERRUPT) return Outcome::Stop;
    if (rc != SQLITE_DONE) {
        f = StepFailure(sqlite3_extended_errcode(db_));
        reply_.Error(f.number, f.text, false, f.severity);
    } else {
        reply_.Done(kDoneCount, kSelectCommand, static_cast<std::uint32_t>(sqlite3_changes(db_)));
    }
    return reply_.Proceed();
}

// Only the outermost BEGIN reaches SQLite, which allows none inside a transaction; inner ones just
// raise the count. For BEGIN, BEGIN, COMMIT, COMMIT the count goes 1, 2, 1, 0, and SQLite sees the
// first and the last.
Outcome Database::BeginTransaction() {
    if (tranCount_ == 0 && !Exec("BEGIN")) {
        const Failure f = StepFailure(sqlite3_extended_errcode(db_));
        reply_.Error(f.number, f.text, false, f.severity);
        return reply_.Proceed();
    }
    ++tranCount_;
    reply_.Done(kDoneFinal, 0, 0);
    return reply_.Proceed();
}

Outcome Database::CommitTransaction() {
    if (tranCount_ == 0) {
        reply_.Error(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.",
                     false);
        return reply_.Proceed();
    }
    if (tranCount_ == 1 && !Exec("COMMIT")) {
        // The failure is read before the ROLLBACK can replace it. That ROLLBACK is needed because
        // a COMMIT refused for a lock leaves SQLite's transaction open, while the count goes to 0.
        const Failure f = StepFailure(sqlite3_extended_errcode(db_));
        Exec("ROLLBACK");
        tranCount_ = 0;
        reply_.Error(f.number, f.text, false, f.severity);
        return reply_.Proceed();
    }
    --tranCount_;
    reply_.Done(kDoneFinal, 0, 0);
    return reply_.Proceed();
}

Outcome Database::RollbackTransaction() {
    if (tranCount_ == 0) {
        reply_.Error(3903,
                     "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.",
                     false);
        return reply_.Proceed();
    }
    // One ROLLBACK ends all levels: a count of 3 goes straight to 0. Its result is ignored, since
    // SQLite may have ended the transaction on its own already.
    Exec("ROLLBACK");
    tranCount_ = 0;
    reply_.Done(kDoneFinal, 0, 0);
    return reply_.Proceed();
}

// Brings the count and SQLite's own state back into step. A transaction still open in both stays
// open for the next batch.
void Database::EndBatch() {
    if (!db_) return;
    // SQLite may have rolled a failed transaction back on its own.
    if (sqlite3_get_autocommit(db_)) tranCount_ = 0;
    if (tranCount_ == 0 && !sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
}

// The column count is known once the statement is compiled, before any step, and it decides the
// path: none leads to Execute and a DONE, otherwise SendRows writes a result set.
Outcome Database::Answer(const Statement& s, bool last, const SessionOptions& options,
                         const Variables* vars) {
    Prepared p;
    Failure f;
    if (!Prepare(s, options, vars, p, f)) {
        reply_.Error(f.number, f.text, last, f.severity);
        return reply_.Proceed();
    }
    sqlite3_stmt* raw = p.stmt.get();
    if (sqlite3_column_count(raw) == 0) return Execute(raw, s, last, options);
    return SendRows(raw, p.itemTypes, p.tr, last, options);
}

Outcome Database::Execute(sqlite3_stmt* stmt, const Statement& s, bool last,
                          const SessionOptions& options) {
    int rc = options.formatOnly ? SQLITE_DONE : sqlite3_step(stmt);
    while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
    if (rc == SQLITE_INTERRUPT) return Outcome::Stop;
    if (rc != SQLITE_DONE) {
        const Failure f = StepFailure(sqlite3_extended_errcode(db_));
        reply_.Error(f.number, f.text, last, f.severity);
    } else {
        // sqlite3_changes keeps the number of the last INSERT, UPDATE or DELETE, so a CREATE or
        // DROP would report the rows of an earlier statement if it were counted.
        bool counted = sqlite3_stmt_readonly(stmt) == 0 && !s.tokens.front().IsWord("CREATE") &&
                       !s.tokens.front().IsWord("DROP");
        reply_.Done(static_cast<std::uint16_t>(Reply::More(last) | (counted ? kDoneCount : 0)),
                    CommandOf(s), counted ? static_cast<std::uint32_t>(sqlite3_changes(db_)) : 0);
    }
    return reply_.Proceed();
}

Outcome Database::SendRows(sqlite3_stmt* stmt,
                           const std::vector<std::optional<ColumnType>>& itemTypes,
                           const Translation& tr, bool last, const SessionOptions& options) {
    // With formatOnly the columns are described but no row is fetched, so the client gets an empty
    // result.
    int rc = options.formatOnly ? SQLITE_DONE : sqlite3_step(stmt);
    // A first row, when there is one, shows the types of untyped expressions.
    std::vector<ColumnInfo> columns = ColumnsForVersion(
        DescribeColumns(db_, stmt, rc == SQLITE_ROW, itemTypes, tr.innerTables), reply_.Version());
    ComputeRunner compute;
    std::string problem;
    // Bound before any metadata is written, so a COMPUTE that cannot be resolved sends the error
    // alone.
    if (!tr.computes.empty() && !compute.Prepare(tr.computes, tr.selectItems, columns, problem)) {
        reply_.Error(411, problem, last);
        return reply_.Proceed();
    }
    std::string& out = reply_.Buffer();
    PutColumnMetadata(out, reply_.Version(), columns);
    compute.WriteMetadata(out, reply_.Version());
    const std::int64_t textSize = options.textSize;
    std::uint32_t rows = 0;
    const RowWriter rowWriter(columns);
    std::vector<ValueRef> values(columns.size());
    std::vector<Value> owned(compute.Active() ? columns.size() : 0);  // the row kept by compute
    while (rc == SQLITE_ROW) {
        // Marks where this row's output begins. On a failed conversion both the row and the
        // ALTROWs written ahead of it are cut back to here, so no half token is left in the reply.
        const std::size_t rowStart = out.size();
        for (std::size_t i = 0; i < columns.size(); ++i)
            values[i] = ColumnValue(stmt, static_cast<int>(i));
        // The ALTROWs of the groups this row ends must stand ahead of it, so compute runs before
        // the row is written. It keeps the row past the next step, which invalidates SQLite's
        // column memory, hence the owned copies.
        if (compute.Active()) {
            for (std::size_t i = 0; i < columns.size(); ++i) owned[i] = values[i].Owned();
            if (!compute.OnRow(owned, out, textSize, problem)) {
                out.resize(rowStart);
                break;
            }
        }
        if (!rowWriter.Write(out, values.data(), textSize, problem)) {
            out.resize(rowStart);
            break;
        }
        ++rows;
        if (!reply_.Flush()) return Outcome::Stop;
        rc = sqlite3_step(stmt);
    }
    if (rc == SQLITE_INTERRUPT) return Outcome::Stop;
    // A failed conversion leaves the loop with rc still SQLITE_ROW and problem set, and goes to
    // EndResult below. This branch is for SQLite's own errors in the middle of a result; the rows
    // before it are kept.
    if (problem.empty() && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const Failure f = StepFailure(sqlite3_extended_errcode(db_));
        reply_.Error(f.number, f.text, last, f.severity);
        return reply_.Proceed();
    }
    if (problem.empty() && compute.Active()) {
        // Collected apart and appended only when every clause succeeds: if the second one fails,
        // the first one's ALTROW is dropped too and nothing half written reaches the reply.
        std::string finalRows;
        if (compute.Finish(finalRows, textSize, problem)) out += finalRows;
    }
    reply_.EndResult(rows, problem, last);
    return reply_.Proceed();
}

}  // namespace tds
