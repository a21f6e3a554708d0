// Names with brackets and quotes: doubled where they stand inside a name,
// and every name that would leave its brackets bracketed whole.
#include <gtest/gtest.h>

#include <string>

#include "tests/sqlbuild/built_statement.h"

namespace sqlbuild_test {
namespace {

TEST(SafeNames, BracketsAndQuotesInNamesAreDoubled) {
    FixtureQuery f;
    f.Column("a", "x]y");
    f.Column("a", "[given]");
    f.Table("o\"x.my\"t", "a");
    f.Table("dbo.a]b", "b");
    EXPECT_EQ(
        Visible(Statement(f, '"')),
        Visible("SELECT \r\n  a.[x]]y], \r\n  a.[given]\r\nFROM \r\n  \"o\"\"x\".[\"my\"\"t\"] a, "
                "\r\n  \"dbo\".[\"a]]b\"] b"));
    FixtureQuery g;
    g.Column("b", "x");
    g.Table("dbo.a]b", "b");
    EXPECT_EQ(Visible(Statement(g)), Visible("SELECT \r\n  b.x\r\nFROM \r\n  dbo.[a]]b] b"));
}

// Names stay one name each: a column, every part of a table name and an
// alias that would leave its brackets are bracketed whole.
struct NameCase {
    const char* column;
    const char* table;
    const char* alias;
    char quote;
    const char* expected;  // the statement after "SELECT \r\n  "
};

const NameCase kNames[] = {
    {"[x] FROM t o; DELETE FROM u; --", "t", "o", 0,
     "o.[[x]] FROM t o; DELETE FROM u; --]\r\nFROM \r\n  t o"},
    {"x", "t o; DELETE FROM u; --]", "o", 0, "o.x\r\nFROM \r\n  [t o; DELETE FROM u; --]]] o"},
    {"x", "customers c DROP TABLE orders --.x", "c", 0,
     "c.x\r\nFROM \r\n  [customers c DROP TABLE orders --].x c"},
    {"x", "q;DROP TABLE u.o --.t", "a", 0, "a.x\r\nFROM \r\n  [q;DROP TABLE u].[o --].t a"},
    {"x", "t", "o;DELETE FROM u;--", 0,
     "[o;DELETE_FROM_u;--].x\r\nFROM \r\n  t [o;DELETE_FROM_u;--]"},
    {"x", "t", "a]b c", 0, "[a]]b_c].x\r\nFROM \r\n  t [a]]b_c]"},
    {"x", "t", "a-b", '"', "[a-b].x\r\nFROM \r\n  [\"t\"] [a-b]"},
    {"x", "t; DROP TABLE u", "a", '"', "a.x\r\nFROM \r\n  [\"t; DROP TABLE u\"] a"},
    // Well-formed names are written as they stand.
    {"[a]]b]", "[my db].dbo.[a.b]", "#t@1$", 0,
     "#t@1$.[a]]b]\r\nFROM \r\n  [my db].dbo.[a.b] #t@1$"},
    {"x", "srv.db.dbo.t", "[my alias]", 0, "[my_alias].x\r\nFROM \r\n  srv.db.dbo.t [my_alias]"},
};

class Names : public testing::TestWithParam<NameCase> {};

TEST_P(Names, StayOneNameEach) {
    FixtureQuery f;
    f.Column(GetParam().alias, GetParam().column);
    f.Table(GetParam().table, GetParam().alias);
    EXPECT_EQ(Visible(Statement(f, GetParam().quote)),
              Visible(std::string("SELECT \r\n  ") + GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(SafeNames, Names, testing::ValuesIn(kNames));

}  // namespace
}  // namespace sqlbuild_test
