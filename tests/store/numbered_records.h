// Tables of numbered records for the tests of writers that fail or die:
// record i holds RecordNum i, NAME "name i" and in NOTES a memo text that
// each test chooses, so that what survived can be checked record by record.
#ifndef VODRIX_TESTS_STORE_NUMBERED_RECORDS_H
#define VODRIX_TESTS_STORE_NUMBERED_RECORDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/store/fixture_table.h"

namespace fixture {

// NAME (C 20) and NOTES (M 10), after RecordNum.
extern const std::vector<Field> kNumberedFields;

using MemoText = std::string (*)(int32_t number);

// Puts the fields of record `number` (only RecordNum unless `full`) and
// appends it; answers the store's status, and the record's slot in `slot`.
int32_t AppendNumbered(const Handles& handles, int32_t number, MemoText memoOf, bool full,
                       int32_t& slot);

// Opens the table for writing and checks every record in tag order, that no
// record follows them and that no space reserved ahead is left. `count` is
// the number of records: `atLeast`, or one more when an append that was
// stopped had reached its last step.
void ExpectNumbered(const std::string& path, int32_t atLeast, MemoText memoOf, bool full,
                    int32_t& count);

}  // namespace fixture

#endif
