// The ANSI join form as whole statements: one row per link shape, its
// statement in golden/NAME.ansi.sql (named after the row), the shapes it
// refuses with their messages, and the old form left as it was when the
// setting is off.
#include <gtest/gtest.h>

#include <functional>

#include "resources/message_ids.h"
#include "sqlbuild/join_form.h"
#include "tests/sqlbuild/fixture_query.h"
#include "tests/sqlbuild/golden.h"

namespace sqlbuild_test {
namespace {

using sqlbuild::JoinForm;

// Every test builds in the ANSI form and leaves the old form behind.
class AnsiJoins : public testing::Test {
  protected:
    // The form is a process-wide setting, not an argument of the build, so it has to be set before
    // a test calls BuildSQLQuery.
    void SetUp() override { vodrix::Process.JoinSyntax = JoinForm::Ansi; }
    // The framework runs this even after a fatal assertion, so a failed case does not change the
    // form for the tests that follow.
    void TearDown() override { vodrix::Process.JoinSyntax = JoinForm::Old; }
};

// Tables a, b, c, d (t1 to t4), and the one column a.x.
struct Tables {
    explicit Tables(FixtureQuery& f)
        : a(f.Table("t1", "a")),
          b(f.Table("t2", "b")),
          c(f.Table("t3", "c")),
          d(f.Table("t4", "d")) {
        f.Column("a", "x");
    }
    // Members are initialised in the order of this declaration, so it decides the order in which
    // the constructor creates the tables.
    TableRef *a, *b, *c, *d;
};

// Joins the two tables on fields of the same name, each side with a field of its own. Shapes that
// need different names, several fields or none call f.Link directly.
void Link(FixtureQuery& f, TableRef* from, TableRef* to, const char* field,
          std::uint16_t join = kJoinEqual) {
    f.Link(from, to, {f.Field(field)}, {f.Field(field)}, join);
}

// The name also yields the golden file's name, so a renamed row needs its file renamed with it.
struct ShapeCase {
    const char* name;
    std::function<void(FixtureQuery&, Tables&)> describe;
};

// The position of a row gives its test name and the row's text its golden file, so moving a row
// changes the first but not the second.
const ShapeCase kShapes[] = {
    {"no links: the old list", [](FixtureQuery&, Tables&) {}},
    {"chain of inner joins, given out of order",
     [](FixtureQuery& f, Tables& t) {
         // Taken in this order, c and d would start a tree of their own, though the last link ties
         // all four tables into one chain.
         Link(f, t.c, t.d, "m");
         Link(f, t.a, t.b, "k");
         Link(f, t.b, t.c, "j");
     }},
    {"star of left outer joins with restrictions on inner and outer tables",
     [](FixtureQuery& f, Tables& t) {
         Link(f, t.a, t.b, "k", kJoinLeftOuter);
         Link(f, t.a, t.c, "j", kJoinLeftOuter);
         // In WHERE, a condition on b would drop the rows of a that found no match, and the outer
         // join would act as an inner one. In the ON it just decides which rows of b match.
         f.Where("b", f.Field("v"), kOperatorEqual, {"1"});
         f.Where("a", f.Field("w"), kOperatorGreater, {"2"});
         // The capital B has to be recognised as the alias b.
         f.Where("B", f.Field("s", kValueText), kOperatorStartsWith, {"x", "y"});
     }},
    {"right outer join from the first table restricts that table in its ON",
     [](FixtureQuery& f, Tables& t) {
         // A right outer link preserves its to-table, so here b is kept whole and a is the inner
         // table whose condition belongs in the ON.
         Link(f, t.a, t.b, "k", kJoinRightOuter);
         f.Where("a", f.Field("v"), kOperatorEqual, {"1"});
         f.Where("b", f.Field("w"), kOperatorEqual, {"2"});
     }},
    {"a link reaching a placed table joins its from-table",
     [](FixtureQuery& f, Tables& t) {
         Link(f, t.a, t.b, "k");
         // The to-table b is already in the tree, so the new table is the from-table c. It is also
         // the inner one, which its condition below puts to the test.
         Link(f, t.c, t.b, "j", kJoinRightOuter);
         Link(f, t.d, t.b, "m", kJoinGreaterOrEqual);
         f.Where("c", f.Field("v"), kOperatorEqual, {"1"});
     }},
    {"full outer join, restrictions stay in WHERE",
     [](FixtureQuery& f, Tables& t) {
         // Either side of a full outer join can come out null, so neither is the inner table whose
         // ON could take the condition.
         Link(f, t.a, t.b, "k", kJoinFullOuter);
         f.Where("b", f.Field("v"), kOperatorEqual, {"1"});
     }},
    {"several from-fields, the last to-field repeated",
     [](FixtureQuery& f, Tables& t) {
         // Three from-fields meet two to-fields: f1 pairs with g1, f2 with g2, and f3 with g2
         // again.
         f.Link(t.a, t.b, {f.Field("f1"), f.Field("f2"), f.Field("f3")},
                {f.Field("g1"), f.Field("g2")}, kJoinLeftOuter);
     }},
    {"comparison joins keep their operators",
     [](FixtureQuery& f, Tables& t) {
         Link(f, t.a, t.b, "k", kJoinGreater);
         Link(f, t.a, t.c, "j", kJoinLessOrEqual);
         Link(f, t.a, t.d, "m", kJoinNotEqual);
     }},
    {"cycle and self link: inner conditions between placed tables go to WHERE",
     [](FixtureQuery& f, Tables& t) {
         // The first link places both tables, so the other two bring in no new table to carry an
         // ON. For inner joins a condition means the same in WHERE.
         Link(f, t.a, t.b, "k");
         Link(f, t.b, t.a, "j");
         f.Link(t.a, t.a, {f.Field("self")}, {f.Field("parent")});
     }},
    {"an outer link between placed tables adds to the inner table's ON",
     [](FixtureQuery& f, Tables& t) {
         Link(f, t.a, t.b, "k", kJoinLeftOuter);
         Link(f, t.b, t.c, "j", kJoinLeftOuter);
         Link(f, t.a, t.c, "m", kJoinLeftOuter);
         // A right outer link from c preserves b, so c is the inner table once more, and its ON
         // gathers the conditions on j, m and n.
         Link(f, t.c, t.b, "n", kJoinRightOuter);
     }},
    {"two trees, an inner link between them in WHERE",
     [](FixtureQuery& f, Tables& t) {
         Link(f, t.a, t.b, "k");
         Link(f, t.c, t.d, "j", kJoinLeftOuter);
         // The links between the trees touch b, c and a, none of them an inner table, so WHERE can
         // take them. A link to d instead would be refused, as a row of kRefused shows.
         Link(f, t.b, t.c, "m");
         Link(f, t.c, t.a, "n");
     }},
    {"a link to itself on an inner table joins its ON",
     [](FixtureQuery& f, Tables& t) {
         Link(f, t.a, t.b, "k", kJoinLeftOuter);
         // In WHERE this condition would reject the rows where b is null. Table a in the cycle
         // above is no inner table, so its self link can go there.
         f.Link(t.b, t.b, {f.Field("j")}, {f.Field("v")});
     }},
    {"each tree is written whole before the next comma",
     [](FixtureQuery& f, Tables& t) {
         // Table e is created last but belongs to the tree of a and b, so it has to be written
         // before the comma that starts c and d.
         TableRef* e = f.Table("t5", "e");
         Link(f, t.a, t.b, "k");
         Link(f, t.c, t.d, "k");
         Link(f, t.b, e, "j");
     }},
    {"a chain of right outer links",
     [](FixtureQuery& f, Tables& t) {
         // Each link preserves its to-table: a is kept whole, b is inner to a, and c is inner to
         // b. The tree therefore grows against the direction of the links, and the condition on c
         // falls on its innermost table.
         Link(f, t.b, t.a, "k", kJoinRightOuter);
         Link(f, t.c, t.b, "j", kJoinRightOuter);
         f.Where("c", f.Field("v"), kOperatorEqual, {"1"});
     }},
    {"an inner table with two preserved tables",
     [](FixtureQuery& f, Tables& t) {
         // No link ties a to b, yet both have to be in the tree before c, whose ON names them
         // both.
         Link(f, t.a, t.c, "k", kJoinLeftOuter);
         Link(f, t.b, t.c, "j", kJoinLeftOuter);
     }},
    {"an inner table joins after its second preserved table",
     [](FixtureQuery& f, Tables& t) {
         // If b were joined at its first link, its ON would name d before d had been placed. The
         // inner link from a to d has to come first.
         Link(f, t.a, t.b, "k", kJoinLeftOuter);
         Link(f, t.a, t.d, "j");
         Link(f, t.d, t.b, "m", kJoinLeftOuter);
     }},
    {"an inner table of an inner table and of a table that no other link reaches",
     [](FixtureQuery& f, Tables& t) {
         // Table c is inner to both b and d, and b is itself inner to a. So a comes before b, and
         // d, which no other link reaches, has to be brought in before c.
         Link(f, t.b, t.c, "j", kJoinLeftOuter);
         Link(f, t.c, t.d, "k", kJoinRightOuter);
         Link(f, t.a, t.b, "m", kJoinLeftOuter);
     }},
    {"links without fields write nothing; unreached tables follow",
     [](FixtureQuery& f, Tables& t) {
         // A link with an empty field list on either side has no condition to write, so b and c
         // stay unlinked and follow the tree of a and d.
         f.Link(t.a, t.b, {}, {f.Field("k")}, kJoinLeftOuter);
         f.Link(t.a, t.c, {f.Field("k")}, {}, kJoinLeftOuter);
         Link(f, t.d, t.a, "j", kJoinRightOuter);
     }},
    {"grouped list on the inner table alone moves into its ON",
     [](FixtureQuery& f, Tables& t) {
         Link(f, t.a, t.b, "k", kJoinLeftOuter);
         // The conditions and their brackets form one expression, which can move only as a whole.
         // It may do so here because each condition is on b.
         f.Marker(kMarkerOpen);
         f.Grouped("b", f.Field("v"), kOperatorEqual, {"1"});
         f.Marker(kMarkerAnd);
         f.Grouped("b", f.Field("w"), kOperatorEqual, {"2"});
         f.Marker(kMarkerClose);
         f.Grouped("b", f.Field("u"), kOperatorEqual, {"3"});
     }},
    {"grouped list over two tables stays in WHERE",
     [](FixtureQuery& f, Tables& t) {
         Link(f, t.a, t.b, "k", kJoinLeftOuter);
         f.Grouped("b", f.Field("v"), kOperatorEqual, {"1"});
         // This one condition on the preserved table keeps the whole list in WHERE, the part on b
         // included.
         f.Grouped("a", f.Field("w"), kOperatorEqual, {"2"});
     }},
    {"expressions that name only the inner table join its ON; dates are single-quoted",
     [](FixtureQuery& f, Tables& t) {
         Link(f, t.a, t.b, "k", kJoinLeftOuter);
         f.Where("b", f.Field("len(b.y)", 0, 0, kKindExpression), kOperatorGreater, {"3"});
         // What counts is the tables an expression names, not the alias it is filed under. This
         // one is filed under a but names [B], and the a.z inside quotes is text, not a column.
         f.Where("a", f.Field("isnull([B].v, 'a.z')", 0, 0, kKindExpression), kOperatorEqual,
                 {"-1"});
         // This expression names both tables, so it is not a condition on the inner table alone.
         f.Where("b", f.Field("b.v + a.w", 0, 0, kKindExpression), kOperatorEqual, {"2"});
         // Without an alias before y, the text of the expression does not tell which table it
         // means.
         f.Where("b", f.Field("len(y)", 0, 0, kKindExpression), kOperatorEqual, {"2"});
         f.Where("b", f.Field("d", kValueDate), kOperatorEqual, {"      1999--01--31)"});
         f.Where("a", f.Field("d", kValueDate), kOperatorStartsWith, {"      2001--12--05)"});
     }},
    {"excluded tables stay out",
     [](FixtureQuery& f, Tables& t) {
         // The mark is set before the build, and no link touches c; a link to an excluded table is
         // refused instead.
         t.c->Excluded = 1;
         Link(f, t.d, t.b, "k", kJoinLeftOuter);
     }},
};

// AnsiJoins is already a test fixture, so the parameter comes in through WithParamInterface and
// not through a second fixture base.
class AnsiShapes : public AnsiJoins, public testing::WithParamInterface<ShapeCase> {};

TEST_P(AnsiShapes, WriteTheJoinTree) {
    FixtureQuery f;
    // The tables have to exist before the row's function runs, since it links them through these
    // pointers.
    Tables tables(f);
    GetParam().describe(f, tables);
    BuildResult result = BuildWith(BuildSQLQuery, FreeSQLQuery, f);
    // A refused build stops here with its message instead of going on to compare the text with the
    // golden file.
    ASSERT_EQ(result.code, kReturnOk) << result.error;
    ExpectGolden(result.text, GoldenName(GetParam().name) + ".ansi.sql");
}

INSTANTIATE_TEST_SUITE_P(AnsiJoins, AnsiShapes, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<ShapeCase>& shape) {
                             // Test names may not hold the spaces and punctuation of the row
                             // names, so the index stands in.
                             return "shape" + std::to_string(shape.index);
                         });

struct RefusedCase {
    const char* name;
    std::function<void(FixtureQuery&, Tables&)> describe;
    const char* message;
};

// Each message is compared whole, so a change to its wording has to be made here too.
const RefusedCase kRefused[] = {
    {"link to an excluded table",
     [](FixtureQuery& f, Tables& t) {
         // The accepted shape marks its table with 1 and this one with -1: a table counts as
         // excluded for either value.
         t.c->Excluded = -1;
         Link(f, t.a, t.c, "k");
     },
     "A link names a table that is not in the FROM list."},
    {"link to a table not in the list",
     [](FixtureQuery& f, Tables& t) {
         // The link keeps a pointer to this table and the build reads it after the lambda has
         // returned, so a plain local would be gone by then. It never went through f.Table, which
         // is why the list lacks it.
         static TableRef stranger{};
         stranger.Alias = f.Text("z");
         Link(f, t.a, &stranger, "k");
     },
     "A link names a table that is not in the FROM list."},
    {"link from no table", [](FixtureQuery& f, Tables& t) { Link(f, nullptr, t.b, "k"); },
     "A link names a table that is not in the FROM list."},
    {"unknown join operator", [](FixtureQuery& f, Tables& t) { Link(f, t.a, t.b, "k", 12); },
     "A link has a join operator that has no ANSI join form."},
    {"outer join of a table with itself",
     [](FixtureQuery& f, Tables& t) { Link(f, t.a, t.a, "k", kJoinLeftOuter); },
     "These outer joins cannot be written as one ANSI join tree with the same meaning."},
    {"right outer join after a tree of two tables",
     [](FixtureQuery& f, Tables& t) {
         Link(f, t.a, t.b, "k");
         // This link preserves d and makes b the inner table, but b is already in a regular join
         // with a.
         Link(f, t.b, t.d, "j", kJoinRightOuter);
     },
     "The inner table of an outer join also takes part in a regular join."},
    {"inner table of a left outer link in a regular join, in either order",
     [](FixtureQuery& f, Tables& t) {
         Link(f, t.a, t.b, "k", kJoinLeftOuter);
         Link(f, t.c, t.b, "j");
     },
     "The inner table of an outer join also takes part in a regular join."},
    {"the same two links the other way round",
     [](FixtureQuery& f, Tables& t) {
         // Swapping the links must not change the answer, so the check cannot depend on which of
         // them is read first.
         Link(f, t.c, t.b, "j");
         Link(f, t.a, t.b, "k", kJoinLeftOuter);
     },
     "The inner table of an outer join also takes part in a regular join."},
    {"inner table of a right outer link in a regular join with its preserved table",
     [](FixtureQuery& f, Tables& t) {
         Link(f, t.b, t.a, "k", kJoinRightOuter);
         // A comparison join counts as a regular join too, even with the very table that the outer
         // link preserves.
         Link(f, t.a, t.b, "j", kJoinGreater);
     },
     "The inner table of an outer join also takes part in a regular join."},
    {"an inner link between two trees to the inner table of one",
     [](FixtureQuery& f, Tables& t) {
         Link(f, t.a, t.b, "k");
         Link(f, t.c, t.d, "j", kJoinLeftOuter);
         // Table d is the inner table of c, so an inner link from it cannot simply go to WHERE as
         // one from c could.
         Link(f, t.d, t.b, "m");
     },
     "The inner table of an outer join also takes part in a regular join."},
    {"outer links in a cycle",
     [](FixtureQuery& f, Tables& t) {
         Link(f, t.a, t.b, "k", kJoinLeftOuter);
         Link(f, t.b, t.c, "j", kJoinLeftOuter);
         // This link preserves c and makes a inner to it, while b is inner to a and c to b. No
         // table is left that the tree could start from.
         Link(f, t.a, t.c, "m", kJoinRightOuter);
     },
     "These outer joins cannot be written as one ANSI join tree with the same meaning."},
    {"outer link between two trees",
     [](FixtureQuery& f, Tables& t) {
         Link(f, t.a, t.b, "k");
         Link(f, t.c, t.d, "j");
         // Table d becomes inner to b while its regular join with c stands.
         Link(f, t.b, t.d, "m", kJoinLeftOuter);
     },
     "The inner table of an outer join also takes part in a regular join."},
};

class AnsiRefusals : public AnsiJoins, public testing::WithParamInterface<RefusedCase> {};

TEST_P(AnsiRefusals, AnswerOneWithTheMessageAndNoText) {
    FixtureQuery f;
    Tables tables(f);
    GetParam().describe(f, tables);
    // The pointer starts as an address that no build would hand out and is never read through. Any
    // write to it, even of null, shows in the last check.
    char* text = reinterpret_cast<char*>(&f);
    char error[254] = "";
    // Called directly and not through BuildWith, so that the test keeps hold of the text pointer
    // and the error buffer.
    EXPECT_EQ(BuildSQLQuery(&f.Session(), &f.Query(), &text, error), kReturnFailed);
    EXPECT_STREQ(error, GetParam().message);
    EXPECT_EQ(text, reinterpret_cast<char*>(&f)) << "no statement is handed out";
}

INSTANTIATE_TEST_SUITE_P(AnsiJoins, AnsiRefusals, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<RefusedCase>& refused) {
                             return "refused" + std::to_string(refused.index);
                         });

// The query has an outer join and a date condition on its inner table, two things that the ANSI
// form writes in its own way.
TEST_F(AnsiJoins, TheOldFormIsTheDefaultAndStaysAsItWas) {
    auto describe = [](FixtureQuery& f) {
        Tables t(f);
        Link(f, t.a, t.b, "k", kJoinLeftOuter);
        f.Where("b", f.Field("d", kValueDate), kOperatorEqual, {"      1999--01--31)"});
    };
    // SetUp has already chosen the ANSI form, so the old one has to be set again before the build.
    vodrix::Process.JoinSyntax = JoinForm::Old;
    FixtureQuery old;
    describe(old);
    ExpectGolden(BuildWith(BuildSQLQuery, FreeSQLQuery, old).text,
                 "the-old-form-is-the-default.sql");
}

// JoinFormOf works on the text it is given, so this test needs neither the fixture nor the process
// setting.
TEST(JoinFormSetting, OnlyAnsiInAnyCaseSelectsTheAnsiForm) {
    for (const char* ansi : {"ansi", "ANSI", "Ansi"})
        EXPECT_EQ(sqlbuild::JoinFormOf(ansi), JoinForm::Ansi) << ansi;
    // The near misses show that the whole word has to match: a longer word, one with a space
    // inside and one cut short give the old form, as does an empty setting.
    for (const char* old : {"", "old", "ansi92", "an si", "ans"})
        EXPECT_EQ(sqlbuild::JoinFormOf(old), JoinForm::Old) << old;
}

}  // namespace
}  // namespace sqlbuild_test
