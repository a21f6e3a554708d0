// Exact decimal functions and aggregates; see exact_functions.h.
#include "tools/tdsserver/exact_functions.h"

#include <sqlite3.h>

#include <cstdint>

#include "tools/tdsserver/numbers.h"
#include "tools/tdsserver/sql_functions.h"

namespace tds {
namespace {

// Computes decimal arithmetic, sums and averages for SQLite on exact values.
// RegisterExactFunctions ties the SQL names to callbacks. The scalar callbacks go through Binary,
// which converts both operands, computes at the requested scale and passes the value to
// ResultExact. The aggregates share Accumulate as their step, which keeps a Running state in
// SQLite's memory for the group. Their final callbacks get that state through Finished, so errors
// and empty groups are settled in one place.
constexpr const char* kOverflow =
    "Arithmetic overflow error converting expression to data type "
    "numeric.";

// Clamps the scale to 0..kMaxPrecision, so -1 becomes 0; a NULL argument reads as 0 too.
int ScaleArgument(sqlite3_value* v) {
    const int scale = sqlite3_value_int(v);
    return scale < 0 ? 0 : scale > kMaxPrecision ? kMaxPrecision : scale;
}

// A result of up to 15 significant digits goes back as the nearest double,
// which prints and rounds back to the same digits (and sorts as a number);
// a longer one as its exact text.
void ResultExact(sqlite3_context* ctx, const Exact& e) {
    // Below 10^15 both the magnitude and the power of ten fit a double exactly, so the single
    // division gives the nearest double: magnitude 12345 with scale 2 becomes 123.45.
    if (e.magnitude < PowerOfTen(15) && e.scale <= 15) {
        const double d = static_cast<double>(static_cast<std::uint64_t>(e.magnitude)) /
                         static_cast<double>(static_cast<std::uint64_t>(PowerOfTen(e.scale)));
        sqlite3_result_double(ctx, e.negative ? -d : d);
        return;
    }
    const std::string text = ExactText(e);
    sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Binary(sqlite3_context* ctx, sqlite3_value** argv, char op) {
    // NULL is tested before the divisor, so NULL / 0 gives NULL and not an error.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    auto a = ExactOf(ValueOf(argv[0]));
    auto b = ExactOf(ValueOf(argv[1]));
    if (!a || !b) return sqlite3_result_error(ctx, "Error converting data type to numeric.", -1);
    const int scale = ScaleArgument(argv[2]);
    Exact out;
    bool ok = false;
    switch (op) {
        case '+':
        case '-':
            ok = AddExact(*a, *b, op == '-', out) && Rescale(out, scale);
            break;
        case '*':
            ok = MultiplyExact(*a, *b, out) && Rescale(out, scale);
            break;
        default:
            // Zero has to be caught here, because a false result from DivideExact is reported as
            // an overflow.
            if (b->magnitude == 0)
                return sqlite3_result_error(ctx, "Divide by zero error encountered.", -1);
            ok = DivideExact(*a, *b, scale, out);
    }
    if (!ok) return sqlite3_result_error(ctx, kOverflow, -1);
    ResultExact(ctx, out);
}

void Add(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Binary(ctx, argv, '+');
}
void Subtract(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Binary(ctx, argv, '-');
}
void Multiply(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Binary(ctx, argv, '*');
}
void Divide(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Binary(ctx, argv, '/');
}

// The running state of the aggregates, in SQLite's zeroed aggregate memory.
struct Running {
    // No constructor runs on this memory: zeroed bytes must mean sum 0, no rows, scale 0 and not
    // failed.
    Exact sum;
    std::int64_t count;
    int scale;
    bool failed;
};

// SQLite's aggregate memory is 8-byte aligned; the 128-bit sum needs 16.
Running* Aligned(void* memory) {
    if (!memory) return nullptr;
    const auto at = reinterpret_cast<uintptr_t>(memory);
    // Rounds up to the next multiple of the alignment; with 16, an address ending in 0x08 moves on
    // to the next one ending in 0x00.
    return reinterpret_cast<Running*>((at + alignof(Running) - 1) & ~(alignof(Running) - 1));
}

Running* RunningOf(sqlite3_context* ctx, int bytes) {
    return Aligned(sqlite3_aggregate_context(ctx, bytes));
}
// The extra alignment bytes leave room for the shift made by Aligned.
constexpr int kRunningBytes = static_cast<int>(sizeof(Running) + alignof(Running));

void Accumulate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    Running* r = RunningOf(ctx, kRunningBytes);
    // The state is already allocated when a NULL is skipped, so a group of NULLs ends with count
    // 0. After a failure the later rows are ignored.
    if (!r || r->failed || sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
    // Only the two-argument tds_avg passes a scale; otherwise it stays 0.
    if (argc > 1) r->scale = ScaleArgument(argv[1]);
    auto v = ExactOf(ValueOf(argv[0]));
    if (!v || !AddExact(r->sum, *v, false, r->sum)) {
        r->failed = true;
        return;
    }
    ++r->count;
}

// The aggregate's end: null without rows, an error after an overflow.
Running* Finished(sqlite3_context* ctx) {
    // Size 0 allocates nothing: SQLite returns null if no step ran for the group.
    Running* r = RunningOf(ctx, 0);
    // Tested before the count, since a failure on the first value leaves count at 0 and would
    // otherwise end as NULL.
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

void SumFinal(sqlite3_context* ctx) {
    if (Running* r = Finished(ctx)) ResultExact(ctx, r->sum);
}

Exact CountOf(const Running& r) {
    return Exact{false, static_cast<Magnitude>(r.count), 0};
}

void AvgFinal(sqlite3_context* ctx) {
    Running* r = Finished(ctx);
    if (!r) return;
    Exact out;
    // Finished has ruled out a count of 0.
    if (!DivideExact(r->sum, CountOf(*r), r->scale, out))
        return sqlite3_result_error(ctx, kOverflow, -1);
    ResultExact(ctx, out);
}

void IntegerAvgFinal(sqlite3_context* ctx) {
    Running* r = Finished(ctx);
    if (!r) return;
    Rescale(r->sum, 0);
    // Dividing the magnitude and then restoring the sign truncates toward zero: -7 over 2 rows
    // gives -3.
    const auto quotient =
        static_cast<std::int64_t>(r->sum.magnitude / static_cast<Magnitude>(r->count));
    sqlite3_result_int64(ctx, r->sum.negative ? -quotient : quotient);
}

}  // namespace

void RegisterExactFunctions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "tds_add", 3, flags, nullptr, Add, nullptr, nullptr);
    sqlite3_create_function(db, "tds_subtract", 3, flags, nullptr, Subtract, nullptr, nullptr);
    sqlite3_create_function(db, "tds_multiply", 3, flags, nullptr, Multiply, nullptr, nullptr);
    sqlite3_create_function(db, "tds_divide", 3, flags, nullptr, Divide, nullptr, nullptr);
    // Aggregates pass a step and a final callback and no scalar one. The fixed argument counts let
    // Accumulate tell tds_avg from the others by argc.
    sqlite3_create_function(db, "tds_sum", 1, flags, nullptr, nullptr, Accumulate, SumFinal);
    sqlite3_create_function(db, "tds_avg", 2, flags, nullptr, nullptr, Accumulate, AvgFinal);
    sqlite3_create_function(db, "tds_integer_avg", 1, flags, nullptr, nullptr, Accumulate,
                            IntegerAvgFinal);
}

}  // namespace tds
