// The benchmark query's host records; see bench_query.h.
#include "bench_query.h"

namespace bench_transfer {
namespace {

// Static texts: the records hold char*, and the driver writes only into
// texts it replaces (dates, folded aliases), of which this query has none.
char kTable[] = "bench_rows";
char kAlias[] = "b";
char kNames[BenchQuery::kColumnCount][8] = {"id",     "qty",     "flag", "grade", "price", "rate",
                                            "amount", "created", "code", "name",  "note",  "score"};

}  // namespace

BenchQuery::BenchQuery() {
    table_.Name = kTable;
    table_.Alias = kAlias;
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        columns_[i].Name = kNames[i];
        columns_[i].TableAlias = kAlias;
        columnArray_[i] = &columns_[i];
    }
    query_.TableCount = 1;
    query_.Tables = tables_;
    query_.ColumnCount = kColumnCount;
    query_.Columns = columnArray_.data();
}

}  // namespace bench_transfer
