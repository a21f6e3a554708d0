// The conversation with one client; see session.h.
#include "session.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bytes.h"
#include "catalog.h"
#include "charset.h"
#include "collation.h"
#include "compute.h"
#include "exprtype.h"
#include "login.h"
#include "rowwriter.h"
#include "script.h"
#include "sqlfuncs.h"
#include "tokens.h"

namespace tds {
namespace {

constexpr uint16_t kSelectCommand = 0xC1;

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool plainName(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

// The cell borrows SQLite's bytes, valid until the statement steps on. One
// column call per cell: the connection belongs to this thread alone, so
// reading the column's value object directly is safe and saves the API's
// per-call locking and error bookkeeping.
ValueRef columnValue(sqlite3_stmt* stmt, int i) {
    return valueOf(sqlite3_column_value(stmt, i));
}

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

std::string_view Session::batchText(std::string_view payload) const {
    // From TDS 7.2 on the text follows ALL_HEADERS, which opens with its length.
    if (!isTds72Plus(version_)) return payload;
    ByteReader r(payload);
    const uint32_t headers = r.u32();
    return r.ok() && headers <= payload.size() ? payload.substr(headers) : std::string_view();
}

Session::Session(int fd, const ServerConfig& config, uint16_t spid)
    : channel_(fd), config_(config), spid_(spid) {
    channel_.setSpid(spid);
}

Session::~Session() {
    if (db_) sqlite3_close(db_);
}

void Session::run() {
    if (!login()) return;
    uint8_t type = 0;
    std::string payload;
    while (!channel_.closed() && channel_.readMessage(type, payload)) {
        if (type == kAttention) {
            done(kDoneAttention, 0, 0);
            channel_.finish(out_);
        } else if (type == kSqlBatch) {
            batch(ucs2ToUtf8(batchText(payload)));
        } else {
            putMessage(out_, version_, true, 16, 1, 16,
                       "Only SQL batches are supported by this server.");
            done(kDoneError, 0, 0);
            channel_.finish(out_);
        }
    }
}

bool Session::login() {
    uint8_t type = 0;
    std::string payload;
    if (!channel_.readMessage(type, payload)) return false;
    if (type == kPrelogin) {
        out_ = preloginReply();
        if (!channel_.finish(out_) || !channel_.readMessage(type, payload)) return false;
    }
    auto req = type == kLogin7 ? parseLogin7(payload) : std::nullopt;
    if (!req) return false;
    version_ = negotiatedVersion(req->tdsVersion);
    bool knownDb = req->database.empty() || lower(req->database) == lower(config_.dbName) ||
                   lower(req->database) == "master";
    if (req->user != config_.user || req->password != config_.password) {
        putMessage(out_, version_, true, 18456, 1, 14,
                   "Login failed for user '" + req->user + "'.");
        done(kDoneError, 0, 0);
        channel_.finish(out_);
        return false;
    }
    if (!knownDb) {
        putMessage(out_, version_, true, 4060, 1, 11,
                   "Cannot open database \"" + req->database +
                       "\" requested by the login. The login failed.");
        done(kDoneError, 0, 0);
        channel_.finish(out_);
        return false;
    }
    if (!config_.dbPath.empty()) {
        if (sqlite3_open_v2(config_.dbPath.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            putMessage(out_, version_, true, 4060, 1, 11, "Cannot open the server's database.");
            done(kDoneError, 0, 0);
            channel_.finish(out_);
            return false;
        }
        sqlite3_busy_timeout(db_, 5000);
        // Pages read straight from the mapped file, a larger page cache and
        // temporary tables in memory: the server mostly reads whole tables.
        sqlite3_exec(db_,
                     "PRAGMA mmap_size = 1073741824; PRAGMA cache_size = -32768;"
                     " PRAGMA temp_store = MEMORY",
                     nullptr, nullptr, nullptr);
        registerSqlFunctions(db_);
    }
    int packetSize = req->packetSize >= 512 && req->packetSize <= 32767
                         ? static_cast<int>(req->packetSize)
                         : 4096;
    putEnvChange(out_, 1, config_.dbName, "master");
    putMessage(out_, version_, false, 5701, 2, 0,
               "Changed database context to '" + config_.dbName + "'.");
    putEnvChange(out_, 2, "us_english", "");
    putMessage(out_, version_, false, 5703, 1, 0, "Changed language setting to us_english.");
    putCollationChange(out_);
    putEnvChange(out_, 4, std::to_string(packetSize), std::to_string(channel_.packetSize()));
    putLoginAck(out_, version_);
    done(kDoneCount, 0, spid_);
    bool ok = channel_.finish(out_);
    channel_.setPacketSize(packetSize);
    return ok;
}

bool Session::flush() {
    return channel_.sendFullPackets(out_);
}

void Session::error(int32_t number, const std::string& text, bool last, uint8_t severity) {
    putMessage(out_, version_, true, number, 1, severity, text);
    done(static_cast<uint16_t>(kDoneError | more(last)), 0, 0);
}

void Session::batch(const std::string& sql) {
    if (config_.verbose) std::fprintf(stderr, "batch: %s\n", sql.c_str());
    std::vector<Token> tokens;
    std::string lexError;
    Outcome outcome = Outcome::Next;
    if (!tokenize(sql, tokens, lexError)) {
        error(105, lexError, true);
    } else {
        std::vector<Statement> statements = splitBatch(tokens);
        bool native = true;
        for (const auto& s : statements)
            native = native && (s.kind == Statement::Kind::Set || s.kind == Statement::Kind::Use);
        const ScriptEntry* entry = nullptr;
        if (!native && config_.script) entry = config_.script->match(sql);
        if (entry) {
            outcome = scripted(*entry);
        } else if (statements.empty()) {
            done(kDoneFinal, 0, 0);
        } else if (!native && !db_) {
            error(50000, "No script entry answers this batch.", true);
        } else {
            for (size_t i = 0; i < statements.size() && outcome == Outcome::Next; ++i)
                outcome = statement(statements[i], i + 1 == statements.size());
        }
    }
    if (channel_.closed()) return;
    if (channel_.attentionSeen()) {
        done(kDoneAttention, 0, 0);
        channel_.clearAttention();
    }
    channel_.finish(out_);
}

Session::Outcome Session::statement(const Statement& s, bool last) {
    switch (s.kind) {
        case Statement::Kind::Set:
            return setOption(s, last);
        case Statement::Kind::Use:
            return useDatabase(s, last);
        default:
            return query(s, last);
    }
}

Session::Outcome Session::setOption(const Statement& s, bool last) {
    const auto& t = s.tokens;
    if (t.size() >= 3 && t[1].isWord("TEXTSIZE") && t[2].kind == Token::Kind::Number) {
        long long n = std::atoll(t[2].text.c_str());
        textSize_ = n <= 0 ? 4096 : n;
    } else if (t.size() >= 3 && t[1].isWord("FMTONLY")) {
        formatOnly_ = t[2].isWord("ON");
    } else if (t.size() >= 3 && t[1].isWord("QUOTED_IDENTIFIER")) {
        quotedIdentifier_ = t[2].isWord("ON");
    }
    done(more(last), 0, 0);
    return flush() ? Outcome::Next : Outcome::Stop;
}

Session::Outcome Session::useDatabase(const Statement& s, bool last) {
    std::string name = s.tokens.size() >= 2 ? s.tokens[1].text : "";
    if (lower(name) != lower(config_.dbName) && lower(name) != "master") {
        error(
            911,
            "Database '" + name + "' does not exist. Make sure that the name is entered correctly.",
            last);
        return flush() ? Outcome::Next : Outcome::Stop;
    }
    putEnvChange(out_, 1, config_.dbName, config_.dbName);
    putMessage(out_, version_, false, 5701, 1, 0,
               "Changed database context to '" + config_.dbName + "'.");
    done(more(last), 0, 0);
    return flush() ? Outcome::Next : Outcome::Stop;
}

std::vector<DeclaredColumn> Session::declaredColumns(const std::string& table) {
    std::vector<DeclaredColumn> out;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT name, type, \"notnull\" FROM pragma_table_info(?1)", -1,
                           &raw, nullptr) != SQLITE_OK)
        return out;
    StatementPtr stmt(raw);
    sqlite3_bind_text(raw, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(raw) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        const auto* decl = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
        if (!name) continue;
        auto type = decl ? parseDeclaration(decl) : std::nullopt;
        DeclaredColumn c{lower(name), type.value_or(ColumnType{})};
        c.type.nullable = sqlite3_column_int(raw, 2) == 0;
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<std::string> Session::columnsOf(const std::string& table) {
    std::vector<std::string> out;
    for (auto& c : declaredColumns(table)) out.push_back(std::move(c.name));
    return out;
}

std::vector<ColumnInfo> Session::describe(sqlite3_stmt* stmt, bool haveRow, const Translation& tr) {
    std::vector<ColumnInfo> columns;
    int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
        ColumnInfo c;
        const char* name = sqlite3_column_name(stmt, i);
        const char* origin = sqlite3_column_origin_name(stmt, i);
        const char* table = sqlite3_column_table_name(stmt, i);
        const char* decl = sqlite3_column_decltype(stmt, i);
        c.name = name ? name : "";
        // SQL Server sends no name for an expression without an alias.
        if (!origin && !plainName(c.name)) c.name.clear();
        if (table) c.table = table;
        auto type = decl ? parseDeclaration(decl) : std::nullopt;
        if (type) {
            c.type = *type;
            int notNull = 0;
            if (origin && table &&
                sqlite3_table_column_metadata(db_, sqlite3_column_database_name(stmt, i), table,
                                              origin, nullptr, nullptr, &notNull, nullptr,
                                              nullptr) == SQLITE_OK) {
                c.type.nullable = !notNull || tr.innerTables.count(lower(table)) > 0;
            }
        } else if (static_cast<size_t>(i) < itemTypes_.size() &&
                   itemTypes_[static_cast<size_t>(i)]) {
            c.type = *itemTypes_[static_cast<size_t>(i)];
        } else if (haveRow && sqlite3_column_type(stmt, i) != SQLITE_NULL) {
            c.type = typeOfValue(columnValue(stmt, i));
        } else {
            c.type = ColumnType{};
        }
        columns.push_back(std::move(c));
    }
    return columns;
}

Session::Outcome Session::query(const Statement& s, bool last) {
    Statement typed = s;
    if (rewriteCatalogReferences(typed.tokens)) {
        std::string problem;
        if (!refreshCatalog(db_, config_.dbName, problem)) {
            error(8180, "The catalog could not be read: " + problem + ".", last);
            return flush() ? Outcome::Next : Outcome::Stop;
        }
        if (typed.tokens.front().isWord("SELECT")) typed.kind = Statement::Kind::Select;
    }
    // Views and tables keep their text in the schema, where the collation's
    // name would not be known to other readers of the database.
    if (typed.tokens.front().isWord("SELECT")) collateSortedItems(typed.tokens);
    if (!typed.tokens.front().isWord("CREATE") && !typed.tokens.front().isWord("ALTER"))
        collateTextLiterals(typed.tokens);
    itemTypes_ =
        typeSelectList(typed.tokens, [this](const std::string& t) { return declaredColumns(t); });
    Translation tr = translateStatement(
        typed, [this](const std::string& t) { return columnsOf(t); }, spid_,
        DialectSettings{config_.compatibility, quotedIdentifier_});
    if (!tr.error.empty()) {
        error(tr.errorNumber, tr.error, last, 15);
        return flush() ? Outcome::Next : Outcome::Stop;
    }
    if (config_.verbose) std::fprintf(stderr, "sqlite: %s\n", tr.sql.c_str());
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, tr.sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        int32_t number = 0;
        std::string text;
        mapError(sqlite3_errmsg(db_), number, text);
        error(number, text, last);
        return flush() ? Outcome::Next : Outcome::Stop;
    }
    StatementPtr stmt(raw);
    if (sqlite3_column_count(raw) == 0) {
        int rc = formatOnly_ ? SQLITE_DONE : sqlite3_step(raw);
        while (rc == SQLITE_ROW) rc = sqlite3_step(raw);
        if (rc != SQLITE_DONE) {
            error(547, std::string("The statement was terminated: ") + sqlite3_errmsg(db_) + ".",
                  last);
        } else {
            bool counted = sqlite3_stmt_readonly(raw) == 0 && !s.tokens.front().isWord("CREATE") &&
                           !s.tokens.front().isWord("DROP");
            done(static_cast<uint16_t>(more(last) | (counted ? kDoneCount : 0)), 0,
                 counted ? static_cast<uint32_t>(sqlite3_changes(db_)) : 0);
        }
        return flush() ? Outcome::Next : Outcome::Stop;
    }
    return sendRows(raw, describe(raw, false, tr), tr, last);
}

Session::Outcome Session::sendRows(sqlite3_stmt* stmt, const std::vector<ColumnInfo>& declared,
                                   const Translation& tr, bool last) {
    int rc = formatOnly_ ? SQLITE_DONE : sqlite3_step(stmt);
    std::vector<ColumnInfo> columns = rc == SQLITE_ROW ? describe(stmt, true, tr) : declared;
    ComputeRunner compute;
    std::string problem;
    if (!tr.computes.empty() && !compute.prepare(tr.computes, tr.selectItems, columns, problem)) {
        error(411, problem, last);
        return flush() ? Outcome::Next : Outcome::Stop;
    }
    putColumnMetadata(out_, version_, columns);
    compute.writeMetadata(out_, version_);
    uint32_t rows = 0;
    const RowWriter rowWriter(columns);
    std::vector<ValueRef> values(columns.size());
    std::vector<Value> owned(compute.active() ? columns.size() : 0);  // the row kept by compute
    while (rc == SQLITE_ROW) {
        const size_t rowStart = out_.size();
        for (size_t i = 0; i < columns.size(); ++i)
            values[i] = columnValue(stmt, static_cast<int>(i));
        if (compute.active()) {
            for (size_t i = 0; i < columns.size(); ++i) owned[i] = values[i].owned();
            if (!compute.onRow(owned, out_, textSize_, problem)) {
                out_.resize(rowStart);
                break;
            }
        }
        if (!rowWriter.write(out_, values.data(), textSize_, problem)) {
            out_.resize(rowStart);
            break;
        }
        ++rows;
        if (!flush()) return Outcome::Stop;
        rc = sqlite3_step(stmt);
    }
    if (problem.empty() && rc != SQLITE_ROW && rc != SQLITE_DONE) problem = sqlite3_errmsg(db_);
    if (problem.empty() && compute.active()) {
        std::string finalRows;
        if (compute.finish(finalRows, textSize_, problem)) out_ += finalRows;
    }
    if (!problem.empty()) {
        putMessage(out_, version_, true, 8115, 1, 16, problem);
        done(static_cast<uint16_t>(kDoneError | kDoneCount | more(last)), kSelectCommand, rows);
    } else {
        done(static_cast<uint16_t>(kDoneCount | more(last)), kSelectCommand, rows);
    }
    return flush() ? Outcome::Next : Outcome::Stop;
}

Session::Outcome Session::scripted(const ScriptEntry& entry) {
    size_t lastDone = 0;
    for (size_t i = 0; i < entry.answers.size(); ++i) {
        auto k = entry.answers[i].kind;
        if (k == ScriptAnswer::Kind::Result || k == ScriptAnswer::Kind::Error ||
            k == ScriptAnswer::Kind::Done)
            lastDone = i;
    }
    bool answered = false;
    for (size_t i = 0; i < entry.answers.size(); ++i) {
        const ScriptAnswer& a = entry.answers[i];
        bool last = i >= lastDone;
        std::string problem;
        switch (a.kind) {
            case ScriptAnswer::Kind::Delay:
                if (!channel_.sendPending(out_) ||
                    !channel_.waitWatching(static_cast<int>(a.count)))
                    return Outcome::Stop;
                continue;
            case ScriptAnswer::Kind::Drop:
                channel_.sendPending(out_);
                channel_.drop();
                return Outcome::Stop;
            case ScriptAnswer::Kind::Error:
                error(a.number, a.message, last, static_cast<uint8_t>(a.severity));
                break;
            case ScriptAnswer::Kind::Done:
                done(static_cast<uint16_t>(kDoneCount | more(last)), 0,
                     static_cast<uint32_t>(a.count));
                break;
            case ScriptAnswer::Kind::Result: {
                putColumnMetadata(out_, version_, a.columns);
                uint32_t rows = 0;
                std::string row;
                // A drop that follows this result cuts it after its rows, before DONE.
                bool dropNext = i + 1 < entry.answers.size() &&
                                entry.answers[i + 1].kind == ScriptAnswer::Kind::Drop;
                const RowWriter rowWriter(a.columns);
                std::vector<ValueRef> refs(a.columns.size());
                for (const auto& [values, times] : a.rows) {
                    row.clear();
                    for (size_t c = 0; c < a.columns.size(); ++c) refs[c] = values[c];
                    if (!rowWriter.write(row, refs.data(), textSize_, problem)) break;
                    for (int64_t n = 0; n < times; ++n) {
                        out_ += row;
                        ++rows;
                        if (!flush()) return Outcome::Stop;
                    }
                }
                if (dropNext) continue;
                if (!problem.empty()) {
                    putMessage(out_, version_, true, 8115, 1, 16, problem);
                    done(static_cast<uint16_t>(kDoneError | kDoneCount | more(last)),
                         kSelectCommand, rows);
                } else {
                    done(static_cast<uint16_t>(kDoneCount | more(last)), kSelectCommand, rows);
                }
                break;
            }
        }
        answered = true;
        if (!flush()) return Outcome::Stop;
    }
    if (!answered) done(kDoneFinal, 0, 0);
    return Outcome::Next;
}

}  // namespace tds
