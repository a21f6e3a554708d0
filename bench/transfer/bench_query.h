// The host's description of the benchmark query: every column of the
// generated bench_rows table, in table order. The driver writes into the
// records while it builds, so each build takes a fresh BenchQuery.
#pragma once

#include "host/query_records.h"

namespace bench_transfer {

class BenchQuery {
  public:
    static constexpr int kColumnCount = 12;

    BenchQuery();
    BenchQuery(const BenchQuery&) = delete;
    BenchQuery& operator=(const BenchQuery&) = delete;

    QueryDescription* Description() { return query_; }

  private:
    host::QueryRecords records_;
    QueryDescription* query_ = nullptr;
};

}  // namespace bench_transfer
