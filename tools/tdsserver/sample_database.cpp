// Sample and benchmark database generation; see sample_database.h.
#include "tools/tdsserver/sample_database.h"

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "tools/tdsserver/bytes.h"
#include "tools/tdsserver/column_type.h"
#include "tools/tdsserver/date_time.h"

namespace tds {
namespace {

// Builds SQLite files from nothing: one by running a SQL script and then rewriting some of its
// cells, the other by inserting computed rows. BuildSample runs the script, FillBitmaps and
// NormaliseDates inside one transaction, while GenerateBench fills a single table through one
// reused statement. The helpers report failure by a false result or an empty handle plus a text in
// error, which the callers pass straight up. Db and Stmt own the raw SQLite handles; a Stmt has to
// be gone before its Db closes, which declaring the Db first ensures.
struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

// sqlite3_open usually hands back a handle even when it fails, so raw goes into db before rc is
// looked at and is closed either way. The old file is removed first, since its tables would
// collide with the CREATE TABLE statements that follow.
bool OpenFresh(const std::string& path, Db& db, std::string& error) {
    std::remove(path.c_str());
    sqlite3* raw = nullptr;
    int rc = sqlite3_open(path.c_str(), &raw);
    db.reset(raw);
    if (rc != SQLITE_OK) error = "cannot create " + path;
    return rc == SQLITE_OK;
}

bool Exec(sqlite3* db, const std::string& sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    // SQLite allocates message, so it is copied into error before sqlite3_free releases it.
    error = message ? message : "SQL failed";
    sqlite3_free(message);
    return false;
}

// On failure raw stays null, so callers test the Stmt itself and find the reason in error.
Stmt Prepare(sqlite3* db, const std::string& sql, std::string& error) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        error = sqlite3_errmsg(db);
    return Stmt(raw);
}

// A 24-bit bottom-up BMP of size x size pixels with a pattern picked by seed.
std::string Bitmap(int size, int seed) {
    // BMP rows are padded to a multiple of 4 bytes: size 5 needs 15 bytes and takes 16, while size
    // 16 needs 48 and takes no padding.
    const int rowBytes = (size * 3 + 3) / 4 * 4;
    const std::uint32_t imageBytes = static_cast<std::uint32_t>(rowBytes * size);
    std::string out;
    ByteWriter w(out);
    w.Bytes("BM");
    // The two headers take 14 + 40 = 54 bytes, so size 16 gives a file of 54 + 768 = 822 bytes.
    // The same 54 is written again below as the offset of the pixels.
    w.U32(54 + imageBytes);
    w.U32(0);
    w.U32(54);
    w.U32(40);
    w.U32(static_cast<std::uint32_t>(size));
    w.U32(static_cast<std::uint32_t>(size));
    w.U16(1);
    w.U16(24);
    w.U32(0);
    w.U32(imageBytes);
    w.U32(2835);
    w.U32(2835);
    w.U32(0);
    w.U32(0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Diagonal bands four pixels wide: sums of 0 to 3 are striped, 4 to 7 show the
            // background gradient, and so on. The seed shifts the bands and picks their colour;
            // the three bytes are blue, green and red, in BMP order.
            bool stripe = ((x + y + seed) / 4) % 2 == 0;
            w.U8(static_cast<std::uint8_t>(stripe ? (seed * 37) % 256 : 255));
            w.U8(static_cast<std::uint8_t>(stripe ? (seed * 91) % 256 : x * 255 / size));
            w.U8(static_cast<std::uint8_t>(stripe ? (seed * 53) % 256 : y * 255 / size));
        }
        for (int pad = size * 3; pad < rowBytes; ++pad) w.U8(0);
    }
    return out;
}

// SQL function that gives its argument back as rewritten by CanonicalText. NULL and text that
// ParseDateTime rejects come back unchanged, so the UPDATE in NormaliseDates does not lose them.
void CanonicalDate(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    auto dt = text ? ParseDateTime(text) : std::nullopt;
    if (!dt) return sqlite3_result_value(ctx, argv[0]);
    std::string canonical = CanonicalText(*dt);
    // SQLITE_TRANSIENT makes SQLite copy the text, since canonical is destroyed on return.
    sqlite3_result_text(ctx, canonical.c_str(), -1, SQLITE_TRANSIENT);
}

bool NormaliseDates(sqlite3* db, std::string& error) {
    sqlite3_create_function(db, "canonical_date", 1, SQLITE_UTF8, nullptr, CanonicalDate, nullptr,
                            nullptr);
    // The columns are gathered first, and the cursor over the schema is finalised at the end of
    // the block, so that read is no longer open while the tables are updated. The names are copied
    // because sqlite3_column_text pointers do not outlive the next step.
    std::vector<std::pair<std::string, std::string>> targets;
    {
        Stmt cols = Prepare(
            db,
            "SELECT m.name, p.name, p.type FROM sqlite_master m, pragma_table_info(m.name) p "
            "WHERE m.type = 'table'",
            error);
        if (!cols) return false;
        while (sqlite3_step(cols.get()) == SQLITE_ROW) {
            auto type =
                ParseDeclaration(reinterpret_cast<const char*>(sqlite3_column_text(cols.get(), 2)));
            if (type && (type->type == SqlType::DateTime || type->type == SqlType::SmallDateTime))
                targets.emplace_back(
                    reinterpret_cast<const char*>(sqlite3_column_text(cols.get(), 0)),
                    reinterpret_cast<const char*>(sqlite3_column_text(cols.get(), 1)));
        }
    }
    for (const auto& [table, column] : targets) {
        if (!Exec(db,
                  "UPDATE \"" + table + "\" SET \"" + column + "\" = canonical_date(\"" + column +
                      "\")",
                  error))
            return false;
    }
    return true;
}

bool FillBitmaps(sqlite3* db, std::string& error) {
    std::vector<std::pair<std::string, std::string>> targets;
    {
        Stmt cols =
            Prepare(db,
                    "SELECT m.name, p.name FROM sqlite_master m, pragma_table_info(m.name) p "
                    "WHERE m.type = 'table' AND lower(p.type) = 'image'",
                    error);
        if (!cols) return false;
        while (sqlite3_step(cols.get()) == SQLITE_ROW)
            targets.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(cols.get(), 0)),
                                 reinterpret_cast<const char*>(sqlite3_column_text(cols.get(), 1)));
    }
    for (const auto& [table, column] : targets) {
        Stmt rows = Prepare(
            db, "SELECT rowid FROM \"" + table + "\" WHERE \"" + column + "\" = 'bitmap'", error);
        if (!rows) return false;
        // Row ids are collected before any cell changes, as a SELECT still walking the table might
        // or might not see the changed rows.
        std::vector<sqlite3_int64> ids;
        while (sqlite3_step(rows.get()) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(rows.get(), 0));
        Stmt update = Prepare(
            db, "UPDATE \"" + table + "\" SET \"" + column + "\" = ?1 WHERE rowid = ?2", error);
        if (!update) return false;
        for (sqlite3_int64 id : ids) {
            // Every third picture is larger than the default text size of 4096 bytes.
            std::string bmp = Bitmap(id % 3 == 0 ? 40 : 16, static_cast<int>(id));
            sqlite3_bind_blob(update.get(), 1, bmp.data(), static_cast<int>(bmp.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_int64(update.get(), 2, id);
            if (sqlite3_step(update.get()) != SQLITE_DONE) {
                error = sqlite3_errmsg(db);
                return false;
            }
            // A stepped statement must be reset before new values can be bound to it.
            sqlite3_reset(update.get());
        }
    }
    return true;
}

}  // namespace

// The script is opened before OpenFresh deletes the old output, so an unreadable script leaves
// that file alone. The && chain stops at the first failure, and closing the database then rolls
// the transaction back; the script must therefore not contain a BEGIN or COMMIT of its own.
// FillBitmaps and NormaliseDates look up their columns in the schema, so they have to follow the
// script.
bool BuildSample(const std::string& script, const std::string& out, std::string& error) {
    std::ifstream in(script);
    if (!in) {
        error = "cannot read " + script;
        return false;
    }
    std::stringstream sql;
    sql << in.rdbuf();
    Db db;
    if (!OpenFresh(out, db, error)) return false;
    return Exec(db.get(), "BEGIN", error) && Exec(db.get(), sql.str(), error) &&
           FillBitmaps(db.get(), error) && NormaliseDates(db.get(), error) &&
           Exec(db.get(), "COMMIT", error);
}

// The values are all computed from the row number, so equal counts give equal data. With the
// journal off a failed run cannot be rolled back, and its file is of no use. A count of zero or
// less gives an empty table.
bool GenerateBench(const std::string& out, long rows, std::string& error) {
    Db db;
    if (!OpenFresh(out, db, error)) return false;
    if (!Exec(db.get(),
              "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN;"
              "CREATE TABLE bench_rows (id int NOT NULL PRIMARY KEY, qty smallint NOT NULL,"
              " flag bit NOT NULL, grade tinyint, price money NOT NULL, rate float,"
              " amount decimal(12,2), created datetime NOT NULL, code char(8) NOT NULL,"
              " name varchar(40), note nvarchar(30), score real)",
              error))
        return false;
    Stmt insert = Prepare(
        db.get(), "INSERT INTO bench_rows VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)", error);
    if (!insert) return false;
    char text[64];
    for (long i = 1; i <= rows; ++i) {
        sqlite3_stmt* s = insert.get();
        sqlite3_bind_int64(s, 1, i);
        sqlite3_bind_int(s, 2, static_cast<int>(i % 1000));
        sqlite3_bind_int(s, 3, static_cast<int>(i % 2));
        // Every tenth grade is NULL, as is every third note below. NULL is bound explicitly
        // because sqlite3_reset keeps the previous row's bindings.
        if (i % 10 == 0)
            sqlite3_bind_null(s, 4);
        else
            sqlite3_bind_int(s, 4, static_cast<int>(i % 256));
        // Row 123456 gets the price 23456.56 and, below, the amount 604928.56, from 123456 * 13 =
        // 1604928 with the millions cut off.
        std::snprintf(text, sizeof text, "%ld.%02ld", i % 100000, i % 100);
        sqlite3_bind_text(s, 5, text, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(s, 6, static_cast<double>(i) / 7.0);
        std::snprintf(text, sizeof text, "%ld.%02ld", (i * 13) % 1000000, i % 100);
        sqlite3_bind_text(s, 7, text, -1, SQLITE_TRANSIENT);
        // The remainders keep each part in range, and days stop at 28 so that every month has
        // them: row 100 becomes 2000-05-17 04:40:40.
        DateTimeValue dt{2000 + static_cast<int>(i % 20),
                         1 + static_cast<int>(i % 12),
                         1 + static_cast<int>(i % 28),
                         static_cast<int>(i % 24),
                         static_cast<int>(i % 60),
                         static_cast<int>(i % 60),
                         0};
        std::string created = CanonicalText(dt);
        sqlite3_bind_text(s, 8, created.c_str(), -1, SQLITE_TRANSIENT);
        // C plus seven digits fills char(8) exactly: row 42 gives C0000042, and the remainder
        // keeps larger numbers from widening it.
        std::snprintf(text, sizeof text, "C%07ld", i % 10000000);
        sqlite3_bind_text(s, 9, text, -1, SQLITE_TRANSIENT);
        std::snprintf(text, sizeof text, "Item number %ld", i);
        sqlite3_bind_text(s, 10, text, -1, SQLITE_TRANSIENT);
        if (i % 3 == 0)
            sqlite3_bind_null(s, 11);
        else {
            std::snprintf(text, sizeof text, "Note %ld", i % 977);
            sqlite3_bind_text(s, 11, text, -1, SQLITE_TRANSIENT);
        }
        sqlite3_bind_double(s, 12, static_cast<double>(i % 1000) / 8.0);
        if (sqlite3_step(s) != SQLITE_DONE) {
            error = sqlite3_errmsg(db.get());
            return false;
        }
        sqlite3_reset(s);
    }
    return Exec(db.get(), "COMMIT", error);
}

}  // namespace tds
