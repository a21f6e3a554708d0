// Statement building speed: a typical report (10 tables, 40 columns, 20
// conditions) and a statement just under the 65,535-character limit.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "sqlbuild/build.h"
#include "tests/sqlbuild/fixture_query.h"

namespace {

using sqlbuild_test::FixtureQuery;

// Times sqlbuild::BuildStatementText: each benchmark fills one FixtureQuery before the timing loop
// and then builds the statement text from it again in each pass. A describe function supplies the
// shape of the query, and Build runs the loop and reports the text's length and the bytes per
// second. Two thin wrappers bind a describe function to Build, giving Google Benchmark the
// one-argument functions that it registers.
std::string Numbered(const char* prefix, int number) {
    std::string text(prefix);
    text += std::to_string(number);
    return text;
}

void TypicalReport(FixtureQuery& f) {
    std::vector<TableRef*> tables;
    for (int t = 0; t < 10; ++t)
        tables.push_back(f.Table(Numbered("dbo.table ", t).c_str(), Numbered("t", t).c_str()));
    // The sums fall on c = 0, 8, 16, 24 and 32, so 5 of the 40 columns are aggregated and 35 are
    // plain.
    for (int c = 0; c < 40; ++c)
        f.Column(Numbered("t", c % 10).c_str(), Numbered("column ", c).c_str(),
                 c % 8 == 0 ? kAggregateSum : kAggregateNone);
    // Links the tables as a chain, counting down: the first link joins tables 8 and 9, the last
    // joins 0 and 1.
    for (std::size_t l = 9; l > 0; --l)
        f.Link(tables[l - 1], tables[l], {f.Field("id"), f.Field("part")}, {f.Field("parent_id")},
               l % 2 ? kJoinEqual : kJoinLeftOuter);
    const std::uint16_t types[] = {0, kValueText, kValueDate, kValueDateTime, kValueTruth};
    // Since 4 and 5 share no factor, 20 conditions give each type one kOperatorIn and three
    // kOperatorGreaterOrEqual: text comes at w = 1, 6, 11 and 16, with the kOperatorIn at 16.
    for (int w = 0; w < 20; ++w) {
        std::uint16_t type = types[w % 5];
        const char* value = type == kValueDate       ? "      2024--03--09)"
                            : type == kValueDateTime ? "2024-03-09 10:11:12.00"
                            : type == kValueText     ? "O'Brien"
                                                     : "42";
        f.Where(Numbered("t", w % 10).c_str(), f.Field("field", type),
                w % 4 == 0 ? kOperatorIn : kOperatorGreaterOrEqual, {value, value});
    }
    for (int s = 0; s < 4; ++s)
        f.Sort(Numbered("t", s).c_str(), f.Field(Numbered("column ", s).c_str()),
               static_cast<std::uint16_t>(s % 3));
}

// 3,100 columns of 21 characters make 65,100, which leaves 435 below the limit for the rest of the
// statement. Numbering from 1000 to 4099 keeps each name at four digits, so the sum holds.
void NearLimit(FixtureQuery& f) {
    f.Table("dbo.wide table", "w");
    // Each column writes "w.[column nnnn]" and its separator: 21 characters.
    for (int c = 0; c < 3100; ++c) f.Column("w", Numbered("column ", 1000 + c).c_str());
}

void Build(benchmark::State& state, void (*describe)(FixtureQuery&)) {
    FixtureQuery f;
    describe(f);
    std::size_t length = 0;
    for (auto _ : state) {
        std::unique_ptr<char[]> text;
        if (sqlbuild::BuildStatementText(*f.Session().Options, f.Query(), text, nullptr) !=
            kReturnOk) {
            // SkipWithError only marks the run as failed; the return is what leaves the loop.
            state.SkipWithError("build failed");
            return;
        }
        length = std::strlen(text.get());
        benchmark::DoNotOptimize(text.get());
    }
    state.counters["characters"] = static_cast<double>(length);
    // Multiplies the length of the last build by the number of passes, so the rate holds as long
    // as each pass builds the same text.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(length));
}

void BuildTypicalReport(benchmark::State& state) {
    Build(state, TypicalReport);
}
void BuildNearLimit(benchmark::State& state) {
    Build(state, NearLimit);
}

BENCHMARK(BuildTypicalReport);
BENCHMARK(BuildNearLimit);

}  // namespace

BENCHMARK_MAIN();
