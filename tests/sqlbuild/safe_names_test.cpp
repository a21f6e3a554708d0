// Names with brackets and quotes: doubled where they stand inside a name,
// and every name that would leave its brackets bracketed whole.
#include <gtest/gtest.h>

#include <string>

#include "tests/sqlbuild/built_statement.h"
#include "tests/sqlbuild/golden.h"

namespace sqlbuild_test {
namespace {

TEST(SafeNames, BracketsAndQuotesInNamesAreDoubled) {
    FixtureQuery f;
    f.Column("a", "x]y");
    f.Column("a", "[given]");
    f.Table("o\"x.my\"t", "a");
    f.Table("dbo.a]b", "b");
    ExpectGolden(Statement(f, '"'), "brackets-and-quotes-in-names-are-doubled.sql");
    FixtureQuery g;
    g.Column("b", "x");
    g.Table("dbo.a]b", "b");
    ExpectGolden(Statement(g), "a-bracket-in-a-table-name-is-doubled.sql");
}

// Names stay one name each: a column, every part of a table name and an
// alias that would leave its brackets are bracketed whole.
struct NameCase {
    const char* column;
    const char* table;
    const char* alias;
    char quote;
    const char* golden;  // golden/NAME.sql holds the statement
};

const NameCase kNames[] = {
    {"[x] FROM t o; DELETE FROM u; --", "t", "o", 0, "safe-name-column-with-brackets-and-sql"},
    {"x", "t o; DELETE FROM u; --]", "o", 0, "safe-name-table-with-sql-and-a-bracket"},
    {"x", "customers c DROP TABLE orders --.x", "c", 0, "safe-name-owner-with-sql"},
    {"x", "q;DROP TABLE u.o --.t", "a", 0, "safe-name-qualifier-and-owner-with-sql"},
    {"x", "t", "o;DELETE FROM u;--", 0, "safe-name-alias-with-sql"},
    {"x", "t", "a]b c", 0, "safe-name-alias-with-a-bracket"},
    {"x", "t", "a-b", '"', "safe-name-alias-with-a-hyphen-quoted"},
    {"x", "t; DROP TABLE u", "a", '"', "safe-name-quoted-table-with-sql"},
    // Well-formed names are written as they stand.
    {"[a]]b]", "[my db].dbo.[a.b]", "#t@1$", 0, "safe-name-well-formed-bracketed-names"},
    {"x", "srv.db.dbo.t", "[my alias]", 0, "safe-name-four-part-table-and-bracketed-alias"},
};

class Names : public testing::TestWithParam<NameCase> {};

TEST_P(Names, StayOneNameEach) {
    FixtureQuery f;
    f.Column(GetParam().alias, GetParam().column);
    f.Table(GetParam().table, GetParam().alias);
    ExpectGolden(Statement(f, GetParam().quote), std::string(GetParam().golden) + ".sql");
}

INSTANTIATE_TEST_SUITE_P(SafeNames, Names, testing::ValuesIn(kNames));

}  // namespace
}  // namespace sqlbuild_test
