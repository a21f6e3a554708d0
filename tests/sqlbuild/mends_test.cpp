// The decided corrections: statements over 65,535 characters, cycles of links,
// repeated builds with dates, values that must never become SQL, names with
// brackets and quotes, unreadable dates, long names, links without fields.
#include <gtest/gtest.h>

#include <string>

#include "sqlbuild/build.h"
#include "sqlbuild/date_texts.h"
#include "tests/sqlbuild/fixture_query.h"

namespace sqlbuild_test {
namespace {

// Ends where the first condition starts, so a test adds only its conditions. It fits only a
// fixture with the single column a.x and the table t with alias a, built without a quote
// character.
const char* const kHead = "SELECT \r\n  a.x\r\nFROM \r\n  t a\r\nWHERE \r\n  ";

// Returns a copy, since BuildWith has already released the library's text. The check is not fatal:
// a failed build adds its error text to the report and returns an empty string, on which the
// caller's comparison then fails too.
std::string Statement(FixtureQuery& f, char quote = 0) {
    BuildResult result = BuildWith(BuildSQLQuery, FreeSQLQuery, f, quote);
    EXPECT_EQ(result.code, kReturnOk) << result.error;
    return result.text;
}

// "SELECT \r\n  " + expression + "\r\nFROM \r\n  ": 22 characters around it.
void ExpressionOfLength(FixtureQuery& f, std::size_t length) {
    // No table is added by the callers, so the statement ends after the blanks below FROM and its
    // length is exactly length + 22.
    f.Expression(std::string(length, 'x').c_str());
}

TEST(Mends, StatementOfExactlyTheLimitIsBuilt) {
    FixtureQuery f;
    ExpressionOfLength(f, 65535 - 22);
    EXPECT_EQ(Statement(f).size(), 65535u);
}

TEST(Mends, LongerStatementAnswers1WithMessage141) {
    // These come to 65,536, 65,546 and 200,022 characters in all. The middle one would pass for 10
    // characters if its length were cut to 16 bits.
    for (std::size_t length : {65535 - 21, 65536 - 22 + 10, 200000}) {
        FixtureQuery f;
        ExpressionOfLength(f, length);
        // Any address that is not null would do; it is only compared, never read or released.
        char* text = reinterpret_cast<char*>(&f);
        char error[254] = "";
        EXPECT_EQ(BuildSQLQuery(&f.Session(), &f.Query(), &text, error), kReturnFailed) << length;
        EXPECT_STREQ(error, "SQL statement too long.");
        EXPECT_EQ(text, reinterpret_cast<char*>(&f)) << "no statement is handed out";
    }
}

TEST(Mends, ManyColumnsPastTheLimit) {
    FixtureQuery f;
    // 8,000 times the 12 characters of alias.column is 96,000, past the limit even before
    // separators are counted.
    for (int i = 0; i < 8000; ++i) f.Column("alias", "column");
    std::unique_ptr<char[]> text;
    char error[254] = "";
    EXPECT_EQ(sqlbuild::BuildStatementText(&f.Session(), &f.Query(), text, error), kReturnFailed);
    EXPECT_EQ(text, nullptr);
}

TEST(Mends, CyclicLinksStillBuild) {
    FixtureQuery f;
    f.Column("a", "x");
    TableRef* a = f.Table("ta", "a");
    TableRef* b = f.Table("tb", "b");
    f.Link(a, b, {f.Field("k")}, {f.Field("k")});
    f.Link(b, a, {f.Field("j")}, {f.Field("j")});
    // With this self link all three links lie on cycles and reach the same bounded depth, so the
    // conditions below appear in the order the links were added.
    f.Link(a, a, {f.Field("self")}, {f.Field("parent")});
    EXPECT_EQ(
        Visible(Statement(f)),
        Visible("SELECT \r\n  a.x\r\nFROM \r\n  ta a, \r\n  tb b\r\nWHERE \r\n  a.k = b.k AND \r\n"
                "  b.j = a.j AND \r\n  a.self = a.parent"));
}

TEST(Mends, RepeatedBuildsGiveTheSameStatement) {
    FixtureQuery f;
    f.Column("a", "x");
    f.Table("t", "a");
    SelectionEntry* date =
        f.Where("a", f.Field("d", kValueDate), kOperatorEqual, {"      1999--01--31)"});
    SelectionEntry* stamp =
        f.Where("a", f.Field("s", kValueDateTime), kOperatorLess, {"2001-02-03"});
    // The same value reached twice in one build is converted once.
    f.Grouped("a", f.Field("s", kValueDateTime), kOperatorEqual, {});
    // The entry takes over the whole Condition record, operator included. That is why the
    // bracketed condition expected below reads "<" although Grouped was given kOperatorEqual.
    f.Query().GroupedSelection[0]->Condition = stamp->Condition;
    std::string first = Statement(f);
    // Read after the first build, so these are the addresses of the converted texts and no longer
    // those of the texts the fixture supplied.
    char* dateText = date->Condition->Values[0]->Text;
    char* stampText = stamp->Condition->Values[0]->Text;
    std::string second = Statement(f);
    EXPECT_EQ(Visible(first), Visible(second));
    // The date becomes a quoted month, day and year. The date-time text is kept and gets one 0 at
    // its end, so 2001-02-03 turns into 2001-02-030; converting it a second time would add another
    // 0 and another {ts ...} around it.
    EXPECT_EQ(Visible(first),
              Visible(std::string(kHead) +
                      "a.d = \"Jan 31, 1999\" AND \r\n  a.s < {ts '2001-02-030'} AND "
                      "\r\n   ( a.s < {ts '2001-02-030'} ) "));
    // EXPECT_EQ on two char pointers compares addresses, not characters: the second build must
    // recognise the converted text and leave the pointer as it is.
    EXPECT_EQ(Value(date->Condition->Values[0]->Text), dateText);
    EXPECT_EQ(Value(stamp->Condition->Values[0]->Text), stampText);
    EXPECT_TRUE(sqlbuild::IsDateText(stampText));
}

TEST(Mends, DateTextsOutliveTermInfoLib) {
    FixtureQuery f;
    f.Column("a", "x");
    f.Table("t", "a");
    SelectionEntry* stamp = f.Where("a", f.Field("s", kValueDateTime), kOperatorLess, {"2001"});
    std::string first = Statement(f);
    const char* kept = stamp->Condition->Values[0]->Text;
    EXPECT_EQ(TermInfoLib(nullptr), kReturnOk);
    // The host's value still points to the converted text: it must stay readable.
    EXPECT_TRUE(sqlbuild::IsDateText(kept));
    // A build after TermInfoLib has to read the kept text again, recognise it and write it
    // unchanged.
    EXPECT_EQ(Visible(Statement(f)), Visible(first));
    EXPECT_EQ(stamp->Condition->Values[0]->Text, kept);
}

// One condition on a.x: the raw value type and operator numbers, the host's text, and the
// condition expected after kHead.
struct ValueCase {
    std::uint16_t valueType;
    std::uint16_t op;
    const char* value;
    const char* expected;
};

// A value is written bare only if the whole text is a numeric literal, whatever its type: -1.5e+10
// and .5 stay bare, while 0x1F, no and the empty text are quoted. Inside quotes each apostrophe is
// doubled, and the % that operators 13 and 14 add goes before the closing quote. Type 9 falls back
// to the quoted original when the date cannot be read, as with month 13 or day 0, but a null text
// gives Jan 1, 1900. Type 10 doubles apostrophes inside {ts '...'}.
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

// The column, table and alias stay fixed, so the only text that differs between cases is what
// follows kHead.
TEST_P(Values, StayInsideTheirLiterals) {
    FixtureQuery f;
    f.Column("a", "x");
    f.Table("t", "a");
    f.Where("a", f.Field("x", GetParam().valueType), GetParam().op, {GetParam().value});
    EXPECT_EQ(Visible(Statement(f)), Visible(std::string(kHead) + GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Mends, Values, testing::ValuesIn(kValues));

TEST(Mends, HavingValuesAreQuotedUnlessNumeric) {
    FixtureQuery f;
    f.Column("a", "x", kAggregateSum);
    f.Table("t", "a");
    // The aggregate on the field sends the condition to HAVING. Both conditions have one, so no
    // WHERE clause is opened.
    f.Where("a", f.Field("x", 0, kAggregateSum), kOperatorEqual, {"x); DELETE t; --"});
    f.Where("a", f.Field("x", 0, kAggregateSum), kOperatorStartsWith, {"4"});
    EXPECT_EQ(Visible(Statement(f)),
              Visible("SELECT \r\n  SUM (a.x)\r\nFROM \r\n  t a\r\nHAVING \r\n"
                      "  SUM (a.x) = 'x); DELETE t; --' AND \r\n  SUM (a.x) LIKE 4%"));
}

TEST(Mends, ExpressionsStayTheHostsSql) {
    FixtureQuery f;
    f.Expression("a.x + 1");
    f.Table("t", "a");
    // Both texts are written as given: len(a.y) is no plain identifier, yet the expression kind
    // keeps it from being bracketed, and the null alias leaves it without a prefix. The value
    // still follows the rule for literals.
    f.Where(nullptr, f.Field("len(a.y)", 0, 0, kKindExpression), kOperatorGreater, {"3"});
    EXPECT_EQ(Visible(Statement(f)),
              Visible("SELECT \r\n  a.x + 1\r\nFROM \r\n  t a\r\nWHERE \r\n  len(a.y) > 3"));
}

TEST(Mends, BracketsAndQuotesInNamesAreDoubled) {
    FixtureQuery f;
    // Only the closing bracket is doubled, so x]y becomes [x]]y]. A name already well bracketed,
    // such as [given], must not be bracketed again.
    f.Column("a", "x]y");
    f.Column("a", "[given]");
    // The name is split at the full stop, each part is put in quotes with its own quotes doubled,
    // and the last part is then bracketed because the quotes make it more than a plain identifier.
    f.Table("o\"x.my\"t", "a");
    f.Table("dbo.a]b", "b");
    EXPECT_EQ(
        Visible(Statement(f, '"')),
        Visible("SELECT \r\n  a.[x]]y], \r\n  a.[given]\r\nFROM \r\n  \"o\"\"x\".[\"my\"\"t\"] a, "
                "\r\n  \"dbo\".[\"a]]b\"] b"));
    // Without a quote character dbo stays bare, and only the part that needs brackets gets them.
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
    // Zero builds without a quote character.
    char quote;
    const char* expected;  // the statement after "SELECT \r\n  "
};

// An opening bracket at the start is not enough to count as bracketed: in the first case a ]
// closes the name early, so the whole text is wrapped and that ] doubled. Table names are split at
// full stops before each part is judged. Aliases have their blanks folded to _ first and are
// bracketed only if other characters still require it: "a]b c" becomes a]b_c and then [a]]b_c].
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
    // The alias is given twice, as two separate texts, and must come out the same before the
    // column and after the table, or the column would refer to no table.
    f.Column(GetParam().alias, GetParam().column);
    f.Table(GetParam().table, GetParam().alias);
    EXPECT_EQ(Visible(Statement(f, GetParam().quote)),
              Visible(std::string("SELECT \r\n  ") + GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Mends, Names, testing::ValuesIn(kNames));

TEST(Mends, ValueReadByATextConditionAndConvertedByALaterDateIsWrittenWhole) {
    FixtureQuery f;
    f.Column("a", "x");
    f.Table("t", "a");
    SelectionEntry* text = f.Where("a", f.Field("n", kValueText), kOperatorEqual, {"2001"});
    SelectionEntry* date = f.Where("a", f.Field("s", kValueDateTime), kOperatorLess, {"x"});
    // Both conditions now point to the same value records; the "x" given above is no longer
    // reached.
    date->Condition->Values = text->Condition->Values;
    // The text condition comes first, yet it shows the converted form, quoted as ordinary text
    // with its apostrophes doubled. Its space has to be reckoned from the converted text, which is
    // longer than the original 2001.
    EXPECT_EQ(Visible(Statement(f)),
              Visible(std::string(kHead) + "a.n = '{ts ''20010''}' AND \r\n  a.s < {ts '20010'}"));
}

TEST(Mends, LinksReadOnlyTheNameOfTheirFields) {
    FixtureQuery f;
    f.Column("a", "x");
    TableRef* a = f.Table("t", "a");
    TableRef* b = f.Table("u", "b");
    // Elsewhere an expression is written without an alias; in a link the name still gets its
    // table's alias, giving a.k = b.j.
    FieldRef* from = f.Field("k", 0, 7, kKindExpression, 1);
    FieldRef* to = f.Field("j", 0, 0, kKindExpression);
    f.Link(a, b, {from}, {to});
    EXPECT_EQ(Visible(Statement(f)),
              Visible("SELECT \r\n  a.x\r\nFROM \r\n  t a, \r\n  u b\r\nWHERE \r\n  a.k = b.j"));
}

TEST(Mends, LongNamesAndDateTimesWrittenWhole) {
    FixtureQuery f;
    std::string owner(300, 'o'), table(300, 't'), column(400, 'c'), stamp(300, '1');
    f.Column("a", column.c_str());
    f.Table((owner + "." + table + " x").c_str(), "a");
    f.Where("a", f.Field("s", kValueDateTime), kOperatorEqual, {stamp.c_str()});
    // The blank in the table part makes it bracketed as a whole, while the owner before the full
    // stop stays bare. The stamp comes out as 301 characters, with the added 0.
    EXPECT_EQ(Statement(f), "SELECT \r\n  a." + column + "\r\nFROM \r\n  " + owner + ".[" + table +
                                " x] a\r\nWHERE \r\n  a.s = {ts '" + stamp + "0'}");
}

TEST(Mends, LinksWithoutFieldsOpenNoWhereClause) {
    FixtureQuery f;
    f.Column("a", "x");
    TableRef* a = f.Table("t", "a");
    f.Link(a, f.Table("u", "b"), {}, {f.Field("k")});
    EXPECT_EQ(Visible(Statement(f)), Visible("SELECT \r\n  a.x\r\nFROM \r\n  t a, \r\n  u b"));
    // The second build must start its WHERE clause with a.x, with no AND left over from the link;
    // the grouped condition follows in parentheses.
    f.Where("a", f.Field("x"), kOperatorEqual, {"1"});
    f.Grouped("a", f.Field("y"), kOperatorEqual, {"2"});
    EXPECT_EQ(
        Visible(Statement(f)),
        Visible("SELECT \r\n  a.x\r\nFROM \r\n  t a, \r\n  u b\r\nWHERE \r\n  a.x = 1 AND \r\n"
                "   ( a.y = 2 ) "));
}

TEST(Mends, NullStatementPointerIsRefusedBeforeAnythingIsWritten) {
    FixtureQuery f;
    f.Column("a b", "x");
    f.Table("t", "a b");
    char error[254] = "x";
    EXPECT_EQ(BuildSQLQuery(&f.Session(), &f.Query(), nullptr, error), kReturnFailed);
    EXPECT_STREQ(error, "Invalid or closed handle.");
    // A build folds aliases in the host's own record, which would make this a_b. The blank still
    // being there shows that the pointer is checked before the query is touched.
    EXPECT_STREQ(f.Query().Tables[0]->Alias, "a b");
}

}  // namespace
}  // namespace sqlbuild_test
