// Date values converted in place: repeated builds give the same statement,
// the converted texts outlive TermInfoLib, and a value shared by a text and
// a later date condition is written whole.
#include <gtest/gtest.h>

#include <string>

#include "sqlbuild/date_texts.h"
#include "tests/sqlbuild/built_statement.h"
#include "tests/sqlbuild/golden.h"

namespace sqlbuild_test {
namespace {

TEST(DateTexts, RepeatedBuildsGiveTheSameStatement) {
    FixtureQuery f;
    f.Column("a", "x");
    f.Table("t", "a");
    SelectionEntry* date =
        f.Where("a", f.Field("d", kValueDate), kOperatorEqual, {"      1999--01--31)"});
    SelectionEntry* stamp =
        f.Where("a", f.Field("s", kValueDateTime), kOperatorLess, {"2001-02-03"});
    // The same value reached twice in one build is converted once.
    f.Grouped("a", f.Field("s", kValueDateTime), kOperatorEqual, {});
    f.Query().GroupedSelection[0]->Condition = stamp->Condition;
    std::string first = Statement(f);
    char* dateText = date->Condition->Values[0]->Text;
    char* stampText = stamp->Condition->Values[0]->Text;
    std::string second = Statement(f);
    EXPECT_EQ(Visible(first), Visible(second));
    ExpectGolden(first, "repeated-builds-give-the-same-statement.sql");
    EXPECT_EQ(Value(date->Condition->Values[0]->Text), dateText);
    EXPECT_EQ(Value(stamp->Condition->Values[0]->Text), stampText);
    EXPECT_TRUE(sqlbuild::IsDateText(stampText));
}

TEST(DateTexts, OutliveTermInfoLib) {
    FixtureQuery f;
    f.Column("a", "x");
    f.Table("t", "a");
    SelectionEntry* stamp = f.Where("a", f.Field("s", kValueDateTime), kOperatorLess, {"2001"});
    std::string first = Statement(f);
    const char* kept = stamp->Condition->Values[0]->Text;
    EXPECT_EQ(TermInfoLib(nullptr), kReturnOk);
    // The host's value still points to the converted text: it must stay readable.
    EXPECT_TRUE(sqlbuild::IsDateText(kept));
    EXPECT_EQ(Visible(Statement(f)), Visible(first));
    EXPECT_EQ(stamp->Condition->Values[0]->Text, kept);
}

TEST(DateTexts, ValueReadByATextConditionAndConvertedByALaterDateIsWrittenWhole) {
    FixtureQuery f;
    f.Column("a", "x");
    f.Table("t", "a");
    SelectionEntry* text = f.Where("a", f.Field("n", kValueText), kOperatorEqual, {"2001"});
    SelectionEntry* date = f.Where("a", f.Field("s", kValueDateTime), kOperatorLess, {"x"});
    date->Condition->Values = text->Condition->Values;
    ExpectGolden(Statement(f), "a-value-read-as-text-and-converted-as-a-date.sql");
}

}  // namespace
}  // namespace sqlbuild_test
