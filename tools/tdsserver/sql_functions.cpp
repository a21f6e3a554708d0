// Function registrations; see sql_functions.h.
#include "tools/tdsserver/sql_functions.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "tools/charset/cp1252.h"
#include "tools/tdsserver/charset.h"
#include "tools/tdsserver/collation.h"
#include "tools/tdsserver/exact_functions.h"

namespace tds {
namespace {

// Matches CP1252 text against a pattern with %, _, [abc], [a-z], [^...].
bool LikeMatch(std::string_view s, std::string_view p, int escape) {
    // starP is the pattern position just after the last % seen, npos until there is one; starS is
    // the text position from which the pattern after that % was last tried.
    std::size_t si = 0, pi = 0, starP = std::string_view::npos, starS = 0;
    // Matches one text character against the pattern element at pp and moves pp past that element,
    // which may be several bytes long for an escape pair or a set. pp can move even when the match
    // fails, so callers pass a copy.
    auto matchOne = [&](std::size_t& pp, unsigned char c) -> bool {
        unsigned char pc = static_cast<unsigned char>(p[pp]);
        // Tested before _ and [ so that an escaped wildcard is compared as a plain character. An
        // escape character that ends the pattern has nothing to escape and stands for itself.
        if (escape >= 0 && pc == escape && pp + 1 < p.size()) {
            pp += 2;
            return FoldCase(static_cast<unsigned char>(p[pp - 1])) == FoldCase(c);
        }
        if (pc == '_') {
            ++pp;
            return true;
        }
        if (pc == '[') {
            std::size_t close = p.find(']', pp + 1);
            // A [ without a closing ] falls through and is compared as an ordinary character.
            if (close != std::string_view::npos) {
                std::size_t k = pp + 1;
                bool negate = k < close && p[k] == '^';
                if (negate) ++k;
                bool found = false;
                for (; k < close; ++k) {
                    unsigned char lo = FoldCase(static_cast<unsigned char>(p[k]));
                    unsigned char hi = lo;
                    // A dash makes a range only with a character on both sides inside the
                    // brackets: [a-cx] is tested as a to c, then x, while in [a-] the dash is an
                    // ordinary member.
                    if (k + 2 < close && p[k + 1] == '-') {
                        hi = FoldCase(static_cast<unsigned char>(p[k + 2]));
                        k += 2;
                    }
                    unsigned char fc = FoldCase(c);
                    if (fc >= lo && fc <= hi) found = true;
                }
                pp = close + 1;
                return found != negate;
            }
        }
        ++pp;
        return FoldCase(pc) == FoldCase(c);
    };
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '%') {
            // The % first stands for no characters at all; each later failure makes it take in one
            // more.
            starP = ++pi;
            starS = si;
            continue;
        }
        std::size_t next = pi;
        if (pi < p.size() && matchOne(next, static_cast<unsigned char>(s[si]))) {
            pi = next;
            ++si;
            continue;
        }
        if (starP == std::string_view::npos) return false;
        // Retrying the last % is enough, since an earlier one taking more text could not match
        // anything new. For 'abcbd' against 'a%bd', the tail 'bd' fails at the first b, fails at
        // c, then fits at the second b.
        pi = starP;
        si = ++starS;
    }
    while (pi < p.size() && p[pi] == '%') ++pi;
    // The text is used up, so whatever is left of the pattern had to be % signs, which match
    // nothing. Empty text therefore matches '' and '%', but not '_'.
    return pi == p.size();
}

// The view points into SQLite's own buffer and lasts only as long as the value stays unchanged.
// The text call must come before the byte count, because it may convert the value and so change
// its length. NULL gives an empty view.
std::string_view TextArg(sqlite3_value* v) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return t ? std::string_view(t, static_cast<std::size_t>(sqlite3_value_bytes(v)))
             : std::string_view();
}

void Like(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // SQLite calls like(pattern, text [, escape]).
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // -1 equals no byte, so it means that there is no escape character. An ESCAPE argument that
    // isn't exactly one CP1252 byte leaves it so.
    int escape = -1;
    if (argc == 3) {
        std::string e = Utf8ToCp1252(TextArg(argv[2]));
        if (e.size() == 1) escape = static_cast<unsigned char>(e[0]);
    }
    // In CP1252 a character is one byte, so _ takes a whole é, which UTF-8 stores in two.
    std::string pattern = Utf8ToCp1252(TextArg(argv[0]));
    std::string text = Utf8ToCp1252(TextArg(argv[1]));
    sqlite3_result_int(ctx, LikeMatch(text, pattern, escape) ? 1 : 0);
}

void Isnull(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_result_value(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL ? argv[1] : argv[0]);
}

void Len(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    // Counts characters rather than UTF-8 bytes, without trailing spaces: 'ab  ' gives 2, and a
    // string of spaces gives 0.
    std::string s = Utf8ToCp1252(TextArg(argv[0]));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(s.size()));
}

void Datalength(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    // Trailing spaces count here, unlike in Len: 'ab  ' gives 4. A blob is measured as it is,
    // without conversion.
    sqlite3_int64 n = sqlite3_value_type(argv[0]) == SQLITE_BLOB
                          ? sqlite3_value_bytes(argv[0])
                          : static_cast<sqlite3_int64>(Utf8ToCp1252(TextArg(argv[0])).size());
    sqlite3_result_int64(ctx, n);
}

void Getdate(sqlite3_context* ctx, int, sqlite3_value**) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[40];
    // The clock is read in whole seconds, so the milliseconds are always zero.
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S.000", &local);
    // SQLITE_TRANSIENT makes SQLite copy the text, as buf is gone once the function returns.
    sqlite3_result_text(ctx, buf, -1, SQLITE_TRANSIENT);
}

void Substring(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::string s = Utf8ToCp1252(TextArg(argv[0]));
    sqlite3_int64 start = sqlite3_value_int64(argv[1]), count = sqlite3_value_int64(argv[2]);
    sqlite3_int64 from = start < 1 ? 0 : start - 1;
    // The end is taken from the unclamped start, so positions before the first character use up
    // the count: start 0 with count 3 gives end 2, the first two characters. A start past the text
    // or a negative count leaves from at or beyond end, and the result is empty.
    sqlite3_int64 end = start - 1 + count;
    if (end > static_cast<sqlite3_int64>(s.size())) end = static_cast<sqlite3_int64>(s.size());
    std::string out =
        from < end ? s.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(end - from))
                   : "";
    std::string utf8 = charset::Cp1252ToUtf8(out);
    sqlite3_result_text(ctx, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

}  // namespace

ValueRef ValueOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            return {Value::Kind::Integer, sqlite3_value_int64(v), 0, {}};
        case SQLITE_FLOAT:
            return {Value::Kind::Real, 0, sqlite3_value_double(v), {}};
        case SQLITE_TEXT: {
            const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
            return {Value::Kind::Text, 0, 0, {t, static_cast<std::size_t>(sqlite3_value_bytes(v))}};
        }
        case SQLITE_BLOB: {
            const auto* b = static_cast<const char*>(sqlite3_value_blob(v));
            const auto n = static_cast<std::size_t>(sqlite3_value_bytes(v));
            // SQLite returns a null pointer for a zero-length blob, which still has to come out as
            // a Blob and not as NULL.
            return {Value::Kind::Blob, 0, 0, b ? std::string_view(b, n) : std::string_view()};
        }
        default:
            return {};
    }
}

namespace {

// a / b and a % b as SQL Server computes them: integers truncate, a zero
// divisor is an error rather than NULL.
void DivideOrRemainder(sqlite3_context* ctx, sqlite3_value** argv, bool remainder) {
    sqlite3_value* a = argv[0];
    sqlite3_value* b = argv[1];
    if (sqlite3_value_type(a) == SQLITE_NULL || sqlite3_value_type(b) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    // The numeric type also sees text that looks like a number, so '7' divided by 2 is integer
    // division and gives 3. One real operand is enough to move both to floating point.
    const bool integers = sqlite3_value_numeric_type(a) == SQLITE_INTEGER &&
                          sqlite3_value_numeric_type(b) == SQLITE_INTEGER;
    if (integers) {
        const sqlite3_int64 x = sqlite3_value_int64(a), y = sqlite3_value_int64(b);
        if (y == 0) return sqlite3_result_error(ctx, "Divide by zero error encountered.", -1);
        // The quotient would be one more than the largest 64-bit integer. The remainder is refused
        // too, since C++ leaves x % y undefined whenever x / y doesn't fit.
        if (y == -1 && x == INT64_MIN)
            return sqlite3_result_error(
                ctx, "Arithmetic overflow error converting expression to data type bigint.", -1);
        return sqlite3_result_int64(ctx, remainder ? x % y : x / y);
    }
    const double x = sqlite3_value_double(a), y = sqlite3_value_double(b);
    if (y == 0) return sqlite3_result_error(ctx, "Divide by zero error encountered.", -1);
    sqlite3_result_double(ctx, remainder ? std::fmod(x, y) : x / y);
}

void Quotient(sqlite3_context* ctx, int, sqlite3_value** argv) {
    DivideOrRemainder(ctx, argv, false);
}
void RemainderOf(sqlite3_context* ctx, int, sqlite3_value** argv) {
    DivideOrRemainder(ctx, argv, true);
}

}  // namespace

void RegisterSqlFunctions(sqlite3* db) {
    // SQLITE_DETERMINISTIC lets SQLite reuse a result for the same arguments. getdate is
    // registered without it because its value changes with the clock.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // SQLite's LIKE operator calls the function named like, so these two registrations, without
    // and with ESCAPE, replace its built-in matching on this connection.
    sqlite3_create_function(db, "like", 2, flags, nullptr, Like, nullptr, nullptr);
    sqlite3_create_function(db, "like", 3, flags, nullptr, Like, nullptr, nullptr);
    sqlite3_create_function(db, "isnull", 2, flags, nullptr, Isnull, nullptr, nullptr);
    sqlite3_create_function(db, "len", 1, flags, nullptr, Len, nullptr, nullptr);
    sqlite3_create_function(db, "datalength", 1, flags, nullptr, Datalength, nullptr, nullptr);
    sqlite3_create_function(db, "substring", 3, flags, nullptr, Substring, nullptr, nullptr);
    sqlite3_create_function(db, "getdate", 0, SQLITE_UTF8, nullptr, Getdate, nullptr, nullptr);
    sqlite3_create_function(db, "tds_quotient", 2, flags, nullptr, Quotient, nullptr, nullptr);
    sqlite3_create_function(db, "tds_remainder", 2, flags, nullptr, RemainderOf, nullptr, nullptr);
    RegisterExactFunctions(db);
    RegisterCollation(db);
}

}  // namespace tds
