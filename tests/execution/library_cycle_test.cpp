// A host that terminates and initialises the library again between two builds
// of one description: the converted date texts its values point to survive.
#include <gtest/gtest.h>

#include <string>

#include "execution_fixture.h"
#include "tests/sqlbuild/fixture_query.h"

namespace execution_test {

namespace {

std::string Build(sqlbuild_test::FixtureQuery& f, char* errorText) {
    char* text = nullptr;
    EXPECT_EQ(BuildSQLQuery(&f.Session(), &f.Query(), &text, errorText), kReturnOk) << errorText;
    std::string statement = text ? text : "";
    FreeSQLQuery(&text, nullptr);
    return statement;
}

using LibraryCycleTest = ExecutionTest;

TEST_F(LibraryCycleTest, ABuildAfterTermAndInitGivesTheSameStatement) {
    sqlbuild_test::FixtureQuery f;
    f.Column("o", "order_no");
    f.Table("orders", "o");
    f.Where("o", f.Field("placed", kValueDateTime), kOperatorLess, {"2024-03-09"});
    f.Where("o", f.Field("due", kValueDate), kOperatorGreater, {"2024-01-31"});
    std::string first = Build(f, errorText);
    ASSERT_EQ(TermInfoLib(errorText), 0) << errorText;
    ASSERT_EQ(InitInfoLib(0), 0);
    EXPECT_EQ(Build(f, errorText), first);
    EXPECT_NE(first.find("{ts '2024-03-09"), std::string::npos) << first;
}

}  // namespace
}  // namespace execution_test
