// Values that must never become SQL: every value stays inside its literal,
// HAVING values are quoted unless numeric, expressions are the host's SQL.
#include <gtest/gtest.h>

#include <string>

#include "tests/sqlbuild/built_statement.h"
#include "tests/sqlbuild/golden.h"

namespace sqlbuild_test {
namespace {

// Runs single conditions through the builder and compares the statement with a fixed head, up to
// WHERE, followed by the condition the row expects. A table of value type, operator code and value
// drives one parameterised test; two further tests compare whole statements with golden files, one
// for HAVING and one for expressions. Each test fills its own FixtureQuery before handing it to
// Statement.
struct ValueCase {
    std::uint16_t valueType;
    std::uint16_t op;
    const char* value;
    const char* expected;
};

// With type 0 a value stays bare only if its whole text reads as a number: -1.5e+10 does, 1 OR 1=1
// does not. Operators 13 and 14 add their % inside the quotes.
const ValueCase kValues[] = {
    {0, 1, "1; DROP TABLE x", "a.x = '1; DROP TABLE x'"},
    {0, 1, "1 OR 1=1", "a.x = '1 OR 1=1'"},
    {0, 1, "-1.5e+10", "a.x = -1.5e+10"},
    {0, 1, ".5", "a.x = .5"},
    {0, 1, "", "a.x = ''"},
    {0, 9, "x'y", "a.x IN ( 'x''y' )"},
    {7, 3, "0x1F", "a.x < '0x1F'"},
    {8, 1, "no", "a.x = 'no'"},
    {8, 1, "n' OR 'a'='a", "a.x = 'n'' OR ''a''=''a'"},
    {8, 1, "", "a.x = ''"},
    {0, 13, "1' OR '1", "a.x LIKE '1'' OR ''1%'"},
    {0, 14, "ab", "a.x NOT LIKE 'ab%'"},
    {0, 15, "5", "a.x LIKE 5"},
    {8, 16, "t%", "a.x NOT LIKE 't%'"},
    {10, 1, "1999-01-01' OR 1=1 --", "a.x = {ts '1999-01-01'' OR 1=1 --0'}"},
    {9, 1, "1999-01-31", "a.x = '1999-01-31'"},
    {9, 1, "      1999--13--01)", "a.x = '      1999--13--01)'"},
    {9, 1, "      1999--12--00)", "a.x = '      1999--12--00)'"},
    {9, 1, "x' OR 'y", "a.x = 'x'' OR ''y'"},
    {9, 1, nullptr, "a.x = \"Jan 1, 1900\""},
};

class Values : public testing::TestWithParam<ValueCase> {};

TEST_P(Values, StayInsideTheirLiterals) {
    FixtureQuery f;
    f.Column("a", "x");
    f.Table("t", "a");
    // The braces make a list of one, so the null row passes one null value, not an empty list.
    f.Where("a", f.Field("x", GetParam().valueType), GetParam().op, {GetParam().value});
    EXPECT_EQ(Visible(Statement(f)), Visible(std::string(kHeadToWhere) + GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(SafeLiterals, Values, testing::ValuesIn(kValues));

TEST(SafeLiterals, HavingValuesAreQuotedUnlessNumeric) {
    FixtureQuery f;
    f.Column("a", "x", kAggregateSum);
    f.Table("t", "a");
    // The aggregate on the field sends this condition to HAVING instead of WHERE.
    f.Where("a", f.Field("x", 0, kAggregateSum), kOperatorEqual, {"x); DELETE t; --"});
    f.Where("a", f.Field("x", 0, kAggregateSum), kOperatorStartsWith, {"4"});
    ExpectGolden(Statement(f), "having-values-are-quoted-unless-numeric.sql");
}

TEST(SafeLiterals, ExpressionsStayTheHostsSql) {
    FixtureQuery f;
    f.Expression("a.x + 1");
    f.Table("t", "a");
    f.Where(nullptr, f.Field("len(a.y)", 0, 0, kKindExpression), kOperatorGreater, {"3"});
    ExpectGolden(Statement(f), "expressions-stay-the-hosts-sql.sql");
}

}  // namespace
}  // namespace sqlbuild_test
