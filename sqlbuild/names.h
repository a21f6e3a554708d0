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

// One bracketed identifier and nothing else: "[", then characters in which
// every "]" is doubled, then the one closing "]".
bool IsBracketedIdentifier(std::string_view text);

// The text unchanged when it is one bracketed identifier, or a plain
// identifier that does not begin with a digit; otherwise the whole text in
// square brackets with every "]" inside doubled, so it stays one name.
std::string BracketName(std::string_view text);

// The form of an alias as it reads once folded with `folding`: unchanged when
// it is one bracketed identifier or holds only letters, digits, "_", "#",
// "@" and "$"; otherwise bracketed as BracketName does.
std::string AliasName(std::string_view alias, char folding);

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

// The FROM-list form of a qualified reference: unchanged when every part is
// already one name, otherwise its last part bracketed as BracketName does.
std::string BracketLastPart(std::string_view reference);

// The FROM-list form of a table name. A name whose every part is already one
// name is written as it stands; otherwise each part is made one name: quoted
// with `quote` when there is one, bracketed when there is none, and the last
// part bracketed as well.
std::string TableNameText(std::string_view quote, const char* name);

}  // namespace sqlbuild
