// Catalog tables and procedures; see catalog.h.
#include "tools/tdsserver/catalog.h"

#include <optional>

#include "tools/tdsserver/column_type.h"
#include "tools/tdsserver/result_columns.h"
#include "tools/tdsserver/value.h"

namespace tds {
namespace {

// Answers catalog queries from temporary tables that are emptied and refilled from SQLite's own
// schema. RewriteCatalogReferences works on a statement's tokens alone and tells whether they read
// the catalog; RefreshCatalog has to run before such a statement does, or the tables are absent or
// stale. A refresh runs this script, lists the tables and views of main, and writes rows through
// one Inserter per catalog table. The INSERTs name no columns, so the order of columns here, the
// placeholders and the values passed to Run must change together.
constexpr const char* kCreate =
    "CREATE TEMP TABLE IF NOT EXISTS sysobjects (name sysname NOT NULL, id int NOT NULL,"
    " xtype char(2) NOT NULL, type char(2) NOT NULL, uid smallint NOT NULL);"
    "CREATE TEMP TABLE IF NOT EXISTS syscolumns (name sysname NOT NULL, id int NOT NULL,"
    " xtype tinyint NOT NULL, length smallint NOT NULL, colid smallint NOT NULL,"
    " xprec tinyint NOT NULL, xscale tinyint NOT NULL, isnullable int NOT NULL);"
    "CREATE TEMP TABLE IF NOT EXISTS information_schema_tables (TABLE_CATALOG nvarchar(128),"
    " TABLE_SCHEMA nvarchar(128), TABLE_NAME sysname NOT NULL, TABLE_TYPE varchar(10));"
    "CREATE TEMP TABLE IF NOT EXISTS information_schema_columns (TABLE_CATALOG nvarchar(128),"
    " TABLE_SCHEMA nvarchar(128), TABLE_NAME sysname NOT NULL, COLUMN_NAME sysname,"
    " ORDINAL_POSITION int, COLUMN_DEFAULT nvarchar(4000), IS_NULLABLE varchar(3),"
    " DATA_TYPE nvarchar(128), CHARACTER_MAXIMUM_LENGTH int, CHARACTER_OCTET_LENGTH int,"
    " NUMERIC_PRECISION tinyint, NUMERIC_PRECISION_RADIX smallint, NUMERIC_SCALE int,"
    " DATETIME_PRECISION smallint);"
    "CREATE TEMP TABLE IF NOT EXISTS tds_sp_tables (TABLE_QUALIFIER sysname, TABLE_OWNER sysname,"
    " TABLE_NAME sysname, TABLE_TYPE varchar(32), REMARKS varchar(254));"
    "CREATE TEMP TABLE IF NOT EXISTS tds_sp_columns (TABLE_QUALIFIER sysname,"
    " TABLE_OWNER sysname, TABLE_NAME sysname, COLUMN_NAME sysname, DATA_TYPE smallint,"
    " TYPE_NAME sysname, PRECISION int, LENGTH int, SCALE smallint, RADIX smallint,"
    " NULLABLE smallint, REMARKS varchar(254), COLUMN_DEF nvarchar(4000),"
    " SQL_DATA_TYPE smallint, SQL_DATETIME_SUB smallint, CHAR_OCTET_LENGTH int,"
    " ORDINAL_POSITION int, IS_NULLABLE varchar(254), SS_DATA_TYPE tinyint);"
    "CREATE TEMP TABLE IF NOT EXISTS systypes (name sysname NOT NULL, xtype tinyint NOT NULL,"
    " length smallint NOT NULL, prec smallint NOT NULL, scale tinyint NOT NULL,"
    " variable bit NOT NULL, allownulls bit NOT NULL);"
    "DELETE FROM temp.sysobjects; DELETE FROM temp.syscolumns; DELETE FROM temp.systypes;"
    " DELETE FROM temp.information_schema_tables; DELETE FROM temp.information_schema_columns;"
    " DELETE FROM temp.tds_sp_tables; DELETE FROM temp.tds_sp_columns;";

// An INSERT prepared once and run for each row of values.
class Inserter {
  public:
    // A failed prepare leaves stmt_ empty and is not reported here; the first Run finds it and
    // returns false.
    Inserter(sqlite3* db, const std::string& sql) : db_(db) {
        sqlite3_stmt* raw = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
        stmt_.reset(raw);
    }
    // Values are bound by position, the first to placeholder 1. Pass one for each placeholder,
    // because sqlite3_reset keeps old bindings and a shorter list would repeat values from the row
    // before.
    bool Run(const std::vector<Value>& values, std::string& error) {
        if (!stmt_) {
            error = sqlite3_errmsg(db_);
            return false;
        }
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset comes before the binds.
        sqlite3_reset(stmt_.get());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            const Value& v = values[i];
            if (v.kind == Value::Kind::Integer)
                sqlite3_bind_int64(stmt_.get(), at, v.integer);
            else if (v.kind == Value::Kind::Text)
                sqlite3_bind_text(stmt_.get(), at, v.bytes.c_str(), -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(stmt_.get(), at);
        }
        // An INSERT returns no rows, so SQLITE_DONE is its one successful outcome.
        if (sqlite3_step(stmt_.get()) == SQLITE_DONE) return true;
        error = sqlite3_errmsg(db_);
        return false;
    }

  private:
    sqlite3* db_;
    StatementPtr stmt_;
};

Value Text(const std::string& s) {
    return Value::OfText(s);
}
Value Integer(std::int64_t n) {
    return Value::OfInteger(n);
}
// Keeps "does not apply" apart from zero: an absent number becomes SQL NULL, while 0 stays 0.
Value OrNull(std::optional<std::int64_t> n) {
    return n ? Value::OfInteger(*n) : Value::Null();
}

// Precision, scale and radix as the catalog reports them; none for texts.
struct Numeric {
    std::optional<std::int64_t> precision, scale, radix;
};
// Fixed types take their digits from the type table, while a decimal uses what the column
// declared: decimal(10,2) gives precision 10, scale 2, radix 10. Floats have no scale and count in
// radix 2. The remaining families leave all three empty, which syscolumns stores as 0 and the
// other column tables as NULL.
Numeric NumericOf(const ColumnType& t) {
    const TypeRow& row = TypeRowOf(t.type);
    switch (row.family) {
        case TypeFamily::Integer:
            return {row.digits, 0, 10};
        case TypeFamily::Money:
            return {row.digits, 4, 10};
        case TypeFamily::Decimal:
            return {t.precision, t.scale, 10};
        case TypeFamily::Float:
            return {row.digits, std::nullopt, 2};
        default:
            return {};
    }
}

// The longest text in characters: declared, or that of text and ntext.
std::optional<std::int64_t> Characters(const ColumnType& t) {
    switch (TypeRowOf(t.type).family) {
        case TypeFamily::Char:
        case TypeFamily::NChar:
        case TypeFamily::Binary:
            return t.length;
        case TypeFamily::Large:
            return t.type == SqlType::NText ? 1073741823 : 2147483647;
        default:
            return std::nullopt;
    }
}

// Drops the lexer's error, so it is meant for SELECT texts composed in this file, with outside
// names passed through Quoted first.
std::vector<Token> TokensOf(const std::string& sql) {
    std::vector<Token> tokens;
    std::string error;
    Tokenize(sql, tokens, error);
    return tokens;
}

// Makes a SQL string literal, doubling each quote inside: it's becomes 'it''s'. Without the
// doubling a name holding a quote would end the literal early and change the statement around it.
std::string Quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

}  // namespace

// EXEC is settled first and returns at once, so words among the arguments of other procedures do
// not count as catalog reads. In other statements the words are matched wherever they stand, and
// tokens may be rewritten even as the scan goes on.
bool RewriteCatalogReferences(std::vector<Token>& tokens) {
    if (tokens.size() >= 2 && (tokens[0].IsWord("EXEC") || tokens[0].IsWord("EXECUTE"))) {
        if (tokens[1].IsWord("SP_TABLES")) {
            tokens = TokensOf("SELECT * FROM tds_sp_tables ORDER BY TABLE_TYPE, TABLE_NAME");
            return true;
        }
        // Without an argument there is no table to look up, so the call falls through to false
        // with its tokens unchanged.
        if (tokens[1].IsWord("SP_COLUMNS") && tokens.size() >= 3) {
            const Token& name = tokens.back();  // also after "@table_name ="
            tokens =
                TokensOf("SELECT * FROM tds_sp_columns WHERE TABLE_NAME = " + Quoted(name.text) +
                         " ORDER BY ORDINAL_POSITION");
            return true;
        }
        return false;
    }
    bool reads = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].IsWord("SYSOBJECTS") || tokens[i].IsWord("SYSCOLUMNS") ||
            tokens[i].IsWord("SYSTYPES"))
            reads = true;
        // Three tokens become one: the first takes the temporary table's name, then the dot and
        // the view's name are erased. The bound i + 2 keeps the lookahead inside the vector, and
        // the loop reads size() anew on each pass because the erase shortens it. Other
        // INFORMATION_SCHEMA views are left as written.
        if (i + 2 < tokens.size() && tokens[i].IsWord("INFORMATION_SCHEMA") &&
            tokens[i + 1].IsOp(".") &&
            (tokens[i + 2].IsWord("TABLES") || tokens[i + 2].IsWord("COLUMNS"))) {
            const bool tables = tokens[i + 2].IsWord("TABLES");
            tokens[i].text = tables ? "information_schema_tables" : "information_schema_columns";
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i + 1),
                         tokens.begin() + static_cast<std::ptrdiff_t>(i + 3));
            reads = true;
        }
    }
    return reads;
}

// Safe to repeat on one connection: the tables are created only if missing, then emptied and
// filled again. The first failing insert returns false and leaves the rows written so far, which
// the DELETEs of the next refresh remove.
bool RefreshCatalog(sqlite3* db, const std::string& databaseName, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, kCreate, nullptr, nullptr, &message) != SQLITE_OK) {
        // The message is allocated by SQLite, so it is copied into error before being freed;
        // sqlite3_free accepts null.
        error = message ? message : "the catalog could not be made";
        sqlite3_free(message);
        return false;
    }
    struct Object {
        std::int64_t id;
        std::string name;
        bool view;
    };
    // The whole list is gathered before any catalog row is written, and the inner block ends the
    // schema query at that point. Reading main.sqlite_master keeps the temporary catalog tables
    // themselves out of the list.
    std::vector<Object> objects;
    {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT rowid, name, type FROM main.sqlite_master"
                               " WHERE type IN ('table', 'view') ORDER BY name",
                               -1, &raw, nullptr) != SQLITE_OK) {
            error = sqlite3_errmsg(db);
            return false;
        }
        StatementPtr stmt(raw);
        while (sqlite3_step(raw) == SQLITE_ROW) {
            std::string name = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
            // SQLite reserves this prefix for its internal tables, such as sqlite_sequence, which
            // clients should not see.
            if (name.rfind("sqlite_", 0) == 0) continue;
            objects.push_back({sqlite3_column_int64(raw, 0), std::move(name),
                               std::string_view(reinterpret_cast<const char*>(
                                   sqlite3_column_text(raw, 2))) == "view"});
        }
    }
    // One row per type of the type table, with its storage bytes and digits.
    Inserter systypes(db, "INSERT INTO temp.systypes VALUES (?, ?, ?, ?, 0, ?, 1)");
    // Steps through the enumerators by number, so the types from TinyInt to Image must stay
    // contiguous and each needs a row in the type table.
    for (auto type = static_cast<int>(SqlType::TinyInt); type <= static_cast<int>(SqlType::Image);
         ++type) {
        const TypeRow& row = TypeRowOf(static_cast<SqlType>(type));
        const bool decimal = row.family == TypeFamily::Decimal;
        // The first matching case wins: a fixed width, then 17 for decimals, then 16 for types
        // without a maximum length. NChar types count two bytes per character, so a maxLength of
        // 4000 would be listed as 8000.
        const std::int64_t length = row.width                         ? row.width
                                    : decimal                         ? 17
                                    : row.maxLength == 0              ? 16
                                    : row.family == TypeFamily::NChar ? 2 * row.maxLength
                                                                      : row.maxLength;
        // Decimals report 38, the largest precision, since no column is involved here. Fixed-width
        // types give their digits, the others their maximum length.
        const std::int64_t precision = decimal ? 38 : row.width ? row.digits : row.maxLength;
        const bool variable = row.type == SqlType::VarChar || row.type == SqlType::NVarChar ||
                              row.type == SqlType::VarBinary;
        if (!systypes.Run({Text(std::string(row.name)), Integer(row.xtype), Integer(length),
                           Integer(precision), Integer(variable ? 1 : 0)},
                          error))
            return false;
    }
    Inserter sysobjects(db, "INSERT INTO temp.sysobjects VALUES (?, ?, ?, ?, 1)");
    Inserter syscolumns(db, "INSERT INTO temp.syscolumns VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    Inserter tables(db, "INSERT INTO temp.information_schema_tables VALUES (?, 'dbo', ?, ?)");
    Inserter columns(db,
                     "INSERT INTO temp.information_schema_columns VALUES (?, 'dbo', ?, ?, ?, ?, "
                     "?, ?, ?, ?, ?, ?, ?, ?)");
    Inserter spTables(db, "INSERT INTO temp.tds_sp_tables VALUES (?, 'dbo', ?, ?, NULL)");
    Inserter spColumns(db,
                       "INSERT INTO temp.tds_sp_columns VALUES (?, 'dbo', ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, NULL, ?, ?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info(?1)",
                           -1, &raw, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return false;
    }
    StatementPtr info(raw);
    for (const Object& o : objects) {
        const std::string kind = o.view ? "V" : "U";
        // The rowid from sqlite_master serves as the object id, and the same number goes into
        // syscolumns.id below, so joining the two tables on id works.
        if (!sysobjects.Run({Text(o.name), Integer(o.id), Text(kind), Text(kind)}, error) ||
            !tables.Run({Text(databaseName), Text(o.name), Text(o.view ? "VIEW" : "BASE TABLE")},
                        error) ||
            !spTables.Run({Text(databaseName), Text(o.name), Text(o.view ? "VIEW" : "TABLE")},
                          error))
            return false;
        // The query has been stepped through for the previous object and must be reset before the
        // next name can be bound.
        sqlite3_reset(raw);
        sqlite3_bind_text(raw, 1, o.name.c_str(), -1, SQLITE_TRANSIENT);
        // The ordinal is counted from the rows returned, starting at 1 and restarting for each
        // object.
        for (std::int64_t position = 1; sqlite3_step(raw) == SQLITE_ROW; ++position) {
            const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
            const auto* decl = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
            // A column declared without a type, or with one ParseDeclaration does not recognise,
            // is reported as a default ColumnType instead of failing the refresh.
            const ColumnType t =
                (decl ? ParseDeclaration(decl) : std::nullopt).value_or(ColumnType{});
            const TypeRow& row = TypeRowOf(t.type);
            const bool nullable = sqlite3_column_int(raw, 2) == 0;
            // SQLite hands back the default as the text of its expression, or null when the column
            // has none; that text is stored as it is.
            const auto* dflt = reinterpret_cast<const char*>(sqlite3_column_text(raw, 3));
            const Value defaultValue = dflt ? Text(dflt) : Value::Null();
            const Numeric n = NumericOf(t);
            const std::optional<std::int64_t> chars = Characters(t);
            // Octets equal characters except for the NChar family, where each character takes two:
            // nchar(10) gives 10 and 20.
            const std::optional<std::int64_t> octets =
                chars && row.family == TypeFamily::NChar ? *chars * 2 : chars;
            const std::int64_t length = CatalogLength(t);
            const bool decimal = row.family == TypeFamily::Decimal;
            // The three tables describe the same column differently. For decimal(10,2), sp_columns
            // gives a LENGTH of 12, the precision plus 2, while syscolumns keeps CatalogLength.
            // PRECISION in sp_columns is the character count where there is one, otherwise the
            // numeric precision.
            if (!syscolumns.Run({Text(name), Integer(o.id), Integer(row.xtype), Integer(length),
                                 Integer(position), Integer(n.precision.value_or(0)),
                                 Integer(n.scale.value_or(0)), Integer(nullable ? 1 : 0)},
                                error) ||
                !columns.Run(
                    {Text(databaseName), Text(o.name), Text(name), Integer(position), defaultValue,
                     Text(nullable ? "YES" : "NO"), Text(std::string(row.name)), OrNull(chars),
                     OrNull(octets), OrNull(n.precision), OrNull(n.radix), OrNull(n.scale),
                     row.family == TypeFamily::DateTime ? Integer(3) : Value::Null()},
                    error) ||
                !spColumns.Run(
                    {Text(databaseName), Text(o.name), Text(name), Integer(row.odbcType),
                     Text(std::string(row.name)), OrNull(chars ? chars : n.precision),
                     Integer(decimal ? t.precision + 2 : length), OrNull(n.scale), OrNull(n.radix),
                     Integer(nullable ? 1 : 0), defaultValue, Integer(row.odbcType), Value::Null(),
                     OrNull(octets), Integer(position), Text(nullable ? "YES" : "NO"),
                     Integer(row.code)},
                    error))
                return false;
        }
    }
    return true;
}

}  // namespace tds
