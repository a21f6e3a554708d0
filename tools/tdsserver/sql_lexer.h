// Tokens of the old SQL Server dialect as clients send it: words, [bracketed]
// names, 'single' and "double" quoted texts (both literals, as with quoted
// identifiers off; the translation makes the double-quoted ones names when
// they are on), numbers, operators including *= and =*, @@variables and
// {ts '...'} escapes. Comments are dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tds {

struct Token {
    enum class Kind { Word, Name, String, Number, Op, Variable, Escape };
    Kind kind;
    std::string text;   // Word/Number/Op/Variable as written; Name and String unquoted;
                        // Escape: the escape's keyword ("ts", "d", "t")
    std::string value;  // Escape: its quoted text
    bool spaceBefore = false;
    bool doubleQuoted =
        false;              // String: written in double quotes, a name under QUOTED_IDENTIFIER ON
    bool national = false;  // String: written N'...', a Unicode text

    bool IsWord(std::string_view upper) const;
    bool IsOp(std::string_view op) const { return kind == Kind::Op && text == op; }
};

// False with a message for an unterminated quote or bracket.
bool Tokenize(std::string_view sql, std::vector<Token>& out, std::string& error);
// SQLite text for tokens [begin, end): names double-quoted, texts single-quoted.
std::string RenderTokens(const std::vector<Token>& tokens, std::size_t begin, std::size_t end);
std::string Upper(std::string_view s);
std::string Lower(std::string_view s);
// The first word outside parentheses at or after from; tokens.size() if none.
std::size_t FindTopLevel(const std::vector<Token>& tokens, std::size_t from, std::string_view word);
// A word or a bracketed name: a part of a dotted name.
bool IsNamePart(const Token& t);
// A word that ends a FROM clause.
bool EndsFromClause(const Token& t);

}  // namespace tds
