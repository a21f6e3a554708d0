// Translation of the old SQL Server dialect into SQLite: a batch split into
// statements, and each statement's tokens rewritten (names, prefixes, date
// literals, @@variables, TOP, *= and =* outer joins; ANSI joins run as they
// are). COMPUTE clauses are taken out of SELECT statements and described for
// the compute emulation.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tools/tdsserver/sql_lexer.h"

namespace tds {

struct Statement {
    enum class Kind { Select, Set, Use, Other };
    Kind kind = Kind::Other;
    std::vector<Token> tokens;
};

std::vector<Statement> SplitBatch(const std::vector<Token>& tokens);

// Column names of a table, lower case; empty when the table is unknown.
using ColumnLookup = std::function<std::vector<std::string>(const std::string& table)>;

struct ComputeAggregate {
    std::string function;    // "sum", "avg", "min", "max", "count"
    std::string expression;  // normalised, for matching with select-list items
};
struct ComputeClause {
    std::vector<ComputeAggregate> aggregates;
    std::vector<std::string> byExpressions;  // normalised
};

struct Translation {
    std::string sql;
    std::set<std::string> innerTables;  // lower-case tables on the inner side of an outer join
    std::vector<ComputeClause> computes;
    std::vector<std::vector<std::string>> selectItems;  // normalised forms of each select-list item
    std::string error;  // non-empty: the statement is rejected with this message
    int errorNumber = 102;
};

// What a database's compatibility level changes in the dialect: from level 90
// the old outer-join operators are refused (error 4147), from level 110
// COMPUTE (error 102).
struct DialectSettings {
    int compatibility = 80;
};

// With QUOTED_IDENTIFIER ON a double-quoted text is a name: every reader of
// the statement, the typing of its select list included, sees it as one.
void ReadQuotedTextsAsNames(std::vector<Token>& tokens);

Translation TranslateStatement(const Statement& statement, const ColumnLookup& columns, int spid,
                               const DialectSettings& settings = {});

// Lower-case, unquoted, blank-free text of tokens, used to match expressions.
std::string Normalise(const std::vector<Token>& tokens, std::size_t begin, std::size_t end);

// Internal steps, exposed for their own files.
// A shape the old dialect refuses fails with SQL Server's message and number:
// 303 for an inner table that also takes part in a regular join (or outer
// conditions in a cycle), 107 for a column prefix that names no table of FROM.
bool RewriteOuterJoins(std::vector<Token>& tokens, const ColumnLookup& columns,
                       std::set<std::string>& innerTables, std::string& error, int& errorNumber);
// Puts each top-level FROM item that holds a JOIN in parentheses, so that the
// comma binds after every JOIN as on SQL Server: an ON sees only the tables of
// its own item.
void BindCommasLast(std::vector<Token>& tokens);
// The tables that LEFT, RIGHT and FULL OUTER JOIN clauses may fill with NULLs.
void JoinInnerTables(const std::vector<Token>& tokens, std::set<std::string>& innerTables);

}  // namespace tds
