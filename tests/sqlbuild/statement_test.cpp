// Whole statements as golden texts (golden/NAME.sql, named after each case):
// every clause, the alias each uses, the name forms, links and their order,
// grouping, HAVING and ORDER BY.
#include <gtest/gtest.h>

#include <functional>

#include "tests/sqlbuild/built_statement.h"
#include "tests/sqlbuild/golden.h"

namespace sqlbuild_test {
namespace {

// Describes queries one feature at a time and compares each built statement with its golden file,
// then checks what a build does to the host's own structures and how the calls answer missing
// arguments. A row's function fills a fresh FixtureQuery, Statement builds it with the row's quote
// character, and ExpectGolden compares the result. The later tests call Statement mainly for its
// side effects: links reordered, depths set and aliases folded in the query itself.
struct GoldenCase {
    const char* name;  // golden/NAME.sql holds the statement, the name's words joined by hyphens
    std::function<void(FixtureQuery&)> describe;
    // Rows that leave this out build without a quote character.
    char quote = 0;
};

// A row's name yields both its golden file name and its test name, so renaming a row means
// renaming its file too. Names must also stay distinct once punctuation has become underscores,
// since googletest refuses duplicates.
const GoldenCase kCases[] = {
    {"one column one table",
     [](FixtureQuery& f) {
         f.Column("a", "x");
         f.Table("t", "a");
     }},
    {"distinct marker",
     [](FixtureQuery& f) {
         f.Column("a", "x");
         f.Table("t", "a");
         f.Query().Distinct = 1;
     }},
    {"distinct other than 1 writes no marker",
     [](FixtureQuery& f) {
         f.Column("a", "x");
         f.Table("t", "a");
         // Any value but 1 would do; a check for nonzero instead of equality with 1 would write
         // the marker here.
         f.Query().Distinct = 2;
     }},
    {"aggregates and an aggregated expression",
     [](FixtureQuery& f) {
         f.Expression("x+1", kAggregateAvg, 1);
         f.Column("a", "x", kAggregateSum);
         f.Column("a", "y", kAggregateCount, 0, 1);
         f.Column("a", "z", kAggregateMax);
         f.Column("a", "w", kAggregateMin);
         f.Column("a", "v", 7);
         f.Table("t", "a");
     }},
    {"column names bracketed when not plain",
     [](FixtureQuery& f) {
         f.Column("a", "order date");
         f.Column("a", "2nd");
         f.Column("a", "a-b");
         f.Column("a", "[x y]");
         f.Column("a", "plain_1");
         f.Table("t", "a");
     }},
    {"excluded tables leave no separator",
     [](FixtureQuery& f) {
         f.Column("b", "x");
         // The first and third tables are excluded, so a separator has to depend on what was
         // already written and not on a table's position. The values 1 and -1 show that either
         // sign excludes.
         f.Table("t1", "a", 1);
         f.Table("t2", "b");
         f.Table("t3", "c", -1);
         f.Table("t4", "d");
     }},
    {"no table listed",
     [](FixtureQuery& f) {
         f.Column("a", "x");
         f.Sort("a", f.Field("x"), kSortAscending);
     }},
    {"qualified table names without quote character",
     [](FixtureQuery& f) {
         f.Column("o", "x");
         f.Table("q.dbo.order items", "o");
         f.Table("dbo.[my t]", "m");
         f.Table("a.b.c.d", "x");
     }},
    {"qualified table names with double quotes",
     [](FixtureQuery& f) {
         f.Column("o", "x");
         f.Table("dbo.orders", "o");
         f.Table("cat.dbo.lines", "l");
     },
     '"'},
    {"aliases folded wherever written",
     [](FixtureQuery& f) {
         // The same alias stands in a column, a table, a condition and a sort entry. All four must
         // fold alike, or the statement would use an alias that its FROM clause does not declare.
         f.Column("my t.1", "x");
         f.Table("t", "my t.1");
         f.Where("my t.1", f.Field("y"), kOperatorEqual, {"2"});
         f.Sort("my t.1", f.Field("x"), kSortDescending);
     }},
    {"join operators",
     [](FixtureQuery& f) {
         f.Column("a", "x");
         TableRef* a = f.Table("t1", "a");
         TableRef* b = f.Table("t2", "b");
         // Ten links join the same two tables, one for each code, so a single golden text fixes
         // every operator in this list.
         for (std::uint16_t join : {3, 4, 5, 6, 7, 8, 9, 10, 11, 2})
             f.Link(a, b, {f.Field("k")}, {f.Field("j")}, join);
     }},
    {"link with fewer to-fields pairs the last one",
     [](FixtureQuery& f) {
         f.Column("a", "x");
         TableRef* a = f.Table("t1", "a");
         TableRef* b = f.Table("t2", "b");
         // The third from-field has no partner of its own and takes the last to-field again: f1
         // with g1, f2 with g2, f3 with g2.
         f.Link(a, b, {f.Field("f1"), f.Field("f2"), f.Field("f3")},
                {f.Field("g1"), f.Field("g2")});
     }},
    {"links then plain conditions",
     [](FixtureQuery& f) {
         f.Column("a", "x");
         TableRef* a = f.Table("t1", "a");
         TableRef* b = f.Table("t2", "b");
         f.Link(a, b, {f.Field("k")}, {f.Field("k")}, kJoinLeftOuter);
         f.Where("a", f.Field("x"), kOperatorEqual, {"5"});
         f.Where("b", f.Field("y"), kOperatorGreater, {"2"});
     }},
    {"links ordered by depth",
     [](FixtureQuery& f) {
         f.Column("a", "x");
         TableRef* a = f.Table("ta", "a");
         TableRef* b = f.Table("tb", "b");
         TableRef* c = f.Table("tc", "c");
         TableRef* d = f.Table("td", "d");
         // Entered out of order on purpose: c to d comes first although c is only reached through
         // a and b. The statement must give a to b, b to c, c to d.
         f.Link(c, d, {f.Field("cd")}, {f.Field("cd")});
         f.Link(a, b, {f.Field("ab")}, {f.Field("ab")});
         f.Link(b, c, {f.Field("bc")}, {f.Field("bc")});
     }},
    {"group by, having and order by",
     [](FixtureQuery& f) {
         f.Column("a", "x");
         f.Column("a", "y");
         f.Column("a", "z", kAggregateSum);
         f.Expression("e1");
         f.Table("t", "a");
         f.Where("a", f.Field("x"), kOperatorEqual, {"1"});
         // This condition and the next carry an aggregate on their field and belong in HAVING,
         // while the plain one above stays in WHERE.
         f.Where("a", f.Field("z", 0, kAggregateSum), kOperatorGreater, {"10"});
         f.Where("a", f.Field("q", 0, kAggregateCount), kOperatorBetween, {"1", "5"});
         f.Sort("a", f.Field("y"), kSortAscending);
         f.Sort("a", f.Field("w"), kSortGroupOnly);
         f.Sort("a", f.Field("z", 0, kAggregateSum), kSortDescending);
     }},
    {"group by matches expressions whatever the alias, columns only by alias",
     [](FixtureQuery& f) {
         f.Column("a", "x");
         f.Column("b", "x");
         f.Expression("len(n)");
         f.Column("a", "s", kAggregateSum);
         f.Table("t", "a");
         // Matches the column with alias a only; the x of alias b is a different column.
         f.Sort("a", f.Field("x"), kSortGroupOnly);
         // No table or column here has the alias c. The text equals the expression len(n), and for
         // expressions that alone makes a match.
         f.Sort("c", f.Field("len(n)"), 5);
     }},
    {"all columns aggregated: no group by, group-only sorts: no order by",
     [](FixtureQuery& f) {
         f.Column("a", "x", kAggregateSum);
         f.Table("t", "a");
         f.Sort("a", f.Field("y"), kSortGroupOnly);
     }},
    {"no column aggregated: no group by",
     [](FixtureQuery& f) {
         f.Column("a", "x");
         f.Table("t", "a");
         f.Sort("a", f.Field("y"), kSortGroupOnly);
     }},
    {"having on text with starts-with and its negation",
     [](FixtureQuery& f) {
         f.Column("a", "n", kAggregateMax);
         f.Table("t", "a");
         f.Where("a", f.Field("n", kValueText, kAggregateMax), kOperatorStartsWith, {"ab"});
         f.Where("a", f.Field("n", kValueText, kAggregateMax), kOperatorNotStartsWith, {"cd"});
         f.Where("a", f.Field("n", kValueText, kAggregateMin), kOperatorIn, {"x", "y"});
     }},
    {"grouped list with markers",
     [](FixtureQuery& f) {
         f.Column("a", "x");
         f.Table("t", "a");
         f.Marker(kMarkerOpen);
         f.Grouped("a", f.Field("A"), kOperatorEqual, {"1"});
         f.Marker(kMarkerAnd);
         f.Grouped("a", f.Field("B"), kOperatorEqual, {"2"});
         f.Marker(kMarkerClose);
         // No marker stands between the closed group and this one, so what joins the two is left
         // to the builder and fixed by the golden text.
         f.Marker(kMarkerOpen);
         f.Grouped("a", f.Field("C"), kOperatorEqual, {"3"});
         f.Marker(kMarkerClose);
     }},
    {"grouped list after a plain condition, OR between unmarked conditions",
     [](FixtureQuery& f) {
         f.Column("a", "x");
         f.Table("t", "a");
         f.Where("a", f.Field("x"), kOperatorEqual, {"1"});
         f.Grouped("a", f.Field("A"), kOperatorEqual, {"1"});
         f.Grouped("a", f.Field("S", 0, kAggregateSum), kOperatorEqual, {"9"});
         f.Grouped("a", f.Field("B"), kOperatorLess, {"2"});
     }},
    {"grouped list ignored when not flagged",
     [](FixtureQuery& f) {
         f.Column("a", "x");
         f.Table("t", "a");
         f.Grouped("a", f.Field("A"), kOperatorEqual, {"1"});
         // Only the flag is cleared; the count of 1 and the entry remain, which shows that the
         // flag alone decides whether the list is written.
         f.Query().HasGroupedSelection = 0;
         f.Query().GroupedCount = 1;
     }},
    {"entries with operator 0 are skipped",
     [](FixtureQuery& f) {
         f.Column("a", "x");
         f.Table("t", "a");
         f.Where("a", f.Field("x"), kOperatorNone, {"1"});
     }},
};

class Golden : public testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, StatementMatches) {
    FixtureQuery fixture;
    fixture.Query();
    GetParam().describe(fixture);
    ExpectGolden(Statement(fixture, GetParam().quote), GoldenName(GetParam().name) + ".sql");
}

INSTANTIATE_TEST_SUITE_P(Statements, Golden, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<GoldenCase>& param) {
                             std::string name;
                             // Googletest allows only letters, digits and underscores in these
                             // names: "group by, having" becomes group_by__having. The cast
                             // matters because isalnum is undefined for negative char values.
                             for (char c : std::string(param.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// Link pointers are kept from before the build, so the checks can tell that the host's array was
// reordered in place: entered as cd, ab, bc, it ends as ab, bc, cd with depths 1, 2 and 3.
TEST(Statement, LinksReorderedInTheHostsArrayWithTheirDepths) {
    FixtureQuery f;
    f.Column("a", "x");
    TableRef* a = f.Table("ta", "a");
    TableRef* b = f.Table("tb", "b");
    TableRef* c = f.Table("tc", "c");
    TableRef* d = f.Table("td", "d");
    TableLink* cd = f.Link(c, d, {f.Field("k")}, {f.Field("k")});
    TableLink* ab = f.Link(a, b, {f.Field("k")}, {f.Field("k")});
    TableLink* bc = f.Link(b, c, {f.Field("k")}, {f.Field("k")});
    Statement(f);
    TableLink** links = f.Query().Links;
    EXPECT_EQ(links[0], ab);
    EXPECT_EQ(links[1], bc);
    EXPECT_EQ(links[2], cd);
    // The plus passes a copy of the value instead of a reference to the field.
    EXPECT_EQ(+ab->Depth, 1);
    EXPECT_EQ(+bc->Depth, 2);
    EXPECT_EQ(+cd->Depth, 3);
}

// One link needs no ordering, so no depth is worked out and the value the fixture put there,
// 0xBEEF, must survive the build.
TEST(Statement, SingleLinkKeepsItsDepthUntouched) {
    FixtureQuery f;
    f.Column("a", "x");
    TableLink* link =
        f.Link(f.Table("ta", "a"), f.Table("tb", "b"), {f.Field("k")}, {f.Field("k")});
    Statement(f);
    EXPECT_EQ(+link->Depth, 0xBEEF);
}

// Folding turns a space or a dot into an underscore, one character for one, so my t.1 becomes
// my_t_1 in the same space. Only aliases are folded: table and column names keep their spaces.
TEST(Statement, HostAliasesFoldedInPlaceAndOtherTextsUnchanged) {
    FixtureQuery f;
    ResultColumn* column = f.Column("my t.1", "col name");
    TableRef* table = f.Table("dbo.the table", "my t.1");
    TableRef* excluded = f.Table("other", "not. listed", 1);
    SelectionEntry* entry = f.Where("my t.1", f.Field("y"), kOperatorEqual, {"2"});
    // No column is aggregated, so there is no GROUP BY, and a group-only entry stays out of ORDER
    // BY; this entry is therefore written nowhere.
    SortEntry* sort = f.Sort("my t.1", f.Field("x"), kSortGroupOnly);
    Statement(f);
    EXPECT_STREQ(table->Alias, "my_t_1");
    EXPECT_STREQ(column->TableAlias, "my_t_1");
    EXPECT_STREQ(entry->TableAlias, "my_t_1");
    EXPECT_STREQ(sort->TableAlias, "my t.1") << "a sort entry that is not written is not folded";
    EXPECT_STREQ(excluded->Alias, "not. listed");
    EXPECT_STREQ(table->Name, "dbo.the table");
    EXPECT_STREQ(column->Name, "col name");
}

TEST(Statement, NoOptionsAnswers12AndWritesNothing) {
    FixtureQuery f;
    f.Column("a b", "x");
    TableLink* first =
        f.Link(f.Table("t", "a b"), f.Table("u", "c"), {f.Field("k")}, {f.Field("k")});
    // A second link is needed because a single one keeps its depth even in a successful build.
    // With two, any ordering done before the refusal would show.
    f.Link(f.Table("v", "d"), f.Table("w", "a b"), {f.Field("k")}, {f.Field("k")});
    // A copy of the record, so that clearing the options leaves the fixture's own session as it
    // was.
    SessionRecord session = f.Session();
    session.Options = nullptr;
    // Starts as a known address that is not null, so both clearing the pointer and storing a new
    // text would be noticed.
    char* text = reinterpret_cast<char*>(&session);
    char error[254] = "untouched";
    EXPECT_EQ(BuildSQLQuery(&session, &f.Query(), &text, error), kReturnNoOptions);
    EXPECT_EQ(text, reinterpret_cast<char*>(&session));
    EXPECT_STREQ(error, "untouched");
    EXPECT_EQ(f.Query().Links[0], first);
    EXPECT_EQ(+first->Depth, 0xBEEF);
    EXPECT_STREQ(f.Query().Columns[0]->TableAlias, "a b");
}

TEST(Statement, NullStatementPointerIsRefusedBeforeAnythingIsWritten) {
    FixtureQuery f;
    f.Column("a b", "x");
    f.Table("t", "a b");
    char error[254] = "x";
    EXPECT_EQ(BuildSQLQuery(&f.Session(), &f.Query(), nullptr, error), kReturnFailed);
    EXPECT_STREQ(error, "Invalid or closed handle.");
    // The alias holds a space, so it would read a_b if folding had run before the refusal.
    EXPECT_STREQ(f.Query().Tables[0]->Alias, "a b");
}

// Covers both levels of null: a pointer to a null text, and no pointer at all. Both count as
// success, and neither call needs an error buffer.
TEST(Statement, FreeSQLQueryToleratesNullAndClearsThePointer) {
    char* none = nullptr;
    EXPECT_EQ(FreeSQLQuery(&none, nullptr), kReturnOk);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(FreeSQLQuery(nullptr, nullptr), kReturnOk);
}

TEST(Statement, SessionOptionValuesBeyondTheQuoteNeverChangeTheStatement) {
    FixtureQuery f;
    f.Column("a", "x");
    f.Table("dbo.t", "a");
    std::string plain = Statement(f);
    // A quote of 0 keeps names unquoted as in the first build, while the other options get values
    // unlike zero.
    SessionOptions options{0, {9, 9, 9, 9, 9}};
    SessionRecord session{};
    session.Options = &options;
    char* text = nullptr;
    // Must stop the test on failure, because comparing a std::string with a null text is
    // undefined. The same query is built a second time here, so building must also be repeatable.
    ASSERT_EQ(BuildSQLQuery(&session, &f.Query(), &text, nullptr), kReturnOk);
    EXPECT_EQ(plain, text);
    // The text belongs to the caller after a successful build and is given back here.
    FreeSQLQuery(&text, nullptr);
}

}  // namespace
}  // namespace sqlbuild_test
