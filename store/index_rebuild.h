// Rebuilding a table's production index from its records, for a table whose
// index was lost or damaged, and checking its memo file on the way.
#pragma once

#include <cstdint>
#include <string>

namespace vodstor {

struct RebuildResult {
    std::uint32_t records = 0;
    std::uint32_t memos = 0;  // memo references that were read back whole
    std::string memoDamage;   // the first damage found in the memo file, if any
};

// Under the set's writer lock: makes a tag for every tagged field of the
// table (the tag named after its field), enters every record, and puts the
// new index in place of the old one as one step. Then reads every memo the
// records name. A damaged memo file is reported in `result`, not mended.
std::int32_t RebuildIndex(const std::string& tablePath, RebuildResult& result);

}  // namespace vodstor
