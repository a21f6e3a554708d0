// Exact decimal functions and aggregates; see exactfuncs.h.
#include "exactfuncs.h"

#include <sqlite3.h>

#include <cstdint>

#include "numbers.h"
#include "sqlfuncs.h"

namespace tds {
namespace {

// Gives SQLite exact decimal operators and aggregates under tds_ names. A scalar call runs from
// its thin wrapper into binary, which checks for NULL, converts, calculates and returns the value
// through resultExact. An aggregate call runs accumulate for each row and one of the final
// callbacks at the end. Both stages reach the same running state through SQLite's aggregate
// context, and finished decides whether that state yields a value, NULL or an error.
constexpr const char* kOverflow =
    "Arithmetic overflow error converting expression to data type "
    "numeric.";

// Keeps the scale within 0..kMaxPrecision, the range powerOfTen and the rescaling are given here.
int scaleArgument(sqlite3_value* v) {
    const int scale = sqlite3_value_int(v);
    return scale < 0 ? 0 : scale > kMaxPrecision ? kMaxPrecision : scale;
}

// A result of up to 15 significant digits goes back as the nearest double,
// which prints and rounds back to the same digits (and sorts as a number);
// a longer one as its exact text.
void resultExact(sqlite3_context* ctx, const Exact& e) {
    // The limit on magnitude also makes the cast to 64 bits lossless. A small magnitude with a
    // scale above 15 still takes the text path.
    if (e.magnitude < powerOfTen(15) && e.scale <= 15) {
        const double d = static_cast<double>(static_cast<uint64_t>(e.magnitude)) /
                         static_cast<double>(static_cast<uint64_t>(powerOfTen(e.scale)));
        sqlite3_result_double(ctx, e.negative ? -d : d);
        return;
    }
    const std::string text = exactText(e);
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because the string dies on
    // return.
    sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void binary(sqlite3_context* ctx, sqlite3_value** argv, char op) {
    // A NULL operand wins over every later check, division by zero included.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    auto a = exactOf(valueOf(argv[0]));
    auto b = exactOf(valueOf(argv[1]));
    if (!a || !b) return sqlite3_result_error(ctx, "Error converting data type to numeric.", -1);
    const int scale = scaleArgument(argv[2]);
    Exact out;
    bool ok = false;
    switch (op) {
        case '+':
        case '-':
            // Either step may fail, the sum itself or fitting it to the scale; both end in the
            // overflow error below.
            ok = addExact(*a, *b, op == '-', out) && rescale(out, scale);
            break;
        case '*':
            ok = multiplyExact(*a, *b, out) && rescale(out, scale);
            break;
        default:
            // The divisor is checked before dividing so that this case gets its own message.
            if (b->magnitude == 0)
                return sqlite3_result_error(ctx, "Divide by zero error encountered.", -1);
            ok = divideExact(*a, *b, scale, out);
    }
    if (!ok) return sqlite3_result_error(ctx, kOverflow, -1);
    resultExact(ctx, out);
}

void add(sqlite3_context* ctx, int, sqlite3_value** argv) {
    binary(ctx, argv, '+');
}
void subtract(sqlite3_context* ctx, int, sqlite3_value** argv) {
    binary(ctx, argv, '-');
}
void multiply(sqlite3_context* ctx, int, sqlite3_value** argv) {
    binary(ctx, argv, '*');
}
void divide(sqlite3_context* ctx, int, sqlite3_value** argv) {
    binary(ctx, argv, '/');
}

// The running state of the aggregates, in SQLite's zeroed aggregate memory.
struct Running {
    // The state starts as zeroed bytes, so every field must be valid and mean "nothing yet" when
    // zero.
    Exact sum;
    int64_t count;
    int scale;
    bool failed;
};

// SQLite's aggregate memory is 8-byte aligned; the 128-bit sum needs 16.
Running* aligned(void* memory) {
    if (!memory) return nullptr;
    const auto at = reinterpret_cast<uintptr_t>(memory);
    // Adds alignment - 1 and clears the low bits: with 16, 0x1008 becomes 0x1010 and 0x1010 stays
    // as it is.
    return reinterpret_cast<Running*>((at + alignof(Running) - 1) & ~(alignof(Running) - 1));
}

// SQLite returns the same block for the whole group, so the step and final calls arrive at the
// same aligned address.
Running* running(sqlite3_context* ctx, int bytes) {
    return aligned(sqlite3_aggregate_context(ctx, bytes));
}
constexpr int kRunningBytes = static_cast<int>(sizeof(Running) + alignof(Running));

void accumulate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    Running* r = running(ctx, kRunningBytes);
    // NULLs are left out of both sum and count, as SQL aggregates require.
    if (!r || r->failed || sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
    if (argc > 1) r->scale = scaleArgument(argv[1]);
    auto v = exactOf(valueOf(argv[0]));
    // The sum is both input and output. A failure is only recorded here and reported by finished.
    if (!v || !addExact(r->sum, *v, false, r->sum)) {
        r->failed = true;
        return;
    }
    ++r->count;
}

// The aggregate's end: null without rows, an error after an overflow.
Running* finished(sqlite3_context* ctx) {
    // Asking for 0 bytes gives null when no row was stepped, which is how an empty group is
    // recognised.
    Running* r = running(ctx, 0);
    if (r && r->failed) {
        sqlite3_result_error(ctx, kOverflow, -1);
        return nullptr;
    }
    if (!r || r->count == 0) {
        sqlite3_result_null(ctx);
        return nullptr;
    }
    return r;
}

void sumFinal(sqlite3_context* ctx) {
    if (Running* r = finished(ctx)) resultExact(ctx, r->sum);
}

// The row count as a decimal with scale 0, to serve as the divisor in avgFinal.
Exact countOf(const Running& r) {
    return Exact{false, static_cast<Magnitude>(r.count), 0};
}

void avgFinal(sqlite3_context* ctx) {
    Running* r = finished(ctx);
    if (!r) return;
    Exact out;
    // The quotient is computed at the scale the SQL call passed, kept in the state by accumulate.
    if (!divideExact(r->sum, countOf(*r), r->scale, out))
        return sqlite3_result_error(ctx, kOverflow, -1);
    resultExact(ctx, out);
}

void integerAvgFinal(sqlite3_context* ctx) {
    Running* r = finished(ctx);
    if (!r) return;
    rescale(r->sum, 0);
    // The sign is put back after an unsigned division, so the result truncates toward zero: -5
    // over 2 rows gives -2.
    const auto quotient = static_cast<int64_t>(r->sum.magnitude / static_cast<Magnitude>(r->count));
    sqlite3_result_int64(ctx, r->sum.negative ? -quotient : quotient);
}

}  // namespace

void registerExactFunctions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "tds_add", 3, flags, nullptr, add, nullptr, nullptr);
    sqlite3_create_function(db, "tds_subtract", 3, flags, nullptr, subtract, nullptr, nullptr);
    sqlite3_create_function(db, "tds_multiply", 3, flags, nullptr, multiply, nullptr, nullptr);
    sqlite3_create_function(db, "tds_divide", 3, flags, nullptr, divide, nullptr, nullptr);
    // The final callback is what sets the aggregates apart, as all of them use accumulate for
    // their rows.
    sqlite3_create_function(db, "tds_sum", 1, flags, nullptr, nullptr, accumulate, sumFinal);
    sqlite3_create_function(db, "tds_avg", 2, flags, nullptr, nullptr, accumulate, avgFinal);
    sqlite3_create_function(db, "tds_integer_avg", 1, flags, nullptr, nullptr, accumulate,
                            integerAvgFinal);
}

}  // namespace tds
