// The benchmark query's host records; see bench_query.h.
#include "bench_query.h"

namespace bench_transfer {
namespace {

// Describes the benchmark query for the driver: the constructor adds the table under alias b, then
// the columns in the order of kNames, and keeps a pointer to the finished query for Description.
constexpr const char* kNames[BenchQuery::kColumnCount] = {"id",    "qty",  "flag",   "grade",
                                                          "price", "rate", "amount", "created",
                                                          "code",  "name", "note",   "score"};

}  // namespace

BenchQuery::BenchQuery() {
    records_.Table("bench_rows", "b");
    for (const char* name : kNames) records_.Column("b", name);
    query_ = &records_.Query();
}

}  // namespace bench_transfer
