// Script mode: a file of batch patterns and the answers to give, for states a
// database does not produce on demand. The format, one directive a line
// ('#' starts a comment line):
//
//   query <regex>            a new entry; the regex (case-insensitive) is searched
//                            in the batch with its blanks collapsed
//   result <col> <type> [not null|raw], ...   a result set with these columns; a raw
//                            column (nullable, of a fixed-size type) sends its 0xHEX
//                            values as those bytes, whatever their length

//   row <value>, ...         a row of the last result: NULL, numbers, 'text', 0xHEX
//   repeat <n>               the last row n more times
//   error <number> <severity> <text>      an ERROR token and DONE with the error bit
//   fail <number> <severity> <text>       the last result breaks off after its rows:
//                            an ERROR token, then its DONE with the error bit
//   done <count>             a DONE with a row count (an INSERT's answer)
//   delay <ms>               wait before the next answer (ATTENTION ends it)
//   drop                     close the connection at once
//
// The first entry that matches answers the batch.
#pragma once

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "tools/tdsserver/column_type.h"
#include "tools/tdsserver/value.h"

namespace tds {

struct ScriptAnswer {
    enum class Kind { Result, Error, Done, Delay, Drop };
    Kind kind = Kind::Result;
    std::vector<ColumnInfo> columns;
    std::vector<std::pair<std::vector<Value>, std::int64_t>> rows;  // row, times
    std::int32_t number = 0;
    int severity = 16;
    std::string message;
    std::int64_t count = 0;  // Done: rows; Delay: milliseconds
    bool fails = false;      // Result: ends with the ERROR of number, severity and message
};

struct ScriptEntry {
    std::string patternText;
    std::regex pattern;
    std::vector<ScriptAnswer> answers;
};

class Script {
  public:
    // False with "line N: reason" when the file is unreadable or malformed.
    bool Load(const std::string& path, std::string& error);
    const ScriptEntry* Match(const std::string& batch) const;

  private:
    std::vector<ScriptEntry> entries_;
};

}  // namespace tds
