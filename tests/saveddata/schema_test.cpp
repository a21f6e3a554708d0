// Store field names, type letters, field shapes and widths, and the record
// layout of a description, checked against tables of cases.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/dblib.h"
#include "query/statement.h"
#include "saveddata/description.h"
#include "saveddata/field_names.h"
#include "saveddata/schema.h"

namespace {

using namespace vodrix;
namespace type = dblib::type;

// One registry takes the whole list, so each name depends on the columns before it. The reserved
// names go in first and so count as taken from the first column on.
std::vector<std::string> NamesFor(const std::vector<std::string>& columns,
                                  const std::vector<std::string>& reserved = {}) {
    FieldNameRegistry registry;
    for (const std::string& name : reserved) registry.Reserve(name);
    std::vector<std::string> names;
    for (const std::string& column : columns) names.push_back(registry.StoreFieldName(column));
    return names;
}

// A name is cut to eight characters and a repeat then gets a number: CUSTOMER_ID and CUSTOMER_NAME
// both become CUSTOMER, so the second is CUSTOMER1, and the uncut third column counts on to
// CUSTOMER2.
TEST(StoreFieldName, CutsAndCountsRepeats) {
    EXPECT_EQ(NamesFor({"CUSTOMER_ID", "CUSTOMER_NAME", "CUSTOMER"}),
              (std::vector<std::string>{"CUSTOMER", "CUSTOMER1", "CUSTOMER2"}));
    EXPECT_EQ(NamesFor({"Id", "Name"}), (std::vector<std::string>{"Id", "Name"}));
}

// A numbered name can itself meet a real column: the second AB takes AB1, so the column AB1 has to
// become AB11. Names that differ in case alone clash too, since store names are compared without
// it, yet NAME1 keeps its column's capitals. RecordNum is reserved, but its cut form RecordNu is
// free and needs no number.
TEST(StoreFieldName, NeverGivesTwoFieldsOneName) {
    struct Case {
        std::vector<std::string> columns, reserved, expected;
    } cases[] = {
        {{"AB", "AB", "AB1"}, {}, {"AB", "AB1", "AB11"}},
        {{"Expr_1"}, {"RecordNum", "Expr_1"}, {"Expr_11"}},
        {{"RecordNum"}, {"RecordNum"}, {"RecordNu"}},
        {{"RecordNu", "RecordNum"}, {"RecordNum"}, {"RecordNu", "RecordNu1"}},
        {{"name", "NAME"}, {}, {"name", "NAME1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(NamesFor(c.columns, c.reserved), c.expected);
}

// The stem gives up letters as the number grows, so that the two together stay within ten
// characters.
TEST(StoreFieldName, ManyRepeatsStayUniqueAndFitTenCharacters) {
    std::vector<std::string> names = NamesFor(std::vector<std::string>(150, "LONGNAME_X"));
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size());
    for (const std::string& name : names) EXPECT_LE(name.size(), 10u) << name;
    // The hundredth column is the 99th repeat: eight letters and two digits just fill the ten
    // characters.
    EXPECT_EQ(names[99], "LONGNAME99");
    // A third digit costs the stem a letter: seven letters and three digits.
    EXPECT_EQ(names[100], "LONGNAM100");
}

// The first two members are the input. The letter, storeWidth and decimals are expected from
// StoreFieldOf, the last three from ShapeOfColumn.
struct ColumnCase {
    int typeCode;
    std::int32_t maxLength;
    char letter;
    std::int32_t storeWidth, decimals;
    std::uint16_t kind, width, fieldStoreWidth;
};

// The two results have separate limits, so they can differ for one column: a char of 300 gets a
// store field of 253 but a shape of 301 and 300. Binary data takes two characters a byte, so 4
// bytes need 8. A varchar turns from text to memo between 253 and 254.
TEST(Schema, ColumnsBecomeStoreFieldsAndFieldDescriptions) {
    const ColumnCase cases[] = {
        {type::kInt1, 1, 'N', 20, 5, kFieldByte, 1, 1},
        {type::kBit, 1, 'L', 1, 0, kFieldBit, 1, 1},
        {type::kInt2, 2, 'N', 20, 5, kFieldShort, 2, 2},
        {type::kInt4, 4, 'N', 20, 5, kFieldLong, 4, 4},
        {type::kFloat4, 4, 'F', 20, 5, kFieldDouble, 8, 8},
        {type::kFloat8, 8, 'F', 20, 5, kFieldDouble, 8, 8},
        {type::kMoney, 8, 'F', 20, 5, kFieldDouble, 8, 8},
        {type::kMoney4, 4, 'F', 20, 5, kFieldDouble, 8, 8},
        {type::kMoneyN, 8, 'F', 20, 5, kFieldDouble, 8, 8},
        {type::kDecimal, 17, 'F', 20, 5, kFieldDouble, 8, 8},
        {type::kNumeric, 17, 'F', 20, 5, kFieldDouble, 8, 8},
        {55, 17, 'F', 20, 5, kFieldDouble, 8, 8},
        {63, 17, 'F', 20, 5, kFieldDouble, 8, 8},
        {type::kChar, 10, 'C', 10, 0, kFieldText, 11, 10},
        {type::kChar, 300, 'C', 253, 0, kFieldText, 301, 300},
        {type::kChar, 0, 'C', 1, 0, kFieldText, 1, 0},
        {type::kVarChar, 253, 'C', 253, 0, kFieldText, 254, 253},
        {type::kVarChar, 254, 'M', 10, 0, kFieldMemo, 10, 10},
        {type::kBinary, 4, 'C', 8, 0, kFieldText, 9, 8},
        {type::kBinary, 200, 'C', 253, 0, kFieldText, 256, 400},  // the text stops at 255
        {type::kDateTime, 8, 'C', 22, 0, kFieldText, 23, 22},
        {type::kDateTime4, 4, 'C', 23, 0, kFieldText, 23, 22},
        {type::kNationalChar, 20, 'C', 253, 0, kFieldText, 255, 254},
        {type::kText, 2147483647, 'M', 10, 0, kFieldMemo, 8, 8},
        {type::kVarBinary, 16, 'M', 10, 0, kFieldMemo, 8, 8},
        {type::kImage, 2147483647, 'B', 10, 0, kFieldPicture, 10, 1},
        {type::kDateTimeN, 8, 'C', 22, 0, kFieldText, 23, 22},
        {type::kDateTimeN, 4, 'C', 23, 0, kFieldText, 23, 22},
        // Codes beyond the first table: numbers in hundredths, the later
        // dates as datetime text, times as hh:mm:ss, unknown codes as text.
        {type::kInt8, 8, 'F', 20, 5, kFieldDouble, 8, 8},
        {type::kIntN, 4, 'F', 20, 5, kFieldDouble, 8, 8},
        {type::kFloatN, 8, 'F', 20, 5, kFieldDouble, 8, 8},
        {type::kBitN, 1, 'L', 1, 0, kFieldBit, 1, 1},
        {type::kUniqueIdentifier, 16, 'C', 36, 0, kFieldText, 37, 36},
        {type::kDate, 16, 'C', 22, 0, kFieldText, 23, 22},
        {type::kDateTime2, 16, 'C', 22, 0, kFieldText, 23, 22},
        {type::kDateTimeOffset, 16, 'C', 22, 0, kFieldText, 23, 22},
        {type::kTime, 16, 'C', 8, 0, kFieldText, 9, 8},
        {type::kNationalText, 2147483647, 'M', 10, 0, kFieldMemo, 8, 8},
        {type::kXml, 2147483647, 'M', 10, 0, kFieldMemo, 10, 10},
        {type::kVariant, 8016, 'C', 253, 0, kFieldText, 255, 254},
        {200, 4, 'C', 253, 0, kFieldText, 255, 254},
    };
    for (const ColumnCase& c : cases) {
        // The rows have no names, so the type code and length identify the one that failed.
        SCOPED_TRACE(testing::Message() << "type " << c.typeCode << " length " << c.maxLength);
        StoreField stored = StoreFieldOf(c.typeCode, c.maxLength);
        EXPECT_EQ(stored.Letter, c.letter);
        EXPECT_EQ(stored.Width, c.storeWidth);
        EXPECT_EQ(stored.Decimals, c.decimals);
        FieldShape shape = ShapeOfColumn(c.typeCode, c.maxLength);
        EXPECT_EQ(shape.Kind, c.kind);
        EXPECT_EQ(shape.Width, c.width);
        // This is the shape's own store width, not the stored field's Width checked above: for a
        // binary of 200 they are 400 and 253.
        EXPECT_EQ(shape.StoreWidth, c.fieldStoreWidth);
    }
}

// Each offset is the sum of the widths before it: 4, 11 and 8 give offsets 0, 4 and 15 and a
// record of 23.
TEST(Description, LaysOutOffsetsAndRefusesRecordsOver16Bits) {
    OwnedDescription description = NewDescription(3);
    ASSERT_TRUE(description);
    const std::uint16_t widths[] = {4, 11, 8};
    for (int f = 0; f < 3; ++f) description->Fields[f]->Width = widths[f];
    NameField(*description->Fields[1], "Name");
    // The widths have to be set before this call, which works out the offsets and the record
    // length from them.
    ASSERT_TRUE(LayOutFields(*description));
    EXPECT_EQ(description->Fields[2]->Offset, 15);
    EXPECT_EQ(description->Fields[2]->Column, 2);
    // The test sets no kind, so text is what a field has when nothing else was chosen.
    EXPECT_EQ(description->Fields[0]->Kind, kFieldText);
    EXPECT_EQ(description->RecordLength, 23);
    EXPECT_STREQ(description->Fields[1]->Name, "Name");

    // The width and the last offset, 4 + 65530 = 65534, still fit 16 bits; the record length,
    // 65542, does not.
    description->Fields[1]->Width = 65530;
    EXPECT_FALSE(LayOutFields(*description));
}

// At 70003 characters the text is longer than a 16-bit length can count, and the END shows that
// its tail was copied too.
TEST(DuplicateText, CopiesTextsOfAnyLengthWhole) {
    std::string text(70000, 'x');
    text += "END";
    char* copy = DuplicateText(text.c_str());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy), text);
    // The copy belongs to the caller and is an array, so it needs delete[].
    delete[] copy;
    EXPECT_EQ(DuplicateText(nullptr), nullptr);
}

}  // namespace
