// The case-insensitive, accent-sensitive text order; see collation.h.
#include "tools/tdsserver/collation.h"

#include <sqlite3.h>

#include <array>

#include "tools/tdsserver/charset.h"

namespace tds {
namespace {

// A folded letter without its accent: the first level of the order.
constexpr std::array<unsigned char, 256> BaseLetters() {
    std::array<unsigned char, 256> base{};
    // Every byte starts as its own base, so only the accented letters need an entry below.
    for (std::size_t c = 0; c < base.size(); ++c) base[c] = static_cast<unsigned char>(c);
    constexpr std::string_view kAccented =
        "\xE0\xE1\xE2\xE3\xE4\xE5\xE7\xE8\xE9\xEA\xEB\xEC\xED"
        "\xEE\xEF\xF1\xF2\xF3\xF4\xF5\xF6\xF8\xF9\xFA\xFB\xFC"
        "\xFD\xFF\x9A\x9E\x9C\xDF";
    // Runs parallel to kAccented: the letter at position k is the base of the byte at position k,
    // so both strings must change together.
    constexpr std::string_view kBase = "aaaaaaceeeeiiiinoooooouuuuyyszos";
    for (std::size_t k = 0; k < kAccented.size(); ++k)
        base[static_cast<unsigned char>(kAccented[k])] = static_cast<unsigned char>(kBase[k]);
    return base;
}
constexpr std::array<unsigned char, 256> kBaseLetter = BaseLetters();

// Removes only the space character. A string of nothing but blanks becomes empty and so equals the
// empty string.
std::string_view WithoutTrailingBlanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

bool IsAscii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Compares in three steps: base letters from left to right, then length, then the first accent
// difference. "äa" sorts before "ab" because the second letter decides, while "a" and "ä" differ
// only in the last step and give -1.
int CompareCp1252(std::string_view a, std::string_view b) {
    a = WithoutTrailingBlanks(a);
    b = WithoutTrailingBlanks(b);
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    int accents = 0;  // the first accent difference decides between equal letters
    for (std::size_t i = 0; i < n; ++i) {
        // Folding comes first because kBaseLetter is looked up with folded bytes.
        const unsigned char x = FoldCase(static_cast<unsigned char>(a[i]));
        const unsigned char y = FoldCase(static_cast<unsigned char>(b[i]));
        if (kBaseLetter[x] != kBaseLetter[y]) return kBaseLetter[x] < kBaseLetter[y] ? -1 : 1;
        if (accents == 0 && x != y) accents = x < y ? -1 : 1;
    }
    // Length ranks above accents: a text that is a prefix of the other by base letters sorts
    // first, whatever its accents.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return accents;
}

// The callback SQLite calls with lengths and unterminated bytes, hence the views. The first
// argument is the unused context given at registration.
int Collate(void*, int aLength, const void* a, int bLength, const void* b) {
    const std::string_view x(static_cast<const char*>(a), static_cast<std::size_t>(aLength));
    const std::string_view y(static_cast<const char*>(b), static_cast<std::size_t>(bLength));
    return CompareText(x, y);
}

}  // namespace

unsigned char FoldCase(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    // Capitals in this range lie 32 below their small letters. 0xD7 is the multiplication sign,
    // which has no case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
    if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 16);
    // The small form of this letter is not at a fixed distance like the others, so it is named
    // outright.
    if (c == 0x9F) return 0xFF;
    return c;
}

int CompareText(std::string_view a, std::string_view b) {
    // ASCII bytes mean the same in UTF-8 and CP1252, so the common case is compared in place
    // without building converted strings. Otherwise both sides are converted, and characters
    // CP1252 lacks compare as question marks.
    if (IsAscii(a) && IsAscii(b)) return CompareCp1252(a, b);
    return CompareCp1252(Utf8ToCp1252(a), Utf8ToCp1252(b));
}

// A collation belongs to one SQLite connection, so each handle needs its own call.
void RegisterCollation(sqlite3* db) {
    sqlite3_create_collation(db, "BINARY", SQLITE_UTF8, nullptr, Collate);
    sqlite3_create_collation(db, "tds_ci", SQLITE_UTF8, nullptr, Collate);
}

// Copies the tokens to a new list and closes each sort item when its end is seen. "ORDER BY a
// DESC, f(b, c)" becomes "ORDER BY a COLLATE tds_ci DESC, f(b, c) COLLATE tds_ci".
void CollateSortedItems(std::vector<Token>& tokens) {
    static constexpr std::string_view kEnds[] = {"HAVING",    "ORDER",   "UNION", "EXCEPT",
                                                 "INTERSECT", "COMPUTE", "FOR",   "LIMIT"};
    auto ends = [](const Token& t) {
        for (auto w : kEnds) {
            if (t.IsWord(w)) return true;
        }
        return false;
    };
    const Token collate{Token::Kind::Word, "COLLATE", {}, true};
    const Token name{Token::Kind::Word, "tds_ci", {}, true};
    std::vector<Token> out;
    out.reserve(tokens.size() + 8);
    std::vector<bool> sorting{false};  // per parenthesis depth: inside ORDER BY or GROUP BY
    auto closeItem = [&] {
        // before a trailing ASC or DESC
        std::size_t at = out.size();
        // COLLATE belongs to the expression and must stand before the direction word.
        if (at > 0 && (out[at - 1].IsWord("ASC") || out[at - 1].IsWord("DESC"))) --at;
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), {collate, name});
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        // The bottom entry is never popped, so sorting.back() stays valid even with an unmatched
        // parenthesis.
        const bool closing = t.IsOp(")") && sorting.size() > 1;
        // This runs before t is copied, so the collation lands in front of the comma, parenthesis
        // or keyword. A comma leaves the list open for its next item; the others end it.
        if (sorting.back() && (closing || ends(t) || t.IsOp(","))) {
            closeItem();
            if (!t.IsOp(",")) sorting.back() = false;
        }
        if (closing) sorting.pop_back();
        out.push_back(t);
        // A new depth starts outside any list, so commas between function arguments do not end a
        // sort item.
        if (t.IsOp("(")) sorting.push_back(false);
        // ORDER also ends an open GROUP BY list above before it starts its own list here.
        if ((t.IsWord("ORDER") || t.IsWord("GROUP")) && i + 1 < tokens.size() &&
            tokens[i + 1].IsWord("BY")) {
            out.push_back(tokens[++i]);
            sorting.back() = true;
        }
    }
    // A list that runs to the end of the statement has no token to close its last item.
    if (sorting.back()) closeItem();
    tokens = std::move(out);
}

// Tags a literal that directly follows a comparison operator: "name = 'x'" becomes "name = 'x'
// COLLATE tds_ci". In SQLite an explicit COLLATE on an operand overrides the column's collation.
// In an assignment, which looks the same here, the suffix leaves the value unchanged.
void CollateTextLiterals(std::vector<Token>& tokens) {
    static constexpr std::string_view kComparisons[] = {"=",  "<>", "!=", "<", ">",
                                                        "<=", ">=", "!<", "!>"};
    std::vector<Token> out;
    out.reserve(tokens.size() + 4);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        out.push_back(tokens[i]);
        // The first token has no predecessor to look at.
        if (tokens[i].kind != Token::Kind::String || i == 0) continue;
        bool compared = false;
        for (auto op : kComparisons) compared = compared || tokens[i - 1].IsOp(op);
        if (!compared) continue;
        out.push_back(Token{Token::Kind::Word, "COLLATE", {}, true});
        out.push_back(Token{Token::Kind::Word, "tds_ci", {}, true});
    }
    tokens = std::move(out);
}

}  // namespace tds
