// The statement the exports build for a fixture query, for tests that expect
// the build to succeed and compare the text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/sqlbuild/fixture_query.h"

namespace sqlbuild_test {

// Column a.x of table t with alias a, up to the first WHERE condition.
inline const char* const kHeadToWhere = "SELECT \r\n  a.x\r\nFROM \r\n  t a\r\nWHERE \r\n  ";

// Builds through BuildSQLQuery and FreeSQLQuery; the build must succeed and
// the release must clear the pointer.
inline std::string Statement(FixtureQuery& fixture, char quote = 0) {
    BuildResult result = BuildWith(BuildSQLQuery, FreeSQLQuery, fixture, quote);
    EXPECT_EQ(result.code, kReturnOk) << result.error;
    EXPECT_TRUE(result.released);
    return result.text;
}

}  // namespace sqlbuild_test
