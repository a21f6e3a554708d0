// The server's own SQL functions for money and decimal results, computed on
// exact decimals rather than SQLite's doubles: tds_add, tds_subtract,
// tds_multiply, tds_divide (a, b, scale), the aggregates tds_sum(x) and
// tds_avg(x, scale), and tds_integer_avg(x), which truncates as SQL Server's
// AVG of integers does. The select-list typing writes calls to them.
#pragma once

struct sqlite3;

namespace tds {

void RegisterExactFunctions(sqlite3* db);

}  // namespace tds
