// Emulation of COMPUTE agg(col) [BY col, ...]: one ALTMETADATA per clause
// after the result's COLMETADATA, and an ALTROW with the aggregates whenever a
// group of its BY columns ends (clauses without BY: once, after the last row).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tdsserver/dialect.h"
#include "tools/tdsserver/tokens.h"
#include "tools/tdsserver/value.h"

namespace tds {

class ComputeRunner {
  public:
    // Binds each clause's expressions to select-list columns; false with a
    // message when one is not in the select list.
    bool Prepare(const std::vector<ComputeClause>& clauses,
                 const std::vector<std::vector<std::string>>& selectItems,
                 const std::vector<ColumnInfo>& columns, std::string& error);
    bool Active() const { return !clauses_.empty(); }
    void WriteMetadata(std::string& out, TdsVersion version) const;
    // Call for every row before it is sent: writes the ALTROWs of the groups
    // the row ends, then adds the row to every clause's running aggregates.
    bool OnRow(const std::vector<Value>& row, std::string& out, std::int64_t textSize,
               std::string& error);
    // Writes the ALTROWs still due after the last row.
    bool Finish(std::string& out, std::int64_t textSize, std::string& error);

  private:
    struct Aggregate {
        std::string function;
        std::size_t column = 0;
        std::int64_t count = 0;
        bool allIntegers = true;
        std::int64_t integerSum = 0;
        double realSum = 0;
        Value best;  // min or max so far
    };
    struct Clause {
        std::vector<Aggregate> aggregates;
        std::vector<std::size_t> by;
        std::vector<ComputeColumn> metadata;
    };
    bool Emit(Clause& c, std::size_t id, std::string& out, std::int64_t textSize,
              std::string& error);

    std::vector<Clause> clauses_;
    std::vector<Value> previous_;
    bool haveRows_ = false;
};

}  // namespace tds
