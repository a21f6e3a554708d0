// Tokenizer and renderer for the client dialect; see sql_lexer.h.
#include "tools/tdsserver/sql_lexer.h"

#include <cctype>

namespace tds {
namespace {

// Splits client SQL into tokens and writes token ranges back as text for SQLite. Tokenize walks
// the input once and picks a branch by the current character; Quoted strips delimiters and
// undoubles them, and RenderTokens puts quoting back through Quote. In between, IsWord,
// FindTopLevel and EndsFromClause find keywords in the token vector without regard to the case of
// the input. Spacing survives only as a flag on each token, so a run of blanks or comments between
// two tokens comes back as one space.
bool WordStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '#' ||
           static_cast<unsigned char>(c) >= 0x80;
}
// Digits, $ and @ continue a word but don't start one, so a leading digit reaches Tokenize's
// number branch and a leading @ its variable branch.
bool WordChar(char c) {
    return WordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$' || c == '@';
}

// Reads a quoted run starting at s[i] == quote; doubled quotes stand for one.
bool Quoted(std::string_view s, std::size_t& i, char close, std::string& out) {
    ++i;
    for (; i < s.size(); ++i) {
        if (s[i] == close) {
            // Looks one ahead before ending the run: 'it''s' gives it's, while a quote at the very
            // end of s has no partner and closes.
            if (i + 1 < s.size() && s[i + 1] == close) {
                out.push_back(close);
                ++i;
                continue;
            }
            ++i;
            return true;
        }
        out.push_back(s[i]);
    }
    return false;
}

// The reverse of Quoted: a"b with q as " becomes "a""b", and an empty s becomes just the two
// quotes.
std::string Quote(std::string_view s, char q) {
    std::string out(1, q);
    for (char c : s) {
        out.push_back(c);
        if (c == q) out.push_back(q);
    }
    out.push_back(q);
    return out;
}

}  // namespace

// Works byte by byte. The cast is needed because toupper is undefined for negative values other
// than EOF, which bytes from 0x80 up become where char is signed.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Depth starts at zero at from, so from must sit at the nesting level to search. In SELECT (SELECT
// a FROM b) FROM c, a search for FROM from index 0 passes the inner one at depth 1 and returns the
// last.
std::size_t FindTopLevel(const std::vector<Token>& t, std::size_t from, std::string_view word) {
    int depth = 0;
    for (std::size_t i = from; i < t.size(); ++i) {
        if (t[i].IsOp("(")) ++depth;
        if (t[i].IsOp(")")) --depth;
        if (depth == 0 && t[i].IsWord(word)) return i;
    }
    return t.size();
}

bool IsNamePart(const Token& t) {
    return t.kind == Token::Kind::Word || t.kind == Token::Kind::Name;
}

bool EndsFromClause(const Token& t) {
    static constexpr std::string_view kEnds[] = {"WHERE",   "GROUP", "ORDER",  "HAVING",   "UNION",
                                                 "COMPUTE", "FOR",   "EXCEPT", "INTERSECT"};
    for (auto w : kEnds) {
        if (t.IsWord(w)) return true;
    }
    return false;
}

// up must be in capitals, since only the token's side is converted. A bracketed name doesn't
// match, so [order] can name a table where ORDER would end the clause.
bool Token::IsWord(std::string_view up) const {
    if (kind != Kind::Word || text.size() != up.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != up[i]) return false;
    }
    return true;
}

// Appends to out without clearing it; on failure the tokens read before the error stay there.
bool Tokenize(std::string_view s, std::vector<Token>& out, std::string& error) {
    std::size_t i = 0;
    bool space = false;
    while (i < s.size()) {
        char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = true;
            ++i;
            continue;
        }
        // Comments are tested before operators, or -- would come out as two minus signs.
        if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            while (i < s.size() && s[i] != '\n') ++i;
            space = true;
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            std::size_t end = s.find("*/", i + 2);
            // A block comment left open runs to the end of the input and is no error.
            i = end == std::string_view::npos ? s.size() : end + 2;
            space = true;
            continue;
        }
        Token t{Token::Kind::Op, {}, {}, space};
        space = false;
        if (c == '\'' || c == '"') {
            t.kind = Token::Kind::String;
            t.doubleQuoted = c == '"';
            if (!Quoted(s, i, c, t.text)) {
                error = "Unclosed quotation mark after the character string '" + t.text + "'.";
                return false;
            }
        } else if (c == '[') {
            t.kind = Token::Kind::Name;
            if (!Quoted(s, i, ']', t.text)) {
                error = "Unclosed bracket in name '" + t.text + "'.";
                return false;
            }
        } else if (c == '{') {
            // {ts '...'}, {d '...'}, {t '...'}
            std::size_t j = i + 1;
            while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
            std::string word;
            while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j])))
                word.push_back(s[j++]);
            while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
            std::string value;
            // j runs ahead while i stays at the brace until the whole escape is read. {d
            // '2024-01-31'} ends with text d and value 2024-01-31.
            if (word.empty() || j >= s.size() || s[j] != '\'' || !Quoted(s, j, '\'', value)) {
                error = "Incorrect syntax near '{'.";
                return false;
            }
            while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
            if (j >= s.size() || s[j] != '}') {
                error = "Incorrect syntax near '{'.";
                return false;
            }
            i = j + 1;
            t.kind = Token::Kind::Escape;
            t.text = word;
            t.value = value;
        } else if (c == '@') {
            t.kind = Token::Kind::Variable;
            while (i < s.size() && (s[i] == '@' || WordChar(s[i]))) t.text.push_back(s[i++]);
        } else if (WordStart(c)) {
            t.kind = Token::Kind::Word;
            while (i < s.size() && WordChar(s[i])) t.text.push_back(s[i++]);
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < s.size() &&
                    std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            t.kind = Token::Kind::Number;
            while (i < s.size() &&
                   (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.')) {
                // A sign joins the number only right after an e: 1e-5 is one token, 1-5 is three.
                bool exponent = (s[i] == 'e' || s[i] == 'E') && i + 1 < s.size() &&
                                (s[i + 1] == '-' || s[i + 1] == '+');
                t.text.push_back(s[i++]);
                if (exponent) t.text.push_back(s[i++]);
            }
        } else {
            static constexpr std::string_view kTwo[] = {
                "*=", "=*", "<>", "!=", "<=", ">=", "!<", "!>", "||"};
            t.text = std::string(1, c);
            for (auto two : kTwo) {
                // At the last character substr yields a single character, no pair matches, and the
                // one-character operator stands.
                if (s.substr(i, 2) == two) t.text = std::string(two);
            }
            i += t.text.size();
        }
        out.push_back(std::move(t));
    }
    return true;
}

std::string RenderTokens(const std::vector<Token>& tokens, std::size_t begin, std::size_t end) {
    std::string out;
    for (std::size_t i = begin; i < end && i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        // The first token's space is dropped, so a rendered range doesn't begin with a blank.
        if (i > begin && t.spaceBefore) out.push_back(' ');
        switch (t.kind) {
            case Token::Kind::Name:
                out += Quote(t.text, '"');
                break;
            case Token::Kind::String:
                // Double-quoted texts still of kind String come out single-quoted too, as
                // literals.
                out += Quote(t.text, '\'');
                break;
            case Token::Kind::Escape:
                // Only the quoted text goes out; the escape's keyword is dropped, as SQLite has no
                // brace syntax.
                out += Quote(t.value, '\'');
                break;
            default:
                out += t.text;
        }
    }
    return out;
}

}  // namespace tds
