// The host's description of the benchmark query: every column of the
// generated bench_rows table, in table order. The driver writes into the
// records while it builds, so each build takes a fresh BenchQuery.
#pragma once

#include <array>

#include "vodrix.h"

namespace bench_transfer {

class BenchQuery {
  public:
    static constexpr int kColumnCount = 12;

    BenchQuery();
    BenchQuery(const BenchQuery&) = delete;
    BenchQuery& operator=(const BenchQuery&) = delete;

    QueryDescription* description() { return &query_; }

  private:
    TableRef table_{};
    TableRef* tables_[1] = {&table_};
    std::array<ResultColumn, kColumnCount> columns_{};
    std::array<ResultColumn*, kColumnCount> columnArray_{};
    QueryDescription query_{};
};

}  // namespace bench_transfer
