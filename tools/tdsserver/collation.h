// The server's text order, SQL Server's default collation: CP1252 letters
// compared without regard to case but with regard to accents ("Ä" = "ä",
// "a" < "ä" < "b"), trailing blanks ignored. It takes the place of SQLite's
// BINARY collation, so comparisons and DISTINCT on text follow it; ORDER BY
// and GROUP BY name it (tds_ci) on each item, as SQLite's sorter takes its
// default collation for plain byte order.
#pragma once

#include <string_view>
#include <vector>

#include "tools/tdsserver/sql_lexer.h"

struct sqlite3;

namespace tds {

// A CP1252 letter in lower case; other bytes as they are.
unsigned char FoldCase(unsigned char c);
// Negative, zero or positive as a sorts before, with or after b (UTF-8).
int CompareText(std::string_view a, std::string_view b);
void RegisterCollation(sqlite3* db);
// Adds COLLATE tds_ci to every ORDER BY and GROUP BY item of tokens.
void CollateSortedItems(std::vector<Token>& tokens);
// Adds COLLATE tds_ci after each text literal compared with something, so
// that the comparison follows the server's order even where SQLite would
// look the value up in an index on the column, which is kept in byte order.
void CollateTextLiterals(std::vector<Token>& tokens);

}  // namespace tds
