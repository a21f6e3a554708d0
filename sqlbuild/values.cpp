// Condition values as they stand in a statement.
#include "sqlbuild/values.h"

#include "sqlbuild/literals.h"
#include "sqlbuild/records.h"

namespace sqlbuild {

namespace {

// A starts-with value is a prefix, not a pattern: its own wildcards are
// bracketed so that they stand for themselves.
std::string LiteralPrefix(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '%' || c == '_' || c == '[') {
            out += '[';
            out += c;
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

// A quoted literal; a starts-with pattern's value is its literal prefix.
std::string Quoted(std::string_view text, std::string_view wildcard) {
    std::string out = "'";
    out += DoubleQuotes(wildcard.empty() ? std::string(text) : LiteralPrefix(text));
    out += wildcard;
    out += '\'';
    return out;
}

// A value the host means to stand unquoted: kept so only when numeric.
std::string Unquoted(std::string_view text, std::string_view wildcard) {
    if (IsNumericLiteral(text)) return std::string(text).append(wildcard);
    return Quoted(text, wildcard);
}

std::string_view Wildcard(std::uint16_t code, ValueForm form) {
    bool startsWith = code == kOperatorStartsWith ||
                      (code == kOperatorNotStartsWith && form == ValueForm::Pattern);
    return form != ValueForm::Comparison && startsWith ? "%" : "";
}

// A date literal of the ANSI form: the double-quoted date text between single
// quotes, so that it reads as a literal whatever QUOTED_IDENTIFIER says, with
// a pattern's wildcard inside them.
std::string AnsiDateText(std::string_view value, std::string_view wildcard) {
    bool doubleQuoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (!doubleQuoted) return std::string(value) + std::string(wildcard);
    return Quoted(value.substr(1, value.size() - 2), wildcard);
}

}  // namespace

std::string ConditionValueText(std::uint16_t valueType, const char* text, std::uint16_t code,
                               ValueForm form, JoinForm joins) {
    std::string_view value = TextOf(text);
    std::string_view wildcard = Wildcard(code, form);
    switch (valueType) {
        case kValueText:
        case kValueTextOther:
            return Quoted(value, wildcard);
        case kValueDate:
            if (joins == JoinForm::Ansi) return AnsiDateText(value, wildcard);
            return std::string(value) + std::string(wildcard);
        case kValueDateTime:
            return std::string(value) + std::string(wildcard);
        case kValueTruth:
            if (form == ValueForm::Comparison && !value.empty()) {
                char first = value.front();
                if (first == 'f' || first == 'F' || first == '0') return "0";
                if (first == 't' || first == 'T' || first == '1') return "1";
            }
            return Unquoted(value, wildcard);
        default:
            return Unquoted(value, wildcard);
    }
}

}  // namespace sqlbuild
