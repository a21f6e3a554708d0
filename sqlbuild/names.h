// The forms in which the host's names are written: bracketed column names,
// folded aliases, and table names split, quoted and rejoined.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sqlbuild {

// Every character is an ASCII letter, a digit or "_"; the empty text is plain.
bool IsPlainIdentifier(std::string_view text);

// The text in square brackets unless it begins with "[" or is a plain
// identifier that does not begin with a digit; a "]" inside is doubled.
std::string BracketName(std::string_view text);

// The form of a database column name in every clause.
std::string ColumnName(const char* name);

// The first character of message 110, "_" when the message is empty.
char FoldingCharacter();

// Replaces, in place, every blank and full stop of the alias by `folding`;
// a null alias is left alone.
void FoldAlias(char* alias, char folding);

// The position of the first occurrence of `sought` in `text`, stepping one
// character at a time so that a double-byte character is never split.
std::optional<std::size_t> FindText(const char* text, const char* sought);

struct TableNameParts {
    std::string qualifier;
    std::string owner;
    std::string table;
};

// Qualifier, owner and table: the last two full stops separate the parts.
TableNameParts SplitTableName(std::string_view name);

// The parts rejoined with full stops, each enclosed in `quote` (with the
// quote character doubled inside) when `quote` is not empty.
std::string JoinTableName(std::string_view quote, const TableNameParts& parts);

std::string QualifiedTableName(std::string_view quote, const char* name);

// The FROM-list form of a qualified reference: its last part bracketed as
// BracketName does, unless the reference already ends with "]".
std::string BracketLastPart(std::string_view reference);

}  // namespace sqlbuild
