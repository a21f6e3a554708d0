// Identifier and name forms: column names, alias folding, and the split and
// rejoining of qualified table names.
#include "sqlbuild/names.h"

#include <cstring>

#include "common/messages.h"
#include "platform/platform.h"
#include "sqlbuild/records.h"

namespace sqlbuild {

namespace {

// Decides whether a name can stand in a statement as it is, and folds, brackets or quotes it where
// it cannot. NameLength is the scanner beneath IsBracketedIdentifier and IsDottedName, whose
// answers let names already in written form through without a second pair of brackets.
// SplitTableName cuts a table name at its last two full stops and JoinTableName puts the parts
// together again, skipping an empty qualifier or owner. TableNameText picks its route by whether a
// quote text is given.
bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The position of the last occurrence of `sought`, found with FindText.
std::optional<std::size_t> FindLastText(const std::string& text, const char* sought) {
    std::optional<std::size_t> last;
    std::size_t from = 0;
    while (from < text.size()) {
        std::optional<std::size_t> found = FindText(text.c_str() + from, sought);
        if (!found) break;
        last = from + *found;
        // Going on one past the hit keeps the loop moving: in "a.b.c" it finds 1, then 3, then
        // nothing, and answers 3.
        from = *last + 1;
    }
    return last;
}

// The length of the name that starts `text`: a bracketed identifier up to
// its closing "]", or a run of plain identifier characters; 0 when neither.
std::size_t NameLength(std::string_view text) {
    if (text.empty() || text.front() != '[') {
        std::size_t length = 0;
        while (length < text.size() && (IsAsciiAlnum(text[length]) || text[length] == '_'))
            ++length;
        // A run that starts with a digit is no name, so "2019" ends up in brackets; testing length
        // first keeps front() off an empty text.
        return length > 0 && text.front() >= '0' && text.front() <= '9' ? 0 : length;
    }
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] != ']') continue;
        // A doubled "]" stands for one inside the name and does not close it: "[a]]b]" is a single
        // name of length 6.
        if (i + 1 < text.size() && text[i + 1] == ']')
            ++i;
        else
            return i + 1;
    }
    return 0;
}

// Every part between full stops is one name, none of them empty.
bool IsDottedName(std::string_view text) {
    for (;;) {
        std::size_t length = NameLength(text);
        if (length == 0) return false;
        text.remove_prefix(length);
        if (text.empty()) return true;
        if (text.front() != '.') return false;
        // When the stop was the last character, the next round finds an empty text, gets length 0
        // and refuses "a."; "a..b" fails the same way.
        text.remove_prefix(1);
    }
}

bool IsAliasCharacter(char c) {
    return IsAsciiAlnum(c) || c == '_' || c == '#' || c == '@' || c == '$';
}

std::string Bracketed(std::string_view text) {
    std::string out = "[";
    for (char c : text) {
        out += c;
        if (c == ']') out += c;
    }
    out += ']';
    return out;
}

// `part` enclosed in `quote`, the quote character doubled inside it.
void AppendQuoted(std::string& out, std::string_view quote, std::string_view part) {
    out += quote;
    for (char c : part) {
        out += c;
        // An empty quote text has no first character to compare, and the part is then written
        // unchanged.
        if (!quote.empty() && c == quote.front()) out += c;
    }
    out += quote;
}

}  // namespace

// Also true for an empty text, so BracketName leaves a missing owner or qualifier empty and
// JoinTableName can skip it.
bool IsPlainIdentifier(std::string_view text) {
    for (char c : text)
        if (!IsAsciiAlnum(c) && c != '_') return false;
    return true;
}

bool IsBracketedIdentifier(std::string_view text) {
    // The scan must reach the end: "[a].[b]" starts with a bracketed name but is not one
    // identifier.
    return !text.empty() && text.front() == '[' && NameLength(text) == text.size();
}

std::string BracketName(std::string_view text) {
    bool startsWithDigit = !text.empty() && text.front() >= '0' && text.front() <= '9';
    if (IsBracketedIdentifier(text) || (!startsWithDigit && IsPlainIdentifier(text)))
        return std::string(text);
    return Bracketed(text);
}

std::string AliasName(std::string_view alias, char folding) {
    std::string folded(alias);
    // Folding comes before the test, so "my table" folded with "_" becomes "my_table" and needs no
    // brackets.
    FoldAlias(folded.data(), folding);
    bool plain = true;
    for (char c : folded)
        if (!IsAliasCharacter(c)) plain = false;
    // Aliases are judged more loosely than column names: "#", "@", "$" and a leading digit stay
    // unbracketed.
    return plain || IsBracketedIdentifier(folded) ? folded : Bracketed(folded);
}

std::string ColumnName(const char* name) {
    return BracketName(TextOf(name));
}

char FoldingCharacter() {
    std::string text = vodrix::LoadMessageText(messages::kFoldingCharacter);
    return text.empty() ? '_' : text.front();
}

// Changes the caller's buffer in place, one character for one, so the length stays the same and
// folding again with the same character changes nothing.
void FoldAlias(char* alias, char folding) {
    if (!alias) return;
    for (char* c = alias; *c; ++c)
        if (*c == ' ' || *c == '.') *c = folding;
}

std::optional<std::size_t> FindText(const char* text, const char* sought) {
    if (!text || !sought) return std::nullopt;
    std::size_t length = std::strlen(sought);
    for (const char* at = text;; at = platform::CharNext(at)) {
        // Compared before the end test, so an empty `sought` matches at once, even in an empty
        // text.
        if (std::strncmp(at, sought, length) == 0) return static_cast<std::size_t>(at - text);
        if (!*at) return std::nullopt;
    }
}

TableNameParts SplitTableName(std::string_view name) {
    TableNameParts parts;
    std::string copy(name);
    std::optional<std::size_t> lastStop = FindLastText(copy, ".");
    if (!lastStop) {
        parts.table = copy;
        return parts;
    }
    parts.table = copy.substr(*lastStop + 1);
    // Cutting off the table part makes the next search find the stop before the owner: "a.b.c.d"
    // gives table "d", owner "c" and qualifier "a.b".
    copy.resize(*lastStop);
    std::optional<std::size_t> ownerStop = FindLastText(copy, ".");
    if (!ownerStop) {
        parts.owner = copy;
        return parts;
    }
    parts.qualifier = copy.substr(0, *ownerStop);
    parts.owner = copy.substr(*ownerStop + 1);
    return parts;
}

std::string JoinTableName(std::string_view quote, const TableNameParts& parts) {
    std::string out;
    if (!parts.qualifier.empty()) {
        AppendQuoted(out, quote, parts.qualifier);
        out += '.';
    }
    if (!parts.owner.empty()) {
        AppendQuoted(out, quote, parts.owner);
        out += '.';
    }
    AppendQuoted(out, quote, parts.table);
    return out;
}

std::string QualifiedTableName(std::string_view quote, const char* name) {
    return JoinTableName(quote, SplitTableName(TextOf(name)));
}

std::string BracketLastPart(std::string_view reference) {
    if (IsDottedName(reference)) return std::string(reference);
    std::string copy(reference);
    std::optional<std::size_t> lastStop = FindLastText(copy, ".");
    // Without a full stop the whole reference counts as the last part.
    std::size_t start = lastStop ? *lastStop + 1 : 0;
    return copy.substr(0, start) + BracketName(std::string_view(copy).substr(start));
}

std::string TableNameText(std::string_view quote, const char* name) {
    if (!quote.empty()) return BracketLastPart(QualifiedTableName(quote, name));
    std::string_view text = TextOf(name);
    // This must come before the split, which knows nothing of brackets and would cut "[a.b]" at
    // its inner full stop.
    if (IsDottedName(text)) return std::string(text);
    TableNameParts parts = SplitTableName(text);
    // The table part is left to BracketLastPart: with no quote text, "dbo.order details" keeps its
    // owner and becomes "dbo.[order details]".
    parts.qualifier = BracketName(parts.qualifier);
    parts.owner = BracketName(parts.owner);
    return BracketLastPart(JoinTableName(quote, parts));
}

}  // namespace sqlbuild
