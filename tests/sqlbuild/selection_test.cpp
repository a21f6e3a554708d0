// Conditions as written: every operator code with each value type, in the
// comparison and the pattern forms, and the date conversions.
#include <gtest/gtest.h>

#include <vector>

#include "tests/sqlbuild/fixture_query.h"

namespace sqlbuild_test {
namespace {

// Builds statements from single conditions and checks the WHERE text that comes out, then checks
// which stored values a build replaces. Each row gives a value type, an operator code, the values
// and the expected condition, and ConditionStatement turns it into a query of one column and one
// table. The last test looks at the query's own entries after the build as well as at the text.
struct ConditionCase {
    std::uint16_t valueType;
    std::uint16_t op;
    std::vector<const char*> values;
    const char* expected;  // the WHERE clause after its header
};

// The statement of one condition on column x of table t with alias a.
std::string ConditionStatement(const ConditionCase& c) {
    FixtureQuery f;
    f.Column("a", "x");
    f.Table("t", "a");
    f.Where("a", f.Field("x", c.valueType), c.op, c.values);
    BuildResult result = BuildWith(BuildSQLQuery, FreeSQLQuery, f);
    // EXPECT rather than ASSERT, because ASSERT can only leave a function that returns void; after
    // a failure the text is still returned and compared.
    EXPECT_EQ(result.code, kReturnOk) << result.error;
    return result.text;
}

// The date is read by position: six characters are skipped, then come four for the year, two for
// the month and two for the day, with two characters between the parts.
const char* const kDate = "      1999--01--31)";

// Operators 13 and 14 escape wildcards in the value before adding their own %, so 50% becomes
// '50[%]%'; 15 and 16 take the value as a finished pattern. Several patterns are joined by OR,
// negated ones by AND, inside parentheses.
const ConditionCase kConditions[] = {
    {0, 1, {"5"}, "a.x = 5"},
    {0, 17, {"5"}, "a.x = 5"},
    {0, 2, {"5"}, "a.x <> 5"},
    {0, 3, {"5"}, "a.x < 5"},
    {0, 4, {"5"}, "a.x >= 5"},
    {0, 5, {"-5"}, "a.x > -5"},
    {0, 6, {"5.25"}, "a.x <= 5.25"},
    {0, 7, {"1", "9"}, "a.x BETWEEN 1 AND 9"},
    {0, 8, {"1", "9"}, "a.x NOT BETWEEN 1 AND 9"},
    {0, 9, {"1", "2", "3"}, "a.x IN ( 1,2,3 )"},
    {0, 10, {"1"}, "a.x NOT IN ( 1 )"},
    {0, 11, {"5"}, "a.x5"},
    {0, 12, {"5"}, "a.x5"},
    {0, 18, {"5"}, "a.x5"},
    {0, 13, {"12"}, "a.x LIKE 12%"},
    {0, 15, {"12"}, "a.x LIKE 12"},
    {11, 1, {"O'Brien"}, "a.x = 'O''Brien'"},
    {255, 2, {"abc"}, "a.x <> 'abc'"},
    {11, 9, {"a", "b'c"}, "a.x IN ( 'a','b''c' )"},
    {11, 13, {"ab", "cd"}, "(a.x LIKE 'ab%' OR a.x LIKE 'cd%')"},
    {11, 14, {"ab", "cd"}, "(a.x NOT LIKE 'ab%' AND a.x NOT LIKE 'cd%')"},
    {11, 13, {"50%"}, "a.x LIKE '50[%]%'"},
    {11, 14, {"a_[b]"}, "a.x NOT LIKE 'a[_][[]b]%'"},
    {0, 13, {"5_"}, "a.x LIKE '5[_]%'"},
    {11, 15, {"a_c"}, "a.x LIKE 'a_c'"},
    {11, 16, {"a%"}, "a.x NOT LIKE 'a%'"},
    {11, 15, {"a%", "%b"}, "(a.x LIKE 'a%' OR a.x LIKE '%b')"},
    {8, 1, {"True"}, "a.x = 1"},
    {8, 1, {"t"}, "a.x = 1"},
    {8, 1, {"1"}, "a.x = 1"},
    {8, 1, {"False"}, "a.x = 0"},
    {8, 1, {"F"}, "a.x = 0"},
    {8, 1, {"0"}, "a.x = 0"},
    {8, 13, {"1"}, "a.x LIKE 1%"},
    {9, 1, {kDate}, "a.x = \"Jan 31, 1999\""},
    {9,
     7,
     {"xxxxxx2001  12  05)", "xxxxxx  99--02-- 7 "},
     "a.x BETWEEN \"Dec 5, 2001\" AND \"Feb 7, 99\""},
    {9, 13, {kDate}, "a.x LIKE \"Jan 31, 1999\"%"},
    {10, 1, {"1999-01-31 10:00:00.00"}, "a.x = {ts '1999-01-31 10:00:00.000'}"},
    {10, 16, {"1999-01-31"}, "a.x NOT LIKE {ts '1999-01-310'}"},
};

class Conditions : public testing::TestWithParam<ConditionCase> {};

TEST_P(Conditions, Written) {
    std::string expected =
        std::string("SELECT \r\n  a.x\r\nFROM \r\n  t a\r\nWHERE \r\n  ") + GetParam().expected;
    EXPECT_EQ(Visible(ConditionStatement(GetParam())), Visible(expected));
}

INSTANTIATE_TEST_SUITE_P(Selection, Conditions, testing::ValuesIn(kConditions));

TEST(Selection, DateValuesReplacedOnlyInConditionsThatAreWritten) {
    FixtureQuery f;
    f.Column("a", "x");
    f.Table("t", "a");
    SelectionEntry* written = f.Where("a", f.Field("d", kValueDate), kOperatorEqual, {kDate});
    SelectionEntry* skipped = f.Where("a", f.Field("d", kValueDate), kOperatorNone, {kDate});
    SelectionEntry* having =
        f.Where("a", f.Field("d", kValueDateTime, kAggregateMax), kOperatorLess, {"2000-01-01"});
    SelectionEntry* grouped = f.Grouped("a", f.Field("d", kValueDate), kOperatorEqual, {kDate});
    // With the flag at 0 the grouped list is not written, so its date must keep the value it had.
    f.Query().HasGroupedSelection = 0;
    // Saved before the build, because a written date gets a new text pointer in its entry while
    // the old text stays as it was.
    char* host[4] = {written->Condition->Values[0]->Text, skipped->Condition->Values[0]->Text,
                     having->Condition->Values[0]->Text, grouped->Condition->Values[0]->Text};
    BuildResult result = BuildWith(BuildSQLQuery, FreeSQLQuery, f);
    ASSERT_EQ(result.code, kReturnOk);
    EXPECT_STREQ(written->Condition->Values[0]->Text, "\"Jan 31, 1999\"");
    EXPECT_STREQ(host[0], kDate) << "the host's own text is not changed";
    EXPECT_EQ(Value(skipped->Condition->Values[0]->Text), host[1]);
    EXPECT_STREQ(having->Condition->Values[0]->Text, "{ts '2000-01-010'}");
    EXPECT_EQ(Value(grouped->Condition->Values[0]->Text), host[3]);
    EXPECT_NE(result.text.find("HAVING \r\n  MAX (a.d) < {ts '2000-01-010'}"), std::string::npos);
}

}  // namespace
}  // namespace sqlbuild_test
