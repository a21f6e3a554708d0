// Column descriptions from SQLite's schema and statement metadata; see
// result_columns.h.
#include "tools/tdsserver/result_columns.h"

#include <cctype>

namespace tds {
namespace {

// A name as an alias gives it: letters (also beyond ASCII), digits and _.
bool PlainName(std::string_view s) {
    // An empty name is refused here, as the loop below would let it pass.
    if (s.empty()) return false;
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unexamined, which admits UTF-8 letters; "a+b" fails at the plus
        // sign. The unsigned cast matters because isalnum is undefined for negative values.
        if (!std::isalnum(b) && c != '_' && b < 0x80) return false;
    }
    return true;
}

}  // namespace

std::vector<DeclaredColumn> DeclaredColumns(sqlite3* db, const std::string& table) {
    std::vector<DeclaredColumn> out;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, type, \"notnull\" FROM pragma_table_info(?1)", -1,
                           &raw, nullptr) != SQLITE_OK)
        return out;
    StatementPtr stmt(raw);
    sqlite3_bind_text(raw, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(raw) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        const auto* decl = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
        if (!name) continue;
        auto type = decl ? ParseDeclaration(decl) : std::nullopt;
        // A missing or unparsable declaration falls back to the default type, so the column is
        // still listed.
        DeclaredColumn c{Lower(name), type.value_or(ColumnType{})};
        // Set after the type is chosen, so it also overrides the nullability of the fallback.
        c.type.nullable = sqlite3_column_int(raw, 2) == 0;
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<std::string> ColumnNames(sqlite3* db, const std::string& table) {
    std::vector<std::string> names;
    for (auto& c : DeclaredColumns(db, table)) names.push_back(std::move(c.name));
    return names;
}

std::vector<ColumnInfo> DescribeColumns(sqlite3* db, sqlite3_stmt* stmt, bool haveRow,
                                        const std::vector<std::optional<ColumnType>>& itemTypes,
                                        const std::set<std::string>& innerTables) {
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
        if (!origin && !PlainName(c.name)) c.name.clear();
        if (table) c.table = table;
        // SQLite gives no declared type for an expression, so type stays empty and the branches
        // further down decide.
        auto type = decl ? ParseDeclaration(decl) : std::nullopt;
        if (type) {
            c.type = *type;
            int notNull = 0;
            if (origin && table &&
                sqlite3_table_column_metadata(db, sqlite3_column_database_name(stmt, i), table,
                                              origin, nullptr, nullptr, &notNull, nullptr,
                                              nullptr) == SQLITE_OK) {
                // A NOT NULL column still yields nulls when its table is the unmatched side of an
                // outer join: with notNull 1 and the table in innerTables, nullable becomes true.
                // The lookup uses Lower, so innerTables must hold lower-case names.
                c.type.nullable = !notNull || innerTables.count(Lower(table)) > 0;
            }
        } else if (static_cast<std::size_t>(i) < itemTypes.size() &&
                   itemTypes[static_cast<std::size_t>(i)]) {
            // The bounds check above lets itemTypes be shorter than the column list, or empty.
            c.type = *itemTypes[static_cast<std::size_t>(i)];
        } else if (haveRow && sqlite3_column_type(stmt, i) != SQLITE_NULL) {
            // A null cell says nothing about its column's type, so it is left to the default.
            // Without a current row the value must not be read at all, hence the haveRow test
            // first.
            c.type = TypeOfValue(ColumnValue(stmt, i));
        } else {
            c.type = ColumnType{};
        }
        columns.push_back(std::move(c));
    }
    return columns;
}

}  // namespace tds
