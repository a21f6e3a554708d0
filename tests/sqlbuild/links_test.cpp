// Link depths and order: chains, ties, case-insensitive aliases and cycles;
// the statements links give: cycles, fields read by name, links without fields.
#include <gtest/gtest.h>

#include "sqlbuild/links.h"
#include "sqlbuild/names.h"
#include "tests/sqlbuild/built_statement.h"
#include "tests/sqlbuild/golden.h"

namespace sqlbuild_test {
namespace {

// No link leads to a, so ab has depth 1; each further link is one deeper than the link that
// reaches its from-table. The links are given as cd, ab, bc, so the depths cannot come from their
// position.
TEST(Links, ChainGivenOutOfOrder) {
    FixtureQuery f;
    TableRef* a = f.Table("ta", "a");
    TableRef* b = f.Table("tb", "b");
    TableRef* c = f.Table("tc", "c");
    TableRef* d = f.Table("td", "d");
    TableLink* cd = f.Link(c, d, {}, {});
    TableLink* ab = f.Link(a, b, {}, {});
    TableLink* bc = f.Link(b, c, {}, {});
    sqlbuild::RankLinks(f.Query(), sqlbuild::FoldingCharacter());
    // Depth is a field of a packed record, and EXPECT_EQ takes its arguments by reference; the
    // unary plus makes a temporary copy to bind to.
    EXPECT_EQ(+cd->Depth, 3);
    EXPECT_EQ(+ab->Depth, 1);
    EXPECT_EQ(+bc->Depth, 2);
    sqlbuild::OrderLinks(f.Query(), sqlbuild::FoldingCharacter());
    // Ordering moves the pointers in the Links array and not the records, so ab, bc and cd still
    // name the same links.
    EXPECT_EQ(f.Query().Links[0], ab);
    EXPECT_EQ(f.Query().Links[1], bc);
    EXPECT_EQ(f.Query().Links[2], cd);
}

// ax, ay and ab all start at a, which no link reaches, and share depth 1; bc starts at b, which ab
// reaches, and has depth 2. Only a stable order leaves ax, ay, ab as given while bc moves from
// first to last.
TEST(Links, EqualDepthsKeepTheHostsOrder) {
    FixtureQuery f;
    TableRef* a = f.Table("ta", "a");
    TableRef* b = f.Table("tb", "b");
    TableLink* bc = f.Link(b, f.Table("tc", "c"), {}, {});
    TableLink* ax = f.Link(a, f.Table("tx", "x"), {}, {});
    TableLink* ay = f.Link(a, f.Table("ty", "y"), {}, {});
    TableLink* ab = f.Link(a, b, {}, {});
    sqlbuild::OrderLinks(f.Query(), sqlbuild::FoldingCharacter());
    EXPECT_EQ(f.Query().Links[0], ax);
    EXPECT_EQ(f.Query().Links[1], ay);
    EXPECT_EQ(f.Query().Links[2], ab);
    EXPECT_EQ(f.Query().Links[3], bc);
}

// The two links share no table record: they connect only because "Orders", where one ends, matches
// "ORDERS", where the other starts. Links are therefore followed by alias text and not by TableRef
// pointer.
TEST(Links, AliasesCompareWithoutRegardToCase) {
    FixtureQuery f;
    TableLink* second = f.Link(f.Table("t1", "ORDERS"), f.Table("t2", "lines"), {}, {});
    TableLink* first = f.Link(f.Table("t3", "cust"), f.Table("t4", "Orders"), {}, {});
    sqlbuild::RankLinks(f.Query(), sqlbuild::FoldingCharacter());
    EXPECT_EQ(+first->Depth, 1);
    EXPECT_EQ(+second->Depth, 2);
}

TEST(Links, CyclesEndAfterLinkCountSteps) {
    FixtureQuery f;
    TableRef* a = f.Table("ta", "a");
    TableRef* b = f.Table("tb", "b");
    TableRef* c = f.Table("tc", "c");
    TableLink* ab = f.Link(a, b, {}, {});
    TableLink* ba = f.Link(b, a, {}, {});
    TableLink* cc = f.Link(c, c, {}, {});
    TableLink* ae = f.Link(a, f.Table("te", "e"), {}, {});
    TableLink* free = f.Link(f.Table("tf", "f"), f.Table("tg", "g"), {}, {});
    sqlbuild::OrderLinks(f.Query(), sqlbuild::FoldingCharacter());
    // Five links give a bound of 6. ab and ba feed each other and cc feeds itself, so their depths
    // would rise without end. ae is in no cycle, but it starts at a, which ba reaches, so it
    // climbs to the bound as well. The separate link stays at 1 and sorts first.
    std::uint16_t bound = 1 + f.Query().LinkCount;
    EXPECT_EQ(+ab->Depth, bound);
    EXPECT_EQ(+ba->Depth, bound);
    EXPECT_EQ(+cc->Depth, bound);
    EXPECT_EQ(+ae->Depth, bound);
    EXPECT_EQ(+free->Depth, 1);
    EXPECT_EQ(f.Query().Links[0], free);
}

TEST(Links, ManyLinksInOneLongChain) {
    FixtureQuery f;
    constexpr int kCount = 3000;
    std::vector<TableRef*> tables;
    for (int i = 0; i <= kCount; ++i)
        tables.push_back(f.Table("t", ("a" + std::to_string(i)).c_str()));
    // Added from the last link to the first, so the given order is exactly the reverse of the
    // order wanted.
    for (int i = kCount - 1; i >= 0; --i) f.Link(tables[i], tables[i + 1], {}, {});
    sqlbuild::OrderLinks(f.Query(), sqlbuild::FoldingCharacter());
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(+f.Query().Links[i]->Depth, i + 1);
        EXPECT_EQ(Value(f.Query().Links[i]->FromTable), tables[i]);
    }
}

TEST(Links, CyclicLinksStillBuild) {
    FixtureQuery f;
    f.Column("a", "x");
    TableRef* a = f.Table("ta", "a");
    TableRef* b = f.Table("tb", "b");
    f.Link(a, b, {f.Field("k")}, {f.Field("k")});
    f.Link(b, a, {f.Field("j")}, {f.Field("j")});
    // A table linked to itself is the shortest cycle; with the pair before it, no link here has a
    // start that nothing reaches.
    f.Link(a, a, {f.Field("self")}, {f.Field("parent")});
    ExpectGolden(Statement(f), "cyclic-links-still-build.sql");
}

TEST(Links, ReadOnlyTheNameOfTheirFields) {
    FixtureQuery f;
    f.Column("a", "x");
    TableRef* a = f.Table("t", "a");
    TableRef* b = f.Table("u", "b");
    // The aggregate, the expression kind and the last argument would matter in a column or a
    // condition; a link must ignore them and still put the table's alias before the name.
    FieldRef* from = f.Field("k", 0, 7, kKindExpression, 1);
    FieldRef* to = f.Field("j", 0, 0, kKindExpression);
    f.Link(a, b, {from}, {to});
    ExpectGolden(Statement(f), "links-read-only-the-name-of-their-fields.sql");
}

TEST(Links, WithoutFieldsOpenNoWhereClause) {
    FixtureQuery f;
    f.Column("a", "x");
    TableRef* a = f.Table("t", "a");
    // A field on one side only forms no pair, so the link gives no condition.
    f.Link(a, f.Table("u", "b"), {}, {f.Field("k")});
    ExpectGolden(Statement(f), "links-without-fields-open-no-where-clause.sql");
    // The same fixture is built again with conditions: the first of them has to open the WHERE
    // clause itself, because the link before it wrote nothing.
    f.Where("a", f.Field("x"), kOperatorEqual, {"1"});
    f.Grouped("a", f.Field("y"), kOperatorEqual, {"2"});
    ExpectGolden(Statement(f), "links-without-fields-beside-conditions.sql");
}

}  // namespace
}  // namespace sqlbuild_test
