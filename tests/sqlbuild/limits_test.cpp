// The statement's length limit of 65,535 characters: exactly the limit is
// built, anything longer is refused with its message; long names and date
// texts are written whole.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sqlbuild/build.h"
#include "tests/sqlbuild/built_statement.h"

namespace sqlbuild_test {
namespace {

// "SELECT \r\n  " + expression + "\r\nFROM \r\n  ": 22 characters around it.
void ExpressionOfLength(FixtureQuery& f, std::size_t length) {
    f.Expression(std::string(length, 'x').c_str());
}

TEST(Limits, StatementOfExactlyTheLimitIsBuilt) {
    FixtureQuery f;
    // 65,513 characters of expression and the 22 around them make 65,535.
    ExpressionOfLength(f, 65535 - 22);
    EXPECT_EQ(Statement(f).size(), 65535u);
}

TEST(Limits, LongerStatementAnswers1WithMessage141) {
    // With the 22 characters added, the statements would be 65,536, 65,546 and 200,022 long: one
    // past the limit, a little past 16 bits, and far past it. A length kept in 16 bits would turn
    // 65,546 into 10 and look short enough.
    for (std::size_t length : {65535 - 21, 65536 - 22 + 10, 200000}) {
        FixtureQuery f;
        ExpressionOfLength(f, length);
        // A marker that is neither null nor a statement: it shows that a refused build leaves the
        // caller's pointer alone instead of clearing it. It must not reach FreeSQLQuery, so the
        // test calls the export directly and not through BuildWith.
        char* text = reinterpret_cast<char*>(&f);
        char error[254] = "";
        EXPECT_EQ(BuildSQLQuery(&f.Session(), &f.Query(), &text, error), kReturnFailed) << length;
        EXPECT_STREQ(error, "SQL statement too long.");
        EXPECT_EQ(text, reinterpret_cast<char*>(&f)) << "no statement is handed out";
    }
}

TEST(Limits, ManyColumnsPastTheLimit) {
    FixtureQuery f;
    // Each column is written as 12 characters, so 8,000 of them make 96,000 before separators.
    // Here the limit is passed by many short pieces, not by one long one.
    for (int i = 0; i < 8000; ++i) f.Column("alias", "column");
    std::unique_ptr<char[]> text;
    char error[254] = "";
    EXPECT_EQ(sqlbuild::BuildStatementText(*f.Session().Options, f.Query(), text, error),
              kReturnFailed);
    EXPECT_EQ(text, nullptr);
}

TEST(Limits, LongNamesAndDateTimesWrittenWhole) {
    FixtureQuery f;
    std::string owner(300, 'o'), table(300, 't'), column(400, 'c'), stamp(300, '1');
    f.Column("a", column.c_str());
    f.Table((owner + "." + table + " x").c_str(), "a");
    f.Where("a", f.Field("s", kValueDateTime), kOperatorEqual, {stamp.c_str()});
    EXPECT_EQ(Statement(f), "SELECT \r\n  a." + column + "\r\nFROM \r\n  " + owner + ".[" + table +
                                " x] a\r\nWHERE \r\n  a.s = {ts '" + stamp + "0'}");
}

}  // namespace
}  // namespace sqlbuild_test
