// Name forms, literals and date texts on their own: bracketing, folding, the
// split and rejoining of table names, numeric literals, date parsing.
#include <gtest/gtest.h>

#include <string>

#include "sqlbuild/dates.h"
#include "sqlbuild/literals.h"
#include "sqlbuild/names.h"
#include "vodrix.h"

namespace sqlbuild {
namespace {

// A name stays as it is when it is empty, plain without a leading digit, or bracketed with each
// inner ] doubled. Anything else is wrapped and each ] in it doubled: [a]b] has a single ] inside,
// so its own brackets count as ordinary characters and it becomes [[a]]b]]].
TEST(Names, BracketName) {
    struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Order_2", "Order_2"}, {"order date", "[order date]"},
        {"2nd", "[2nd]"},       {"a-b", "[a-b]"},
        {"[x", "[[x]"},         {"[a b]", "[a b]"},
        {"[a]]b]", "[a]]b]"},   {"[a]b]", "[[a]]b]]]"},
        {"[a] b", "[[a]] b]"},  {"", ""},
        {"a]b", "[a]]b]"},      {"_x", "_x"},
    };
    for (const auto& c : cases) EXPECT_EQ(BracketName(c.name), c.expected) << c.name;
}

// An empty text and a leading digit both pass here, although BracketName brackets 2nd; a byte
// beyond ASCII does not pass.
TEST(Names, IsPlainIdentifier) {
    EXPECT_TRUE(IsPlainIdentifier(""));
    EXPECT_TRUE(IsPlainIdentifier("9_aZ"));
    EXPECT_FALSE(IsPlainIdentifier("a.b"));
    EXPECT_FALSE(IsPlainIdentifier("\xe4"));
}

TEST(Names, FoldAliasReplacesBlanksAndFullStopsInPlace) {
    char alias[] = "my t.1 x";
    FoldAlias(alias, '_');
    EXPECT_STREQ(alias, "my_t_1_x");
    // Folding a folded alias changes nothing. This matters because the caller's text is
    // overwritten, so a repeated build meets its own result.
    FoldAlias(alias, '_');
    EXPECT_STREQ(alias, "my_t_1_x");
    FoldAlias(nullptr, '_');
}

TEST(Names, FoldingCharacterIsMessage110) {
    EXPECT_EQ(FoldingCharacter(), '_');
}

// Gives the zero-based position of the first match. No match, an empty text or a sought text
// longer than the one searched gives nullopt.
TEST(Names, FindText) {
    EXPECT_EQ(FindText("abc.def", "."), 3u);
    EXPECT_EQ(FindText("abc", "."), std::nullopt);
    EXPECT_EQ(FindText("", "."), std::nullopt);
    EXPECT_EQ(FindText("abcbc", "bc"), 1u);
    EXPECT_EQ(FindText("ab", "abc"), std::nullopt);
}

// Read from the right: the last full stop cuts off the table, the one before it the owner, and
// whatever remains is the qualifier with its own full stops kept, so a.b.c.d gives a.b, c and d.
// An empty part is kept empty, as the table in "dbo." is.
TEST(Names, SplitTableName) {
    struct {
        const char* name;
        const char* qualifier;
        const char* owner;
        const char* table;
    } cases[] = {
        {"t", "", "", "t"},           {"dbo.t", "", "dbo", "t"}, {"q.dbo.t", "q", "dbo", "t"},
        {"a.b.c.d", "a.b", "c", "d"}, {".t", "", "", "t"},       {"dbo.", "", "dbo", ""},
    };
    for (const auto& c : cases) {
        TableNameParts parts = SplitTableName(c.name);
        EXPECT_EQ(parts.qualifier, c.qualifier) << c.name;
        EXPECT_EQ(parts.owner, c.owner) << c.name;
        EXPECT_EQ(parts.table, c.table) << c.name;
    }
}

// Each part is quoted separately, so the full stops stay outside the quotes. Empty parts add no
// full stop, and a null name gives an empty text.
TEST(Names, QualifiedTableName) {
    EXPECT_EQ(QualifiedTableName("", "q.dbo.t"), "q.dbo.t");
    EXPECT_EQ(QualifiedTableName("\"", "q.dbo.t"), "\"q\".\"dbo\".\"t\"");
    EXPECT_EQ(QualifiedTableName("\"", "my\"t"), "\"my\"\"t\"");
    EXPECT_EQ(QualifiedTableName("", nullptr), "");
}

// Only the part after the last full stop is changed. Quotes count as characters that need
// brackets, so a quoted last part ends up with both.
TEST(Names, BracketLastPart) {
    EXPECT_EQ(BracketLastPart("dbo.[my t]"), "dbo.[my t]");
    EXPECT_EQ(BracketLastPart("dbo.orders"), "dbo.orders");
    EXPECT_EQ(BracketLastPart("dbo.my t"), "dbo.[my t]");
    EXPECT_EQ(BracketLastPart("my t"), "[my t]");
    EXPECT_EQ(BracketLastPart("\"dbo\".\"t\""), "\"dbo\".[\"t\"]");
    EXPECT_EQ(BracketLastPart("dbo.a]b"), "dbo.[a]]b]");
}

TEST(Names, LongNamesWrittenWhole) {
    std::string table(300, 'x');
    std::string owner(280, 'o');
    // 280 and 300 characters with four quotes, two brackets and a full stop make 587, with nothing
    // cut off.
    EXPECT_EQ(BracketLastPart(QualifiedTableName("\"", (owner + "." + table).c_str())),
              "\"" + owner + "\".[\"" + table + "\"]");
}

// What passes here is written into the statement without quotes, so the whole text must be a
// number: a sign if wanted, digits with at most one point, and an exponent only if it has digits.
// Blanks at either end, a semicolon or a trailing -- make it fail.
TEST(Literals, IsNumericLiteral) {
    for (const char* yes : {"0", "-1", "+1", "1.5", ".5", "5.", "1e10", "-1.5E+10", "2e-3"})
        EXPECT_TRUE(IsNumericLiteral(yes)) << yes;
    for (const char* no :
         {"", "-", ".", "1e", "1e+", "1.2.3", " 1", "1 ", "0x10", "1;", "e5", "1'", "1--", "1,2"})
        EXPECT_FALSE(IsNumericLiteral(no)) << no;
}

TEST(Literals, DoubleQuotes) {
    EXPECT_EQ(DoubleQuotes("it's"), "it''s");
    // Pairs are not recognised as already doubled, so the function must be applied just once to a
    // raw text.
    EXPECT_EQ(DoubleQuotes("''"), "''''");
    EXPECT_EQ(DoubleQuotes(""), "");
}

TEST(Dates, ParseDateValue) {
    // The parts are read by position, counted from zero: year at 6 to 9, month at 12 and 13, day
    // at 16 and 17.
    std::optional<DateParts> parts = ParseDateValue("      1999--01--31)");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->year, 1999);
    EXPECT_EQ(parts->month, 1);
    EXPECT_EQ(parts->day, 31);
    // Null stands for Jan 1, 1900, whereas the empty text below is refused.
    parts = ParseDateValue(nullptr);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->year, 1900);
    EXPECT_EQ(parts->month, 1);
    EXPECT_EQ(parts->day, 1);
    // What lies between the parts is not checked, and a part may hold a sign or blanks: "-12 " is
    // read as year -12 and " 9" as day 9.
    parts = ParseDateValue("xxxxxx-12 ..12.. 9x");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->year, -12);
    EXPECT_EQ(parts->day, 9);
    // The first three are too short to reach the second digit of the day; the others have a month
    // outside 1 to 12 or a day outside 1 to 31.
    for (const char* bad : {"", "1999-01-31", "      1999--01--3", "      1999--13--01",
                            "      1999--00--01", "      1999--01--00", "      1999--01--32"})
        EXPECT_FALSE(ParseDateValue(bad)) << bad;
}

TEST(Dates, FormatDateText) {
    // The double quotes belong to the result; the day has no leading zero and the year is written
    // as it is, even when negative.
    EXPECT_EQ(FormatDateText(1999, 1, 31), "\"Jan 31, 1999\"");
    EXPECT_EQ(FormatDateText(2004, 12, 5), "\"Dec 5, 2004\"");
    EXPECT_EQ(FormatDateText(-5, 6, 1), "\"Jun 1, -5\"");
}

TEST(Dates, DateLiteral) {
    EXPECT_EQ(DateLiteral("      2020--02--29)", kValueDate), "\"Feb 29, 2020\"");
    EXPECT_EQ(DateLiteral(nullptr, kValueDate), "\"Jan 1, 1900\"");
    // Ten characters are too few for the fixed positions, so the text is kept as an ordinary
    // quoted literal.
    EXPECT_EQ(DateLiteral("2020-02-29", kValueDate), "'2020-02-29'");
    EXPECT_EQ(DateLiteral("it's      --13--01)", kValueDate), "'it''s      --13--01)'");
    // A date-time is not parsed: its apostrophes are doubled and a 0 is added, so .34 becomes
    // .340.
    EXPECT_EQ(DateLiteral("2020-02-29 10:11:12.34", kValueDateTime),
              "{ts '2020-02-29 10:11:12.340'}");
    EXPECT_EQ(DateLiteral("x' OR 1=1 --", kValueDateTime), "{ts 'x'' OR 1=1 --0'}");
    std::string longText(400, '9');
    EXPECT_EQ(DateLiteral(longText.c_str(), kValueDateTime), "{ts '" + longText + "0'}");
}

}  // namespace
}  // namespace sqlbuild
