// A batch compiled whole before any of it runs: its statements, the blocks,
// IF, WHILE and BREAK around them, variables declared and assigned, and the
// transaction statements, as a tree the session walks. What the compiler
// refuses (a syntax error, an undeclared variable) runs nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/tdsserver/column_type.h"
#include "tools/tdsserver/dialect.h"
#include "tools/tdsserver/procedures.h"

namespace tds {

struct Node {
    enum class Kind {
        Statement,  // statement: answered by the session or the database
        Block,      // BEGIN ... END: children
        If,         // condition, children[0] then, children[1] else (optional)
        While,      // condition, children[0] the body
        Break,
        Continue,
        Return,
        Declare,       // variable, type
        Assign,        // SET @v = expression: variable, statement (SELECT expression)
        SelectAssign,  // SELECT @a = x, @b = y ...: targets, statement (SELECT x, y ...)
        SelectInto,    // SELECT ... INTO target ...: target, statement without INTO
        BeginTran,
        Commit,
        Rollback,
        Print,            // statement: SELECT the text
        WaitFor,          // WAITFOR DELAY: delayMs
        CreateProcedure,  // procedure, kept in the server's store
        DropProcedure,    // text: the name
        Refuse            // a statement the server does not run: error, text
    };
    Kind kind = Kind::Statement;
    Statement statement;  // Statement, Assign, SelectAssign, SelectInto; If and While:
                          // SELECT CASE WHEN condition THEN 1 ELSE 0 END
    std::vector<Node> children;
    std::string variable;                        // Declare, Assign: lower case
    ColumnType type;                             // Declare
    std::vector<std::string> targets;            // SelectAssign: lower case
    Token target;                                // SelectInto: the new table's name
    std::int32_t error = 0;                      // Refuse
    int delayMs = 0;                             // WaitFor
    std::string text;                            // Refuse, DropProcedure
    std::shared_ptr<const Procedure> procedure;  // CreateProcedure
};

struct CompileError {
    std::int32_t number = 0;
    std::uint8_t severity = 15;
    std::string text;
};

// Compiles the tokens of a batch, or of a procedure's body with its
// parameters declared; false with the error that refuses it.
bool CompileBatch(const std::vector<Token>& tokens, std::vector<Node>& nodes, CompileError& error,
                  const std::set<std::string>& declared = {});

}  // namespace tds
