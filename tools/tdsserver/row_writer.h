// ROW tokens of one result: each row written straight into the reply with
// one resize when no column is text, ntext or image (the common case), and
// value by value otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tdsserver/column_type.h"
#include "tools/tdsserver/value.h"

namespace tds {

class RowWriter {
  public:
    explicit RowWriter(const std::vector<ColumnInfo>& columns);
    // Appends a ROW token of values, one per column. Answers false with a
    // message, leaving out as it was, when a value cannot be converted.
    bool Write(std::string& out, const ValueRef* values, std::int64_t textSize,
               std::string& error) const;

  private:
    const std::vector<ColumnInfo>& columns_;
    std::size_t bound_ = 0;  // the most bytes of a row; 0 when a column is unbounded
};

}  // namespace tds
