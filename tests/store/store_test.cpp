// The store through its Kvt functions on real files: round trips of every
// value form, large indexes, handle misuse, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "store/bytes.h"
#include "store/errors.h"
#include "store/field_digits.h"
#include "store/index_file.h"
#include "store/memo_file.h"
#include "store/numbers.h"
#include "store/short_number.h"
#include "tests/store/fixture_table.h"

namespace {

using fixture::Handles;
using fixture::Layout;

// RecordNum comes first in every table, so these are fields 1 to 6: AMOUNT is 1, NAME is 3, ACTIVE
// 4, NOTES 5 and PICTURE 6, and a layout counts 7. The tests below use these numbers directly.
const std::vector<fixture::Field> kReportFields = {
    {"AMOUNT", 'F', 20, 5}, {"QUANTITY", 'N', 20, 5}, {"NAME", 'C', 30, 0},
    {"ACTIVE", 'L', 1, 0},  {"NOTES", 'M', 10, 0},    {"PICTURE", 'B', 10, 0},
};

// Numbers are handed over as a double with the letter 'N', whether the field itself is of type N
// or F. Field 0 is RecordNum.
int32_t PutNumber(const Handles& h, int32_t field, double value) {
    return KvtPutFieldValue(h.data, h.memo, &value, 'N', field, 0, nullptr);
}

// The 0 after the field number gives no bound, so the text ends at its zero byte.
int32_t PutText(const Handles& h, int32_t field, const char* text) {
    return KvtPutFieldValue(h.data, h.memo, text, 'C', field, 0, nullptr);
}

int32_t PutLogical(const Handles& h, int32_t field, uint8_t value) {
    return KvtPutFieldValue(h.data, h.memo, &value, 'L', field, 0, nullptr);
}

// Folds both results into one number: a failure stays negative, a success becomes the slot,
// counted from 1. Comparing it with the expected record number therefore checks both at once.
int32_t Append(const Handles& h) {
    int32_t slot = 0;
    char error[256] = {};
    int32_t status = KvtAppendRecord(h.data, 0, &slot, 0, h.tag, error);
    return status < 0 ? status : slot;
}

// Appends `count` records whose RecordNum is given by `key`.
template <typename Key>
void AppendNumbered(const Handles& h, int32_t count, Key key) {
    // Slots are expected to run from 1, so the table must be empty at the start. The keys need not
    // follow them: a slot counts arrivals, whatever number the record carries. A failed ASSERT
    // leaves only this helper, not the test that called it.
    for (int32_t i = 1; i <= count; ++i) {
        ASSERT_EQ(PutNumber(h, 0, key(i)), 0);
        ASSERT_EQ(Append(h), i);
    }
}

// Gives each test a folder of its own and one table in it. The handles are closed in TearDown,
// before the members are destroyed, so no file is still open when the folder goes.
class StoreTest : public ::testing::Test {
  protected:
    std::string Path() const { return dir_.File("report.dbf"); }
    // Without arguments this makes the report table with a memo file. Tests that pass their own
    // fields mostly pass false as well, and then no .dbt is made or opened.
    void CreateAndOpen(const std::vector<fixture::Field>& fields = kReportFields,
                       bool memo = true) {
        ASSERT_EQ(fixture::CreateTable(Path(), fields, memo), 0) << fixture::Message(-11);
        ASSERT_EQ(fixture::OpenTable(Path(), h_, memo), 0);
        // Kept so that Reopen opens the table in the same form; a table without memos must not be
        // opened as one that has them.
        memo_ = memo;
    }
    // After this, reads are served from what reached the files, not from anything the writing
    // handle still held.
    void Reopen() {
        ASSERT_EQ(fixture::CloseTable(h_), 0);
        ASSERT_EQ(fixture::OpenTable(Path(), h_, memo_), 0);
    }
    void TearDown() override {
        // A closed handle reads -1, and a second close is answered with an error, so tests that
        // closed the table themselves are passed over here.
        if (h_.data != -1) fixture::CloseTable(h_);
    }

    fixture::TempDir dir_;
    Handles h_;
    bool memo_ = true;
};

TEST_F(StoreTest, EveryFormRoundTrips) {
    CreateAndOpen();
    // The length is given because the bytes contain zeros, at which a plain literal would end. The
    // 0x1A bytes matter too: older memo files end a memo at that byte, and here it must survive as
    // content.
    const std::string binary("\x1A\x1A\0\x01\xFF\0\x1A", 7);
    ASSERT_EQ(PutNumber(h_, 0, 1), 0);
    ASSERT_EQ(PutNumber(h_, 1, 1234.5), 0);
    ASSERT_EQ(PutNumber(h_, 2, -42), 0);
    // The two blanks at the end are lost on the way: the record reads back as the 12 characters
    // \"Smith & Sons\".
    ASSERT_EQ(PutText(h_, 3, "Smith & Sons  "), 0);
    ASSERT_EQ(PutLogical(h_, 4, 1), 0);
    ASSERT_EQ(fixture::PutMemo(h_, 5, "first line\r\nsecond line", false), 0);
    ASSERT_EQ(fixture::PutMemo(h_, 6, binary, true), 0);
    ASSERT_EQ(Append(h_), 1);
    // A record with empty memos, an empty text and a false logical.
    ASSERT_EQ(PutNumber(h_, 0, 2), 0);
    ASSERT_EQ(PutText(h_, 3, ""), 0);
    ASSERT_EQ(PutLogical(h_, 4, 0), 0);
    ASSERT_EQ(fixture::PutMemo(h_, 5, "", false), 0);
    ASSERT_EQ(Append(h_), 2);
    Reopen();

    int32_t count = 0;
    ASSERT_EQ(KvtCountRecords(h_.data, &count, nullptr), 0);
    EXPECT_EQ(count, 2);
    Layout layout(h_.data);
    ASSERT_EQ(layout.Count(), 7);
    int16_t flag = 0;
    ASSERT_EQ(layout.Read(h_, 1, flag), 0);
    ASSERT_EQ(flag, 1);
    EXPECT_EQ(layout.Long(0), 1);
    EXPECT_DOUBLE_EQ(layout.Double(1), 1234.5);
    EXPECT_EQ(layout.Long(2), -42);
    EXPECT_EQ(layout.Text(3), "Smith & Sons");
    EXPECT_EQ(layout.Byte(4), 1);
    std::string memo;
    // The sign of the number read tells the kinds of memo apart: text memos read as positive,
    // binary ones as negative, and the fetch takes the number with its sign.
    ASSERT_GT(layout.Long(5), 0);
    ASSERT_EQ(fixture::FetchMemo(h_, layout.Long(5), memo), 0);
    EXPECT_EQ(memo, "first line\r\nsecond line");
    ASSERT_LT(layout.Long(6), 0);
    ASSERT_EQ(fixture::FetchMemo(h_, layout.Long(6), memo), 0);
    EXPECT_EQ(memo, binary);
    EXPECT_TRUE(layout.TailIntact());

    ASSERT_EQ(layout.Read(h_, 2, flag), 0);
    ASSERT_EQ(flag, 1);
    EXPECT_EQ(layout.Text(3), "");
    EXPECT_EQ(layout.Byte(4), 0);
    // An empty memo and one never put both read as 0, and fetching 0 below succeeds with an empty
    // text.
    EXPECT_EQ(layout.Long(5), 0);
    EXPECT_EQ(layout.Long(6), 0);
    // AMOUNT was not put for the second record. It must read 0, not the 1234.5 put for the record
    // before.
    EXPECT_DOUBLE_EQ(layout.Double(1), 0);
    ASSERT_EQ(fixture::FetchMemo(h_, 0, memo), 0);
    EXPECT_EQ(memo, "");

    // A position behind the last record is no error: the status stays 0 and the flag alone says
    // that there is no record.
    ASSERT_EQ(layout.Read(h_, 3, flag), 0);
    EXPECT_EQ(flag, 0);
}

// The store keeps what it made of the descriptions from one record to the
// next: a description changed or taken away in between is followed.
TEST_F(StoreTest, ADescriptionChangedBetweenReadsIsFollowed) {
    CreateAndOpen();
    for (int32_t number = 1; number <= 2; ++number) {
        ASSERT_EQ(PutNumber(h_, 0, number), 0);
        ASSERT_EQ(PutNumber(h_, 1, 10.5 * number), 0);
        ASSERT_EQ(PutLogical(h_, 4, number == 1), 0);
        ASSERT_EQ(Append(h_), number);
    }
    Layout layout(h_.data);
    int16_t flag = 0;
    ASSERT_EQ(layout.Read(h_, 1, flag), 0);
    EXPECT_DOUBLE_EQ(layout.Double(1), 10.5);
    EXPECT_EQ(layout.Byte(4), 1);

    // The amount's description names RecordNum instead; then the logical's
    // is gone as well.
    FieldDescription** descriptions = layout.Descriptions();
    // The description keeps its place in the buffer but now asks for field 0, so record 2 gives
    // its number, 2, where its amount of 21 would have been.
    descriptions[1]->Column = 0;
    ASSERT_EQ(layout.Read(h_, 2, flag), 0);
    EXPECT_DOUBLE_EQ(layout.Double(1), 2);
    EXPECT_EQ(layout.Byte(4), 0);
    FieldDescription* logical = descriptions[4];
    descriptions[4] = nullptr;
    // The same record is read again, so a different result can only come from the description
    // taken away.
    ASSERT_EQ(layout.Read(h_, 2, flag), 0);
    EXPECT_EQ(layout.Byte(4), 0xEE);  // the fixture's fill: not written

    descriptions[1]->Column = 1;
    descriptions[4] = logical;
    ASSERT_EQ(layout.Read(h_, 2, flag), 0);
    EXPECT_DOUBLE_EQ(layout.Double(1), 21);
    EXPECT_EQ(layout.Byte(4), 0);
    EXPECT_TRUE(layout.TailIntact());
}

// Descriptions handed anew with the same shapes read as before; one that
// names a field the table lacks is refused, also after good reads, and the
// reads after it follow the descriptions again.
TEST_F(StoreTest, DescriptionsHandedAnewOrNamingNoFieldAreFollowed) {
    CreateAndOpen();
    for (int32_t number = 1; number <= 2; ++number) {
        ASSERT_EQ(PutNumber(h_, 0, number), 0);
        ASSERT_EQ(PutNumber(h_, 1, 10.5 * number), 0);
        ASSERT_EQ(PutText(h_, 3, number == 1 ? "first" : "second"), 0);
        ASSERT_EQ(Append(h_), number);
    }
    Layout layout(h_.data);
    int16_t flag = 0;
    ASSERT_EQ(layout.Read(h_, 1, flag), 0);
    EXPECT_EQ(layout.Text(3), "first");

    // A copy of every description, in other memory.
    std::vector<FieldDescription> copies;
    // All copies are made before any address is taken below: push_back may move the elements, and
    // earlier pointers would then dangle.
    for (int32_t i = 0; i < layout.Count(); ++i) copies.push_back(*layout.Descriptions()[i]);
    for (int32_t i = 0; i < layout.Count(); ++i)
        layout.Descriptions()[i] = &copies[static_cast<size_t>(i)];
    ASSERT_EQ(layout.Read(h_, 2, flag), 0);
    EXPECT_DOUBLE_EQ(layout.Double(1), 21);
    EXPECT_EQ(layout.Text(3), "second");

    // The table has fields 0 to 6, so 99 names none.
    copies[3].Column = 99;
    // Set to 1 first, so that the 0 found afterwards proves that the refused read cleared it.
    flag = 1;
    EXPECT_EQ(layout.Read(h_, 1, flag), vodstor::kBadArgument);
    EXPECT_EQ(flag, 0);
    copies[3].Column = 3;
    ASSERT_EQ(layout.Read(h_, 1, flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_DOUBLE_EQ(layout.Double(1), 10.5);
    EXPECT_EQ(layout.Text(3), "first");
    EXPECT_TRUE(layout.TailIntact());
}

// A description too narrow for the value its kind asks for gets nothing.
TEST_F(StoreTest, NothingIsWrittenForADescriptionTooNarrowForItsKind) {
    CreateAndOpen();
    ASSERT_EQ(PutNumber(h_, 0, 1), 0);
    ASSERT_EQ(PutNumber(h_, 1, 1234.5), 0);
    ASSERT_EQ(Append(h_), 1);
    struct Case {
        uint16_t kind;
        // One byte less than each kind needs: a double takes 8, so 7 is tried; a long and the two
        // memo kinds take 4, so 3; a short takes 2, so 1; a byte, a logical and a text get no room
        // at all.
        uint16_t width;
    } cases[] = {{kFieldByte, 0},   {kFieldBit, 0},  {kFieldShort, 1}, {kFieldLong, 3},
                 {kFieldDouble, 7}, {kFieldText, 0}, {kFieldMemo, 3},  {kFieldPicture, 3}};
    for (const Case& c : cases) {
        Layout layout(h_.data);
        FieldDescription** descriptions = layout.Descriptions();
        for (int32_t i = 0; i < layout.Count(); ++i) {
            // With the other descriptions gone, anything written into the buffer must come from
            // the one under test.
            if (i != 1) descriptions[i] = nullptr;
        }
        descriptions[1]->Kind = c.kind;
        descriptions[1]->Width = c.width;
        int16_t flag = 0;
        ASSERT_EQ(layout.Read(h_, 1, flag), 0);
        // The record still counts as found. Too little room silently skips the field and does not
        // fail the read.
        EXPECT_EQ(flag, 1);
        EXPECT_TRUE(layout.Unwritten()) << "kind " << c.kind << ", width " << c.width;
    }
}

TEST_F(StoreTest, TextIsCutAtTheFieldWidth) {
    CreateAndOpen({{"CODE", 'C', 5, 0}}, false);
    // Eight characters for a field of five: the rest is dropped without an error, unlike a number
    // too wide for its field, which is refused.
    ASSERT_EQ(PutText(h_, 1, "ABCDEFGH"), 0);
    ASSERT_EQ(Append(h_), 1);
    Layout layout(h_.data);
    int16_t flag = 0;
    ASSERT_EQ(layout.Read(h_, 1, flag), 0);
    EXPECT_EQ(layout.Text(1), "ABCDE");
    EXPECT_TRUE(layout.TailIntact());
}

TEST_F(StoreTest, TableInfoListsTheDefinition) {
    CreateAndOpen();
    int32_t count = 0;
    StoreFieldDefinition* fields = nullptr;
    // The store allocates the list, and the caller hands it back with the same count. Entry 0 is
    // the RecordNum field that the definition did not name.
    ASSERT_EQ(KvtFetchTableInfo(&h_.data, &count, nullptr, &fields, nullptr), 0);
    ASSERT_EQ(count, 7);
    EXPECT_STREQ(fields[0].Name, "RecordNum");
    EXPECT_EQ(fields[0].Type, 'N');
    EXPECT_EQ(fields[0].Width, 8);
    EXPECT_STREQ(fields[1].Name, "AMOUNT");
    EXPECT_EQ(fields[1].Type, 'F');
    EXPECT_EQ(fields[1].Width, 20);
    EXPECT_EQ(fields[1].Decimals, 5);
    EXPECT_EQ(fields[6].Type, 'B');
    EXPECT_EQ(KvtFreeTableInfo(count, fields, nullptr), 0);
    // The list is already gone; handing it back a second time must be answered with an error, not
    // freed again.
    EXPECT_LT(KvtFreeTableInfo(count, fields, nullptr), 0);
}

TEST(StoreNumbers, FieldTextHasExactlyTheDecimals) {
    // Two cases turn on width. 100000000 has nine digits but only one that counts, so \"1E+08\"
    // fits in 8; 100000001 would need \"1.00000001E+08\", 14 characters, and is refused. With 5
    // decimals in 20, 99999999999999.5 takes 14 digits, a point and 5 decimals, exactly 20; 1e14
    // needs 21 and turns to the exponent form.
    struct Case {
        double value;
        int width;
        int decimals;
        const char* text;  // null: does not fit
    } cases[] = {
        {1, 8, 0, "       1"},
        {150, 20, 5, "           150.00000"},
        {-0.0, 5, 2, " 0.00"},
        {-12.345, 8, 2, "  -12.35"},
        {99999999, 8, 0, "99999999"},
        {100000001, 8, 0, nullptr},
        {0.5, 3, 0, "  0"},
        // Beyond fixed notation: the exponent form, up to 15 significant
        // digits and as many as the field holds, never fewer than 12.
        {100000000, 8, 0, "   1E+08"},
        {1e300, 20, 5, "              1E+300"},
        {92233720368547758.07, 20, 5, "9.22337203685478E+16"},
        {-92233720368547758.08, 20, 5, "-9.2233720368548E+16"},
        {-1.2345678901234567e300, 20, 5, "-1.234567890123E+300"},
        {1e14, 20, 5, "               1E+14"},
        {99999999999999.5, 20, 5, "99999999999999.50000"},  // still fixed
        {-1.7976931348623157e308, 20, 5, "-1.797693134862E+308"},
        {1.5e-30, 20, 5, "             0.00000"},
    };
    for (const Case& c : cases) {
        char out[32] = {};
        bool fits = vodstor::FormatNumber(c.value, c.width, c.decimals, out);
        if (c.text == nullptr) {
            EXPECT_FALSE(fits) << c.value;
        } else {
            EXPECT_TRUE(fits) << c.value;
            // Only the first width bytes are the field; the text is right-aligned in them, with
            // blanks in front.
            EXPECT_EQ(std::string(out, static_cast<size_t>(c.width)), c.text) << c.value;
        }
    }
}

// Numbers given as text may lie beyond a double's range: their own digits
// go into the field, and such text reads back as infinity.
TEST(StoreNumbers, NumberTextBeyondADoubleKeepsItsDigits) {
    // The largest double is about 1.8E+308, so 1E+310 cannot pass through one. The field still
    // shows its digits, 14 of them in 20 characters, or 13 when a minus takes one place. A number
    // too small for a double, 2.5e-400, simply becomes zeros.
    struct Case {
        const char* number;
        const char* text;  // null: refused
        double value;      // the text read back
    } cases[] = {
        {"150", "           150.00000", 150},
        {"1.79769313486232e+310", "1.7976931348623E+310", HUGE_VAL},
        {"-1.79769313486232E+310", "-1.797693134862E+310", -HUGE_VAL},
        {"2.5e-400", "             0.00000", 0},
        {"12abc", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Case& c : cases) {
        // Exactly the width of the field, with no room for a closing zero byte, so the text below
        // is built with its length.
        char out[20] = {};
        bool fits = vodstor::FormatNumberText(c.number, 20, 5, out);
        if (c.text == nullptr) {
            EXPECT_FALSE(fits) << c.number;
            continue;
        }
        ASSERT_TRUE(fits) << c.number;
        std::string text(out, sizeof out);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(vodstor::ParseNumber(text), c.value) << text;
        EXPECT_EQ(vodstor::ParseFieldNumber(text, 5), c.value) << text;
    }
}

// The field text must be exactly what fixed formatting with the field's
// decimals gives, near halves and at the edges of the digits too.
TEST(StoreNumbers, FieldTextAgreesWithFixedFormatting) {
    // A fixed seed, so a failing value comes up again in the next run.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> decimalsOf(0, 17);
    std::uniform_int_distribution<int64_t> cents(-99999999999, 99999999999);
    std::uniform_real_distribution<double> spread(-1e6, 1e6);
    for (int i = 0; i < 300000; ++i) {
        int decimals = decimalsOf(random);
        double value = 0;
        // Takes four kinds of value in turn: amounts with two decimals, any fractions, large whole
        // numbers and values close to a half.
        switch (i % 4) {
            case 0:
                value = static_cast<double>(cents(random)) / 100;
                break;
            case 1:
                value = spread(random);
                break;
            case 2:  // whole numbers, up to where their decimals no longer fit a double's digits
                value = static_cast<double>(cents(random) * 100);
                break;
            default:
                // Puts a 5 behind the third decimal, as in (12345 + 0.5) / 1000 = 12.3455, so that
                // formatting with 3 decimals has to decide a near half.
                value = (static_cast<double>(cents(random) % 100000) + 0.5) / 1000;
                break;
        }
        char expected[64];
        // to_chars with a precision rounds the exact value of the double, so it serves as the
        // measure here.
        auto end = std::to_chars(expected, expected + sizeof expected, value,
                                 std::chars_format::fixed, decimals)
                       .ptr;
        std::string want(expected, end);
        if (want.size() > 40) continue;
        char out[40];
        ASSERT_TRUE(vodstor::FormatNumber(value, 40, decimals, out)) << want;
        std::string got(out, 40);
        EXPECT_EQ(got.substr(got.find_first_not_of(' ')), want) << decimals;
        // One wrong value is enough; without this a systematic error could print up to 300000
        // messages.
        if (HasFailure()) break;
    }
}

// The short formatter writes the record's bytes directly: where it takes a
// number its bytes are FormatNumber's, byte for byte, and its digits those of
// the text; where it does not, it writes nothing. Edge values and generated
// ones, in every width up to 32 and every number of decimals it may take.
TEST(StoreNumbers, ShortNumbersAreFormatNumbersText) {
    // Picked by hand where a fast path could go wrong: exact halves such as 0.5 and 2.5, the
    // doubles next to 0.5, numbers around 2 to the power 52 (4503599627370496) and the same digits
    // with a point inside, both zeros, infinities and a NaN.
    std::vector<double> values = {0,
                                  -0.0,
                                  1,
                                  -1,
                                  0.5,
                                  -0.5,
                                  1.5,
                                  2.5,
                                  -2.5,
                                  0.125,
                                  0.005,
                                  -0.004,
                                  -1e-300,
                                  1e-300,
                                  99999999,
                                  100000000,
                                  -99999999.5,
                                  12345.678905,
                                  4503599627370495,
                                  4503599627370496,
                                  9007199254740993.0,
                                  450359962737.0496,
                                  -45035996.27370495,
                                  9999999999999999.0,
                                  1e15,
                                  1e16,
                                  1e21,
                                  -1e300,
                                  HUGE_VAL,
                                  -HUGE_VAL,
                                  std::nan(""),
                                  std::nextafter(0.5, 0.0),
                                  std::nextafter(0.5, 1.0),
                                  0.045,
                                  1.0 / 3,
                                  -2.0 / 3};
    for (int power = 0; power <= 17; ++power) {
        const double ten = std::pow(10.0, power);
        // Both sides of every power of ten up to 1e17, where the number of digits changes: 999 and
        // 1000, for example, and 999.5 and 1000.5.
        for (double value : {ten, ten - 1, -ten, ten / 1e8, ten + 0.5, ten - 0.5})
            values.push_back(value);
    }
    std::mt19937_64 random(29);
    std::uniform_int_distribution<int64_t> cents(-99999999999, 99999999999);
    std::uniform_real_distribution<double> spread(-1e9, 1e9);
    std::uniform_int_distribution<uint64_t> bits;
    for (int i = 0; i < 4000; ++i) {
        values.push_back(static_cast<double>(cents(random)) / 100);
        values.push_back(spread(random));
        // A whole number plus 0.000005, a near half at the fifth decimal, the number of decimals
        // that the report table's amounts have.
        values.push_back(static_cast<double>(cents(random) % 100000000) + 0.5 / 100000);
        // Any 64 bits read as a double, which brings in huge and tiny numbers, and now and then a
        // NaN.
        values.push_back(std::bit_cast<double>(bits(random)));
    }
    // Four bytes before and behind the field are filled with '#' as well. Comparing whole buffers
    // then also catches a write outside the field.
    constexpr int kGuard = 4;
    for (double value : values) {
        for (int width = 1; width <= 32; ++width) {
            for (int decimals = 0; decimals <= 9; ++decimals) {
                char fast[32 + 2 * kGuard];
                char general[sizeof fast];
                std::memset(fast, '#', sizeof fast);
                std::memset(general, '#', sizeof general);
                uint64_t digits = 0;
                const bool taken =
                    vodstor::FormatShortNumber(value, width, decimals, fast + kGuard, digits);
                const bool fits = vodstor::FormatNumber(value, width, decimals, general + kGuard);
                if (!taken) {
                    // A refusal must leave no half-written field, so that the caller can pass the
                    // same bytes to the general formatter.
                    ASSERT_EQ(std::string(fast, sizeof fast), std::string(sizeof fast, '#'))
                        << value << " in " << width << "." << decimals;
                    continue;
                }
                // The demand goes one way: what the short formatter takes must fit, but it may
                // turn down numbers that FormatNumber can write.
                ASSERT_TRUE(fits) << value << " in " << width << "." << decimals;
                ASSERT_EQ(std::string(fast, sizeof fast), std::string(general, sizeof general))
                    << value << " in " << width << "." << decimals;
                std::string shown;
                for (char c : std::string_view(fast + kGuard, static_cast<size_t>(width))) {
                    if (c >= '0' && c <= '9') shown += c;
                }
                // The digits are the text without sign, blanks and point: 12.50000 gives 1250000.
                // Leading zeros are dropped first, so 0.00500 compares as 500; for a text of zeros
                // only, min keeps the last one, giving \"0\".
                ASSERT_EQ(std::to_string(digits),
                          shown.substr(std::min(shown.find_first_not_of('0'), shown.size() - 1)))
                    << value << " in " << width << "." << decimals;
            }
        }
    }
    // The forms a driver saves numbers in are the common case, wherever
    // doubles are computed as doubles.
    if (FLT_EVAL_METHOD != 0) return;
    for (double value : {0.0, 1.0, -12.345, 150.0, 123456.78901, -0.00001, 999999999.5}) {
        char field[20];
        uint64_t digits = 0;
        EXPECT_TRUE(vodstor::FormatShortNumber(value, 20, 5, field, digits)) << value;
        // Of these values only 999999999.5 is excused: cut to a whole number it has nine digits,
        // and the field holds 8.
        EXPECT_TRUE(vodstor::FormatShortNumber(std::trunc(value), 8, 0, field, digits) ||
                    std::fabs(value) >= 1e8)
            << value;
    }
}

// A field's text reads as `expected`, and truncated in integers as that
// value truncated.
// So do the field readers, told the decimals the text has or others.
void ExpectReadsAs(const std::string& text, double expected) {
    // Uses ASSERT, which returns only from this helper; callers wrap it in ASSERT_NO_FATAL_FAILURE
    // so that they stop as well.
    ASSERT_EQ(vodstor::ParseNumber(text), expected) << text;
    int64_t truncated = 0;
    // The integer reader may decline a text. Only an answer it does give is held against the
    // value.
    if (vodstor::ParseTruncated(text, truncated)) {
        ASSERT_EQ(static_cast<double>(truncated), std::trunc(expected)) << text;
    }
    size_t point = text.rfind('.');
    // Counts everything behind the last point, blanks at the end included, so for a padded text
    // the number told is wrong already. That is welcome, as wrong numbers must do no harm.
    int decimals = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
    // The decimals told are a hint and must not change the result: the text is read with the count
    // as it stands, one less, one more and 0. For a text without a point, one less is -1.
    for (int told : {decimals, decimals - 1, decimals + 1, 0}) {
        double value = vodstor::ParseFieldNumber(text, told);
        // -0.0 and 0.0 compare equal, so the sign is checked by itself.
        ASSERT_EQ(std::signbit(value), std::signbit(expected)) << text << " with " << told;
        ASSERT_EQ(value, expected) << text << " with " << told;
        int64_t whole = 0;
        if (vodstor::ParseFieldTruncated(text, told, whole)) {
            ASSERT_EQ(static_cast<double>(whole), std::trunc(expected)) << text << " with " << told;
        }
    }
}

// Field text reads back as the value from_chars gives for it.
TEST(StoreNumbers, FieldTextParsesAsFromChars) {
    std::mt19937_64 random(11);
    std::uniform_int_distribution<int> decimalsOf(0, 12);
    std::uniform_int_distribution<int64_t> digits(-999999999999999, 999999999999999);
    for (int i = 0; i < 300000; ++i) {
        double value = static_cast<double>(digits(random)) / std::pow(10.0, decimalsOf(random));
        char text[64];
        auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                 decimalsOf(random))
                       .ptr;
        double expected = 0;
        // Parsed before the padding is added, because from_chars does not skip blanks.
        std::from_chars(text, end, expected);
        // Right-aligned in fields of any width: runs of blanks shorter and longer than a word.
        std::string padded = std::string(static_cast<size_t>(i % 21), ' ') +
                             std::string(text, end) + std::string(static_cast<size_t>(i % 3), ' ');
        ASSERT_NO_FATAL_FAILURE(ExpectReadsAs(padded, expected));
    }
    // Fields as the table writes them, narrow and wide, of every digit count.
    std::uniform_int_distribution<int> widthOf(1, 24);
    for (int i = 0; i < 300000; ++i) {
        int decimals = decimalsOf(random) % 10;
        int width = widthOf(random);
        // The shift takes away up to 49 bits, so short numbers come up as often as long ones:
        // 999999999999999 shifted by 40 leaves 909.
        double value = static_cast<double>(digits(random) >> (i % 50)) / std::pow(10.0, decimals);
        char field[32];
        if (!vodstor::FormatNumber(value, width, decimals, field)) continue;
        std::string text(field, static_cast<size_t>(width));
        // The number starts behind the field's leading blanks, where from_chars has to begin.
        size_t first = text.find_first_not_of(' ');
        double expected = 0;
        std::from_chars(text.data() + first, text.data() + text.size(), expected);
        ASSERT_NO_FATAL_FAILURE(ExpectReadsAs(text, expected));
    }
    // Quotients just below a whole number, where a rounded double reaches it,
    // and text the table does not write.
    for (std::string text : {"2.99999999999999999", "-0.9999999999999999", "1125899906842623.9",
                             "9007199254740991.5", "  -999999999.999999", "     +12.50000",
                             "    1-2.50000", "     12 .50000", "   --12.50000", "   12.5 000",
                             "          .50000", "-         12.5", "                   -",
                             "         --12.50000", "    -     12.50000", "   -  .50000     "}) {
        // from_chars is no measure for malformed text, so the general reader is: the others must
        // agree with what it makes of these.
        ASSERT_NO_FATAL_FAILURE(ExpectReadsAs(text, vodstor::ParseNumber(text)));
    }
    // Digit runs of every length up to 20 around a point anywhere, signed or not.
    std::uniform_int_distribution<int> lengthOf(1, 20);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 300000; ++i) {
        int length = lengthOf(random);
        std::string text = i % 3 == 0 ? "-" : "";
        // The point can fall in front of the first digit, or behind the last, and then none is
        // written. Every fourth text has none in any case. With 20 digits a text can also exceed
        // what 64 bits hold.
        int point = std::uniform_int_distribution<int>(0, length)(random);
        for (int d = 0; d < length; ++d) {
            if (d == point && i % 4 != 0) text += '.';
            text += static_cast<char>('0' + digit(random));
        }
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        std::string padded = std::string(static_cast<size_t>(i % 13), ' ') + text;
        ASSERT_NO_FATAL_FAILURE(ExpectReadsAs(padded, expected));
        // One byte of it changed to any other: truncated as it reads.
        std::string damaged = padded;
        // The place moves on with i, so in the long run blanks, sign, digits and point all get
        // hit.
        damaged[static_cast<size_t>(i) % damaged.size()] = static_cast<char>(byte(random));
        ASSERT_NO_FATAL_FAILURE(ExpectReadsAs(damaged, vodstor::ParseNumber(damaged)));
    }
}

TEST(StoreNumbers, BcdKeysEncodeAndDecode) {
    struct Case {
        const char* text;
        // Only the leading bytes are compared; decoding the whole key below covers the rest. Blank
        // text and 0 are expected to start alike, and both decode to 0.
        std::vector<uint8_t> head;  // the first bytes of the key
        double value;
    } cases[] = {
        {"       1", {0x35, 0x05, 0x10}, 1},
        {"      12", {0x36, 0x09, 0x12}, 12},
        {"     100", {0x37, 0x05, 0x10}, 100},
        {"   -2.50", {0x35, 0x89, 0x25}, -2.5},
        {"   0.005", {0x32, 0x05, 0x50}, 0.005},
        {"       0", {0x34, 0x01, 0x00}, 0},
        {"        ", {0x34, 0x01, 0x00}, 0},
        {"12345678", {0x3C, 0x21, 0x12, 0x34, 0x56, 0x78}, 12345678},
        {"   1E+08", {0x3D, 0x05, 0x10}, 1e8},
        {"-2.5E-03", {0x32, 0x89, 0x25}, -0.0025},
    };
    for (const Case& c : cases) {
        uint8_t key[12];
        vodstor::EncodeBcdKey(c.text, key);
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), key)) << c.text;
        // None of the cases expects -1, so a decoder that leaves the value alone is noticed.
        double value = -1;
        ASSERT_TRUE(vodstor::DecodeBcdKey(key, value));
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
}

// The key the table makes of a field's text reads the digits once; it must be
// the key and the value that parsing the text gives, in every form a field
// holds: as the table writes numbers, in exponent form and as others write them.
TEST(StoreNumbers, FieldKeysAreThoseOfTheirText) {
    struct Width {
        int width;
        int decimals;
    } widths[] = {{8, 0}, {10, 0}, {12, 2}, {15, 3}, {16, 0}, {20, 4}, {24, 8}, {32, 14}, {9, 8}};
    const double values[] = {
        0,     1,       -1,   7,        10,        100,        12345,      -2.5, 0.005,
        -0.05, 0.1,     1e8,  99999999, 123456.78, -999999.99, 1234567890, 5e14, -123456789012.5,
        1e-9,  3.25e-7, 1e15, 2.5e20,   -9.87e-12, 1e21};
    // The slower way, used as the measure: the key is made from the text, and the value is then
    // decoded from that key.
    auto keyOfText = [](std::string_view text, uint8_t* key, double& value) {
        vodstor::EncodeBcdKey(text, key);
        value = 0;
        ASSERT_TRUE(vodstor::DecodeBcdKey(key, value));
    };
    // Compares the one-pass encoder with that measure in both its results, the bytes of the key
    // and the value.
    auto expectSame = [&](std::string_view text, int decimals) {
        uint8_t expected[vodstor::kBcdKeyLength];
        uint8_t made[vodstor::kBcdKeyLength];
        double expectedValue = 0;
        double madeValue = -1;
        keyOfText(text, expected, expectedValue);
        vodstor::EncodeFieldKey(text, decimals, made, madeValue);
        EXPECT_TRUE(std::equal(expected, expected + sizeof expected, made)) << "'" << text << "'";
        // Compared as bits, so that -0.0 does not pass for 0.0 and not even the last digit of the
        // value may differ.
        EXPECT_EQ(std::bit_cast<uint64_t>(madeValue), std::bit_cast<uint64_t>(expectedValue))
            << "'" << text << "'";
    };
    for (const Width& w : widths) {
        for (double value : values) {
            std::string text(static_cast<std::size_t>(w.width), '?');
            // Values that the width cannot hold are passed over; the table would never write such
            // a text.
            if (!vodstor::FormatNumber(value, w.width, w.decimals, text.data())) continue;
            expectSame(text, w.decimals);
        }
    }
    // Text the table does not write: leading zeros, "-0", blanks, signs and points elsewhere.
    const std::pair<const char*, int> others[] = {
        {"00000012", 0}, {"    -0.00", 2}, {"        ", 0}, {"   +1.50", 2}, {"  12.5  ", 1},
        {"  1.2.3 ", 1}, {"-0000001", 0},  {"   1E+08", 0}, {"-2.5E-03", 3}, {"      .5", 1},
    };
    for (const auto& [text, decimals] : others) expectSame(text, decimals);
}

// A key field's key is made of the digits the short formatter answered,
// not of the text it wrote: where that is allowed, it must be the key and
// the value the text gives, and the one its parsing gives.
TEST(StoreNumbers, KeysOfDigitsInHandAreThoseOfTheirText) {
    std::vector<double> values = {0, -0.0, 1, -1, 10, 0.5, -0.004, 99999999, 100000000, 1e10 + 0.5};
    std::mt19937_64 random(31);
    std::uniform_int_distribution<int64_t> digits(-999999999999999, 999999999999999);
    std::uniform_int_distribution<int> scale(0, 15);
    for (int i = 0; i < 20000; ++i) {
        // Up to 15 digits with the point moved up to 15 places to the left, so both large whole
        // numbers and tiny fractions occur.
        values.push_back(
            static_cast<double>(digits(random)) /
            static_cast<double>(vodstor::kWholePowersOfTen[static_cast<size_t>(scale(random))]));
    }
    for (double value : values) {
        for (int width : {5, 8, 9, 12, 16, 20, 24, 32}) {
            for (int decimals = 0; decimals <= 7; ++decimals) {
                std::string text(static_cast<size_t>(width), '?');
                uint64_t inHand = 0;
                // Both conditions come before the shortcut: the short formatter must have taken
                // the number, and its digits must be usable as a key for this width and number of
                // decimals.
                if (!vodstor::FormatShortNumber(value, width, decimals, text.data(), inHand) ||
                    !vodstor::DigitsGiveFieldKey(inHand, width, decimals))
                    continue;
                uint8_t made[vodstor::kBcdKeyLength];
                uint8_t ofText[vodstor::kBcdKeyLength];
                uint8_t parsed[vodstor::kBcdKeyLength];
                // Three different starting values, so that results left unset cannot agree by
                // chance.
                double madeValue = -1;
                double textValue = -2;
                double parsedValue = -3;
                // The digits carry no sign, so it is passed beside them. For -0.0 the comparison
                // is false and the key is made as for plain 0.
                vodstor::EncodeDigitsKey(inHand, decimals, value < 0, made, madeValue);
                vodstor::EncodeFieldKey(text, decimals, ofText, textValue);
                vodstor::EncodeBcdKey(text, parsed);
                ASSERT_TRUE(vodstor::DecodeBcdKey(parsed, parsedValue));
                ASSERT_TRUE(std::equal(made, made + sizeof made, ofText)) << "'" << text << "'";
                ASSERT_TRUE(std::equal(made, made + sizeof made, parsed)) << "'" << text << "'";
                ASSERT_EQ(std::bit_cast<uint64_t>(madeValue), std::bit_cast<uint64_t>(textValue))
                    << "'" << text << "'";
                ASSERT_EQ(std::bit_cast<uint64_t>(madeValue), std::bit_cast<uint64_t>(parsedValue))
                    << "'" << text << "'";
            }
        }
    }
}

TEST_F(StoreTest, ManyRecordsReadInTagOrderAcrossLevels) {
    CreateAndOpen({{"VALUE", 'N', 10, 0}}, false);
    // Two levels hold 63 * 63 = 3969 entries and three hold 250047, so 40000 records need the
    // third.
    const int32_t count = 40000;  // three levels of 63-entry nodes
    for (int32_t i = 1; i <= count; ++i) {
        ASSERT_EQ(PutNumber(h_, 0, i), 0);
        // Three times the number, so that this field shows whether the right record was fetched
        // and not merely the right key.
        ASSERT_EQ(PutNumber(h_, 1, i * 3), 0);
        ASSERT_EQ(Append(h_), i);
    }
    Reopen();
    Layout layout(h_.data);
    int16_t flag = 0;
    // Chosen at the seams: 63 and 64 on either side of the first full leaf, 3969 and 3970 on
    // either side of what two levels can hold, then the middle and the last.
    for (int32_t position : {1, 2, 63, 64, 3969, 3970, 20000, count}) {
        ASSERT_EQ(layout.Read(h_, position, flag), 0);
        ASSERT_EQ(flag, 1);
        EXPECT_EQ(layout.Long(0), position);
        EXPECT_EQ(layout.Long(1), position * 3);
    }
    ASSERT_EQ(layout.Read(h_, count + 1, flag), 0);
    EXPECT_EQ(flag, 0);
    // Appends after reopening continue the same tree.
    ASSERT_EQ(PutNumber(h_, 0, count + 1), 0);
    ASSERT_EQ(Append(h_), count + 1);
    ASSERT_EQ(layout.Read(h_, count + 1, flag), 0);
    EXPECT_EQ(layout.Long(0), count + 1);
}

TEST_F(StoreTest, KeysOutOfAppendOrderReadSorted) {
    CreateAndOpen({}, false);
    std::vector<int32_t> keys(6000);
    // Every even number from 0 to 5998 comes up twice, since i and i + 3000 give the same key.
    // Sorting must keep both records.
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<int32_t>(i % 3000) * 2;
    std::mt19937 random(7);
    std::shuffle(keys.begin(), keys.end(), random);
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(PutNumber(h_, 0, keys[i]), 0);
        // The slot still counts arrivals, 1, 2, 3 and on, even though the keys are shuffled.
        ASSERT_EQ(Append(h_), static_cast<int32_t>(i + 1));
    }
    Reopen();
    std::sort(keys.begin(), keys.end());
    Layout layout(h_.data);
    int16_t flag = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        // Positions follow the index, not the file: position i + 1 must give the key at place i of
        // the sorted list.
        ASSERT_EQ(layout.Read(h_, static_cast<int32_t>(i + 1), flag), 0);
        ASSERT_EQ(flag, 1);
        ASSERT_EQ(layout.Long(0), keys[i]) << i;
    }
}

TEST_F(StoreTest, MisusedHandlesAreRefused) {
    CreateAndOpen();
    // Closing sets h_.data to -1. The copy keeps the old number, which is how a caller with a
    // stale handle looks.
    Handles copy = h_;
    int32_t count = 0;
    EXPECT_LT(KvtCountRecords(12345, &count, nullptr), 0);
    EXPECT_LT(KvtCountRecords(-1, &count, nullptr), 0);
    EXPECT_LT(KvtCountRecords(h_.data, nullptr, nullptr), 0);
    // These three reach an open table and fail on the value instead: a field that does not exist,
    // an unknown type letter and text for a number field.
    EXPECT_LT(PutNumber(h_, 99, 1), 0);
    EXPECT_LT(KvtPutFieldValue(h_.data, h_.memo, "x", 'Q', 3, 0, nullptr), 0);
    EXPECT_LT(PutText(h_, 1, "text into a number"), 0);
    ASSERT_EQ(fixture::CloseTable(h_), 0);
    EXPECT_EQ(h_.data, -1);
    // The stale number must be refused, not treated as an open table a second time; the same holds
    // for the count, the put and the append that follow.
    EXPECT_LT(fixture::CloseTable(copy), 0);
    EXPECT_LT(fixture::CloseTable(h_), 0);
    EXPECT_LT(KvtCountRecords(copy.data, &count, nullptr), 0);
    EXPECT_LT(PutNumber(copy, 0, 1), 0);
    EXPECT_LT(Append(copy), 0);
    // An address that the store never handed out as a memo. It has to be turned down before
    // anything is freed, as it points to a local variable.
    void* memo = reinterpret_cast<void*>(&count);
    EXPECT_LT(KvtFreeMemo(&memo, nullptr, 0), 0);
    std::string message = fixture::Message(KvtCountRecords(copy.data, &count, nullptr));
    // The message names the handle number that was passed, so the text depends on the call that
    // failed last and not on the code alone.
    EXPECT_NE(message.find(std::to_string(copy.data)), std::string::npos) << message;
}

TEST_F(StoreTest, DropDeletesTheFilesAndCloseStillSucceeds) {
    CreateAndOpen();
    ASSERT_EQ(KvtDropTable(&h_.data, nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(Path()));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("report.dbt")));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("report.mdx")));
    int32_t count = 0;
    // The handle no longer answers for a table, yet one close of it must still succeed, so that
    // callers can drop and then close as usual. The second close is refused.
    EXPECT_LT(KvtCountRecords(h_.data, &count, nullptr), 0);
    EXPECT_EQ(fixture::CloseTable(h_), 0);
    EXPECT_LT(fixture::CloseTable(h_), 0);
}

// Handles of one process exclude each other as other processes do.
TEST_F(StoreTest, OneWriterAtATimeAndReadersBesideIt) {
    CreateAndOpen();
    Handles second;
    ASSERT_EQ(fixture::OpenTable(Path(), second), 0);
    // The first value put takes the table for this handle. Opening alone does not, which is why
    // the second open above succeeded.
    ASSERT_EQ(PutNumber(h_, 0, 1), 0);
    ASSERT_EQ(Append(h_), 1);
    const int32_t refused = PutNumber(second, 0, 2);
    EXPECT_EQ(fixture::Message(refused), "table " + Path() + " is in use by another program");
    // A create needs the path to itself too, so it is refused while the writer holds the table.
    EXPECT_LT(fixture::CreateTable(Path(), kReportFields, true), 0);
    int32_t count = 0;
    ASSERT_EQ(KvtCountRecords(second.data, &count, nullptr), 0);
    EXPECT_EQ(count, 0);  // as it was opened
    // Closing gives the table up; the second handle, open all along, can now take it.
    ASSERT_EQ(fixture::CloseTable(h_), 0);
    // Free now: it writes after the other's record, not over it.
    ASSERT_EQ(PutNumber(second, 0, 2), 0);
    // Slot 2 although this handle was opened on an empty table: taking the table must bring its
    // count up to date, or the record would overwrite the first.
    EXPECT_EQ(Append(second), 2);
    ASSERT_EQ(fixture::CloseTable(second), 0);
    // Nothing that marked the table as taken may stay behind once both handles are closed.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("report.lck")));
}

// A reader keeps the set it opened while a create replaces it. Where the
// system keeps the names of open files taken, the create is refused whole
// instead, and the old set stays.
TEST_F(StoreTest, ACreateUnderAnOpenReaderReplacesTheSetOrLeavesItWhole) {
    CreateAndOpen();
    ASSERT_EQ(PutNumber(h_, 0, 1), 0);
    ASSERT_EQ(PutText(h_, 3, "old"), 0);
    ASSERT_EQ(Append(h_), 1);
    // Closing ends the writer's hold on the table. The handle opened now has put nothing, so it is
    // only a reader when the create comes.
    Reopen();
    const int32_t created = fixture::CreateTable(Path(), {{"CODE", 'C', 5, 0}}, false);
#ifdef _WIN32
    EXPECT_EQ(fixture::Message(created), "table " + Path() + " is in use by another program");
    const int32_t fieldsAfter = 7;
#else
    ASSERT_EQ(created, 0) << fixture::Message(created);
    const int32_t fieldsAfter = 2;
#endif
    int32_t count = 0;
    // The reader goes on with the old set: one record and the text \"old\", whichever way the
    // create went.
    ASSERT_EQ(KvtCountRecords(h_.data, &count, nullptr), 0);
    EXPECT_EQ(count, 1);
    Layout old(h_.data);
    int16_t flag = 0;
    ASSERT_EQ(old.Read(h_, 1, flag), 0);
    EXPECT_EQ(old.Text(3), "old");
    ASSERT_EQ(fixture::CloseTable(h_), 0);
    // Opened by name again, the path gives whatever stands there now: 7 fields if the old set
    // stayed, 2 if the new one replaced it. Opening without memo works for both.
    ASSERT_EQ(fixture::OpenTable(Path(), h_, false), 0);
    EXPECT_EQ(Layout(h_.data).Count(), fieldsAfter);
    // Only the old set has a memo file. A .dbt beside the new one would be a leftover, and one
    // missing from the old would be a loss.
    EXPECT_EQ(std::filesystem::exists(dir_.File("report.dbt")), fieldsAfter == 7);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("report.jnl")));
}

TEST_F(StoreTest, CreateRefusesBadDefinitions) {
    struct Case {
        fixture::Field field;
        bool memo;
    } cases[] = {
        {{"TOOLONGNAME1", 'C', 5, 0}, true}, {{"", 'C', 5, 0}, true},
        {{"WIDE", 'C', 300, 0}, true},       {{"NUM", 'N', 30, 0}, true},
        {{"NUM", 'N', 5, 4}, true},          {{"NOTE", 'M', 10, 0}, false},
        {{"ODD", 'Q', 5, 0}, true},          {{"FLAG", 'L', 2, 0}, true},
    };
    for (const Case& c : cases) {
        int32_t status = fixture::CreateTable(Path(), {c.field}, c.memo);
        ASSERT_LT(status, 0) << c.field.name;
        EXPECT_NE(fixture::Message(status).find("report.dbf"), std::string::npos);
    }
    // Null for every pointer, the table's name included, must give an error code.
    EXPECT_LT(KvtCreateTable(nullptr, 0, nullptr, 0, 0, nullptr, 0), 0);
}

TEST_F(StoreTest, NumberTooWideIsRefusedWithItsField) {
    CreateAndOpen({{"SMALL", 'N', 4, 0}}, false);
    // Six digits for a field of four, and \"1.23456E+05\" is longer still, so no form fits. The
    // number is refused, not cut, since a cut number would be a different one.
    double value = 123456;
    int32_t status = KvtPutFieldValue(h_.data, h_.memo, &value, 'N', 1, 0, nullptr);
    ASSERT_LT(status, 0);
    EXPECT_NE(fixture::Message(status).find("SMALL"), std::string::npos);
}

TEST(StoreMessages, EveryNegativeCodeHasAShortText) {
    // Every code in this range must have a text, so that no caller ever shows an empty message.
    for (int32_t code = -1; code >= -40; --code) {
        std::string text = fixture::Message(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_LE(text.size(), 253u);
    }
    char text[256] = "unchanged";
    // Code 0 is no failure: the call answers 0 and leaves the buffer alone.
    EXPECT_EQ(KvtGetMessage(0, text), 0);
    EXPECT_STREQ(text, "unchanged");
}

// Damaged files: each change to a good table must give a negative code
// whose message names the file, at open or at the first read that meets it.
class DamagedFileTest : public StoreTest {
  protected:
    void SetUp() override {
        CreateAndOpen();
        for (int32_t i = 1; i <= 200; ++i) {
            ASSERT_EQ(PutNumber(h_, 0, i), 0);
            ASSERT_EQ(fixture::PutMemo(h_, 5, "memo " + std::to_string(i), false), 0);
            ASSERT_EQ(Append(h_), i);
        }
        ASSERT_EQ(fixture::CloseTable(h_), 0);
    }
    // Opens, reads every record and fetches its memo; answers the first failure.
    int32_t OpenAndReadAll() {
        // Opens into h_ and leaves it open, also when a later read fails, so callers in a loop
        // must close it before the next round.
        int32_t status = fixture::OpenTable(Path(), h_);
        if (status < 0) return status;
        Layout layout(h_.data);
        int16_t flag = 1;
        // Ends at the first position without a record, not at the count, so an index that gives
        // too many records is walked to its end.
        for (int32_t position = 1; flag == 1; ++position) {
            status = layout.Read(h_, position, flag);
            if (status < 0) return status;
            if (flag == 0) break;
            std::string memo;
            status = fixture::FetchMemo(h_, layout.Long(5), memo);
            if (status < 0) return status;
        }
        return 0;
    }
    std::string File(const char* extension) const {
        return dir_.File(std::string("report.") + extension);
    }
};

TEST_F(DamagedFileTest, TheUndamagedTableReads) {
    // The yardstick for the damage tests: if the good table failed too, an error after damage
    // would prove nothing.
    EXPECT_EQ(OpenAndReadAll(), 0);
}

TEST_F(DamagedFileTest, DamageIsReportedWithTheFile) {
    using Damage = void (*)(std::vector<uint8_t>&);
    // The changes are lambdas without captures, so that they fit a plain function pointer. Offsets
    // count from the start of the file: 32 + 32 * 7 = 256 is the byte behind the header and the
    // seven field descriptions, where the field list ends.
    struct Case {
        const char* name;
        const char* extension;
        Damage damage;
    } cases[] = {
        {"table cut to 10 bytes", "dbf", [](std::vector<uint8_t>& b) { b.resize(10); }},
        {"table cut inside its records", "dbf",
         [](std::vector<uint8_t>& b) { b.resize(b.size() - 500); }},
        {"unknown version", "dbf", [](std::vector<uint8_t>& b) { b[0] = 0x42; }},
        {"header length past the end", "dbf",
         [](std::vector<uint8_t>& b) { vodstor::Put16(b.data(), 8, 0xFFF0); }},
        {"record length wrong", "dbf",
         [](std::vector<uint8_t>& b) { vodstor::Put16(b.data(), 10, 7); }},
        {"no end of the field list", "dbf", [](std::vector<uint8_t>& b) { b[32 + 32 * 7] = 'X'; }},
        {"field of width 0", "dbf", [](std::vector<uint8_t>& b) { b[32 + 16] = 0; }},
        {"huge record count", "dbf",
         [](std::vector<uint8_t>& b) { vodstor::Put32(b.data(), 4, 0xFFFFFFF0); }},
        {"index cut short", "mdx", [](std::vector<uint8_t>& b) { b.resize(2100); }},
        {"index without its tag header", "mdx",
         [](std::vector<uint8_t>& b) { vodstor::Put32(b.data(), 544, 9999); }},
        {"index root outside", "mdx",
         [](std::vector<uint8_t>& b) { vodstor::Put32(b.data(), 2048, 99999); }},
        {"index version", "mdx", [](std::vector<uint8_t>& b) { b[0] = 7; }},
        {"node with 300 entries", "mdx",
         [](std::vector<uint8_t>& b) { vodstor::Put32(b.data(), 6 * 512, 300); }},
        {"node linked to itself", "mdx",
         [](std::vector<uint8_t>& b) {
             // The header gives the root as a block number; times 512 it is the place of that node
             // in the file.
             uint32_t root = vodstor::Get32(b.data(), 2048);
             // The first entry starts 8 bytes into the node, and its first four bytes name the
             // node below. Pointing it at the root sends a walk down back to where it began, so
             // the reader has to notice instead of circling for ever.
             vodstor::Put32(b.data(), root * 512 + 8, root);
         }},
        {"key that is no number", "mdx",
         [](std::vector<uint8_t>& b) { b[6 * 512 + 8 + 4 + 2] = 0xFF; }},
        {"keys out of order", "mdx", [](std::vector<uint8_t>& b) { b[6 * 512 + 8 + 4] = 0x3F; }},
        {"memo length past the end", "dbt",
         [](std::vector<uint8_t>& b) { vodstor::Put32(b.data(), 512 * 5 + 4, 1u << 30); }},
        {"memo block without its mark", "dbt", [](std::vector<uint8_t>& b) { b[512 * 7] = 'x'; }},
        {"memo cut short", "dbt", [](std::vector<uint8_t>& b) { b.resize(512 * 100); }},
        {"memo block size 7", "dbt",
         [](std::vector<uint8_t>& b) { vodstor::Put16(b.data(), 20, 7); }},
        {"memo header cut", "dbt", [](std::vector<uint8_t>& b) { b.resize(10); }},
    };
    for (const Case& c : cases) {
        std::string path = File(c.extension);
        // The good bytes are written back at the end of the round, so each case meets exactly one
        // kind of damage.
        std::vector<uint8_t> good = fixture::ReadFile(path);
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        fixture::WriteFile(path, bad);
        int32_t status = OpenAndReadAll();
        EXPECT_LT(status, 0) << c.name;
        std::string message = fixture::Message(status);
        // Some damage shows at the open and some only at a read, but either way the message must
        // name the damaged file.
        EXPECT_NE(message.find(path), std::string::npos) << c.name << ": " << message;
        if (h_.data != -1) fixture::CloseTable(h_);
        // Fresh handles, so that nothing of the damaged table is carried into the next case.
        h_ = Handles();
        fixture::WriteFile(path, good);
    }
}

// Where field `field` of record `record` (1 = first) starts in the bytes of a table.
size_t FieldAt(const std::vector<uint8_t>& table, int32_t record, size_t field) {
    // The header gives its own length at byte 8 and the record length at byte 10; the 1 skips the
    // flag byte in front of each record. In the report table records are 100 bytes long, so NOTES
    // of record 7 lies at header + 600 + 1 + 79, the 79 being the widths of the five fields before
    // it.
    size_t offset = vodstor::Get16(table.data(), 8) +
                    static_cast<size_t>(record - 1) * vodstor::Get16(table.data(), 10) + 1;
    // Each field description takes 32 bytes behind the 32 of the header, with the width in byte
    // 16.
    for (size_t f = 0; f < field; ++f) offset += table[32 + 32 * f + 16];
    return offset;
}

// Copies ten bytes, the width of a memo field, without a closing zero. The text must therefore
// have ten characters at least, and short ones are padded with blanks by the caller.
void PutField(std::vector<uint8_t>& table, int32_t record, size_t field, const char* text) {
    std::memcpy(&table[FieldAt(table, record, field)], text, 10);
}

// Where the leaf entry that lists record `record` under the key `record`
// starts in the bytes of an index; 0 when there is none.
size_t EntryOf(const std::vector<uint8_t>& index, uint32_t record) {
    // An entry is the record number in four bytes and the key in twelve. Looking for all 16 bytes
    // together finds only an entry whose number and key agree.
    uint8_t entry[16];
    vodstor::Put32(entry, 0, record);
    vodstor::EncodeBcdKey(std::to_string(record), entry + 4);
    auto at = std::search(index.begin(), index.end(), entry, entry + sizeof entry);
    // 0 can stand for \"none\" because the file begins with its header, so no entry starts there.
    return at == index.end() ? 0 : static_cast<size_t>(at - index.begin());
}

// The entry of record `from` made to list record `to`.
void Relist(std::vector<uint8_t>& index, uint32_t from, uint32_t to) {
    size_t at = EntryOf(index, from);
    ASSERT_NE(at, 0u) << "no entry lists record " << from;
    // Only the record number changes and the key stays. The keys remain in order, so a check of
    // the order alone would see nothing wrong.
    vodstor::Put32(index.data(), at, to);
}

// Damage that reads as good data unless it is looked for: each must give
// the damage code with a text that names the file and the place.
TEST_F(DamagedFileTest, DamageIsFoundNotPassedOn) {
    using Damage = void (*)(std::vector<uint8_t>&);
    constexpr size_t kNotes = 5;
    constexpr size_t kPicture = 6;
    struct Case {
        const char* name;
        // The damaged file and the file named can differ: a pointer beyond the memo file is
        // written into the .dbf, but the message speaks of the .dbt, where the block is missing.
        const char* extension;  // of the file damaged
        Damage damage;
        int32_t code;
        const char* named;  // the extension of the file the text names
        const char* place;  // a part of the text
    } cases[] = {
        {"record listed twice", "mdx", [](std::vector<uint8_t>& b) { Relist(b, 6, 5); },
         vodstor::kBadIndex, "mdx", "lists record 5 twice"},
        {"record listed twice after others out of order", "mdx",
         [](std::vector<uint8_t>& b) {
             // The first two changes swap records 1 and 2, which is damage by itself. The text
             // expected still names record 100, listed under both 100 and 150, so finding things
             // out of order must not hide the double entry.
             Relist(b, 1, 2);
             Relist(b, 2, 1);
             Relist(b, 150, 100);
         },
         vodstor::kBadIndex, "mdx", "lists record 100 twice"},
        {"neighbours swapped", "mdx",
         [](std::vector<uint8_t>& b) {
             // After this the entry with key 5 lists record 6. The next line still finds the right
             // one, since the search wants key 6 as well.
             Relist(b, 5, 6);
             Relist(b, 6, 5);
         },
         vodstor::kBadIndex, "mdx", "position 5 of tag RecordNum names record 6"},
        {"first and last swapped, in other leaves", "mdx",
         [](std::vector<uint8_t>& b) {
             // A leaf holds 63 entries, so with 200 records the first and the last lie in
             // different leaves; checking inside one leaf would not find this swap.
             Relist(b, 1, 200);
             Relist(b, 200, 1);
         },
         vodstor::kBadIndex, "mdx", "position 1 of tag RecordNum names record 200"},
        {"memo pointer of letters", "dbf",
         [](std::vector<uint8_t>& b) { PutField(b, 7, kNotes, "abc       "); }, vodstor::kBadMemo,
         "dbf", "field NOTES of the record at position 7 holds \"abc"},
        {"memo pointer of 0xFF bytes", "dbf",
         [](std::vector<uint8_t>& b) {
             PutField(b, 7, kNotes, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF");
         },
         vodstor::kBadMemo, "dbf", "holds \"\\xFF\\xFF"},
        {"memo pointer below zero", "dbf",
         [](std::vector<uint8_t>& b) { PutField(b, 7, kNotes, "-000000001"); }, vodstor::kBadMemo,
         "dbf", "holds \"-000000001\""},
        {"binary memo pointer below zero", "dbf",
         [](std::vector<uint8_t>& b) { PutField(b, 9, kPicture, "-000000001"); }, vodstor::kBadMemo,
         "dbf", "field PICTURE of the record at position 9"},
        {"memo pointer beyond the file", "dbf",
         [](std::vector<uint8_t>& b) { PutField(b, 7, kNotes, "0000099999"); }, vodstor::kBadMemo,
         "dbt", "memo block 99999"},
        {"memo length one byte past the file", "dbt",
         [](std::vector<uint8_t>& b) {
             // From the start of block 5 to the end of the file there are 102912 - 2560 = 100352
             // bytes, so the length written is 100353, the smallest that is too large.
             vodstor::Put32(b.data(), 512 * 5 + 4, static_cast<uint32_t>(b.size() - 512 * 5 + 1));
         },
         vodstor::kBadMemo, "dbt", "memo block 5"},
        {"memo length shortened", "dbt",
         [](std::vector<uint8_t>& b) { vodstor::Put32(b.data(), 512 * 5 + 4, 8 + 4); },
         vodstor::kBadMemo, "dbt", "memo block 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = File(c.extension);
        std::vector<uint8_t> good = fixture::ReadFile(path);
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        // Relist asserts inside the lambda, which ends only that function. Without this check the
        // test would go on with a file that was never damaged as meant.
        ASSERT_FALSE(HasFatalFailure());
        fixture::WriteFile(path, bad);
        int32_t status = OpenAndReadAll();
        std::string message = fixture::Message(status);
        // Stricter than a negative status: the code has to say which part is bad, the index or a
        // memo.
        EXPECT_EQ(status, c.code) << message;
        EXPECT_NE(message.find(File(c.named)), std::string::npos) << message;
        EXPECT_NE(message.find(c.place), std::string::npos) << message;
        if (h_.data != -1) fixture::CloseTable(h_);
        h_ = Handles();
        fixture::WriteFile(path, good);
    }
}

// A memo file of the older kind ends each memo at its first 0x1A, and one
// without it at the end of the file. A memo that starts inside a run read
// before ends where that run does, whichever of them is read first.
TEST_F(DamagedFileTest, OlderMemosEndAtTheirMarkOrAtTheFileEnd) {
    // Blocks 1 to 200, record i's memo at block i, hold letters; one end
    // mark, in block 100.
    std::vector<uint8_t> memo = fixture::ReadFile(File("dbt"));
    // One header block and one block for each of the 200 memos, 201 * 512 = 102912 bytes. The
    // arithmetic below relies on it.
    ASSERT_EQ(memo.size(), 201u * 512);
    memo[16] = 3;
    // The letter depends on the place in the file, so a memo read from a wrong offset, even of the
    // right length, would differ.
    for (size_t at = 512; at < memo.size(); ++at) memo[at] = static_cast<uint8_t>('a' + at % 26);
    // Byte 51210, ten bytes into block 100: the memos of blocks 1 to 100 end here, and the later
    // ones have no mark before the end of the file.
    const size_t mark = 100 * 512 + 10;
    memo[mark] = 0x1A;
    fixture::WriteFile(File("dbt"), memo);

    ASSERT_EQ(fixture::OpenTable(Path(), h_), 0);
    Layout layout(h_.data);
    // 150 is read first and runs to the end of the file; 120 starts earlier and must reach the
    // same end. 1 runs to the mark, and 50 and 100 start inside that run. 101 starts just behind
    // the mark. Then all records follow in order, most of them inside runs already read.
    std::vector<int32_t> order = {150, 120, 1, 50, 100, 200, 101};
    for (int32_t record = 1; record <= 200; ++record) order.push_back(record);
    for (int32_t record : order) {
        int16_t flag = 0;
        ASSERT_EQ(layout.Read(h_, record, flag), 0);
        ASSERT_EQ(layout.Long(5), record);
        std::string text;
        ASSERT_EQ(fixture::FetchMemo(h_, record, text), 0) << fixture::Message(-8);
        size_t from = static_cast<size_t>(record) * 512;
        // Record 100 starts at 51200, before the mark, and gets 10 bytes. Record 101 starts at
        // 51712 and gets everything up to 102912, which is 51200 bytes.
        size_t end = from <= mark ? mark : memo.size();
        ASSERT_EQ(text.size(), end - from) << "record " << record;
        ASSERT_TRUE(
            std::equal(text.begin(), text.end(), memo.begin() + static_cast<ptrdiff_t>(from)))
            << "record " << record;
    }
}

// What appends that never completed leave: the table counts 199 of its 200
// records, so the index lists one record above the count, and each file
// ends in 64 KiB of zeros a killed writer had reserved. Answers the bytes
// of the .dbf, .dbt and .mdx.
std::vector<std::vector<uint8_t>> LeaveUnfinishedAppends(const std::string& table,
                                                         const std::string& memo,
                                                         const std::string& index) {
    std::vector<uint8_t> header = fixture::ReadFile(table);
    // Only the count in the header is lowered. The 200th record, its memo and its index entry stay
    // in the files, as if the writer had died just before counting it.
    vodstor::Put32(header.data(), 4, 199);
    fixture::WriteFile(table, header);
    std::vector<std::vector<uint8_t>> files;
    // The bytes are answered in this order, so callers find the memo file at 1 and the index at 2.
    for (const std::string& path : {table, memo, index}) {
        std::vector<uint8_t> bytes = fixture::ReadFile(path);
        bytes.resize(bytes.size() + 64 * 1024, 0);
        fixture::WriteFile(path, bytes);
        files.push_back(bytes);
    }
    return files;
}

// Opening and loading only read, the files open for writing too; what they
// found is taken out by the writer's Recover alone.
TEST_F(DamagedFileTest, OnlyRecoverChangesWhatOpeningFound) {
    std::vector<std::vector<uint8_t>> before =
        LeaveUnfinishedAppends(Path(), File("dbt"), File("mdx"));
    vodstor::IndexFile index;
    vodstor::MemoFile memo;
    ASSERT_EQ(index.Open(File("mdx"), true), 0);
    // Asserted so that the unchanged files below show that opening holds back, and not that it
    // lacked the right to write.
    ASSERT_TRUE(index.Writable());
    // The index is told the table's count, and entries above it are left out: 199 are counted
    // although the file still lists 200.
    ASSERT_EQ(index.Load(199), 0);
    ASSERT_EQ(memo.Open(File("dbt"), false), 0);
    ASSERT_TRUE(memo.Writable());
    EXPECT_EQ(index.Entries(0), 199u);
    uint32_t record = 0;
    EXPECT_EQ(index.RecordAt(0, 199, record), 0);
    EXPECT_EQ(record, 199u);
    std::vector<uint8_t> text;
    EXPECT_EQ(memo.Read(199, text), 0);
    EXPECT_EQ(std::string(text.begin(), text.end()), "memo 199");
    // Everything above was answered correctly from files that still hold the zeros and the surplus
    // entry.
    EXPECT_EQ(fixture::ReadFile(File("dbt")), before[1]);
    EXPECT_EQ(fixture::ReadFile(File("mdx")), before[2]);

    // Takes the same count as Load: this is what removes the entry of record 200 from the file,
    // along with the zeros at its end.
    ASSERT_EQ(index.Recover(199), 0) << fixture::Message(-9);
    ASSERT_EQ(memo.Recover(), 0) << fixture::Message(-8);
    // Closed first, so that the sizes and bytes read below are those the files are left with.
    index.Close();
    memo.Close();
    // Exactly the reserved 64 KiB are gone. The block of the 200th memo stays, though no counted
    // record points to it.
    EXPECT_EQ(fixture::ReadFile(File("dbt")).size(), before[1].size() - 64 * 1024);
    std::vector<uint8_t> recovered = fixture::ReadFile(File("mdx"));
    EXPECT_EQ(recovered.size(), before[2].size() - 64 * 1024);
    EXPECT_NE(EntryOf(recovered, 199), 0u);
    EXPECT_EQ(EntryOf(recovered, 200), 0u);
    EXPECT_EQ(EntryOf(recovered, 200), 0u);
}

#ifndef _WIN32
// A table that this process cannot write opens, reads and closes without a
// byte of its files changed; a writer then recovers them.
TEST_F(DamagedFileTest, OpeningForReadingChangesNoByte) {
    namespace fs = std::filesystem;
    const char* const extensions[] = {"dbf", "dbt", "mdx"};
    std::vector<std::vector<uint8_t>> before =
        LeaveUnfinishedAppends(Path(), File("dbt"), File("mdx"));
    for (const char* extension : extensions) {
        // The bits are replaced, not added to, so the owner loses the right to write as well.
        fs::permissions(File(extension),
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    // The child may run as another user, who needs these rights to reach the files inside the
    // folder.
    fs::permissions(dir_.Path(), fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A privileged process writes read-only files, so the reader is nobody.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        // The child works on its own copy of h_, so the parent's handles stay closed and can be
        // used for the second half.
        int32_t status = OpenAndReadAll();
        int32_t count = 0;
        if (status == 0) status = KvtCountRecords(h_.data, &count, nullptr);
        if (status != 0 || count != 199) {
            std::fprintf(stderr, "%d records: %s\n", count, fixture::Message(status).c_str());
            _exit(1);
        }
        // The close has to succeed as well: with nothing put there is nothing to write, so
        // read-only files are no reason to fail.
        _exit(fixture::CloseTable(h_) == 0 ? 0 : 1);
    }
    int wait = 0;
    ASSERT_EQ(waitpid(child, &wait, 0), child);
    EXPECT_TRUE(WIFEXITED(wait) && WEXITSTATUS(wait) == 0);
    for (size_t f = 0; f < before.size(); ++f) {
        EXPECT_EQ(fixture::ReadFile(File(extensions[f])), before[f]) << extensions[f];
        // The right to write is given back here, as the second half needs it for the recovery.
        fs::permissions(File(extensions[f]), fs::perms::owner_write, fs::perm_options::add);
    }

    // Reading changes nothing here either; the first value put recovers the files.
    ASSERT_EQ(OpenAndReadAll(), 0) << fixture::Message(-9);
    EXPECT_EQ(fixture::ReadFile(File("mdx")), before[2]);
    // Its value does not matter, since no record is appended: the put is there only to take the
    // table for writing.
    double any = 0;
    ASSERT_EQ(KvtPutFieldValue(h_.data, h_.memo, &any, 'N', 0, 0, nullptr), 0);
    ASSERT_EQ(fixture::CloseTable(h_), 0);
    // The count stays 199, so the table must now end right behind that many records, without the
    // 200th and the zeros.
    EXPECT_TRUE(fixture::EndsAfterItsRecords(Path(), 199));
    EXPECT_EQ(fixture::ReadFile(File("dbt")).size(), before[1].size() - 64 * 1024);
    std::vector<uint8_t> index = fixture::ReadFile(File("mdx"));
    EXPECT_EQ(index.size(), before[2].size() - 64 * 1024);
    EXPECT_EQ(EntryOf(index, 200), 0u);
}
#endif

TEST_F(DamagedFileTest, MissingFilesAreReported) {
    std::filesystem::remove(File("mdx"));
    int32_t status = fixture::OpenTable(Path(), h_);
    EXPECT_LT(status, 0);
    // The table itself is in order here, so the message must name the index and not the path that
    // was passed.
    EXPECT_NE(fixture::Message(status).find("report.mdx"), std::string::npos);
    std::filesystem::remove(Path());
    status = fixture::OpenTable(Path(), h_);
    EXPECT_LT(status, 0);
    // Now both files are gone, and the message names the table, not the index.
    EXPECT_NE(fixture::Message(status).find("report.dbf"), std::string::npos);
}

TEST_F(DamagedFileTest, IndexMissingEntriesIsReported) {
    // A record more in the table than in its index.
    std::vector<uint8_t> table = fixture::ReadFile(Path());
    size_t recordLength = vodstor::Get16(table.data(), 10);
    // The byte that ends the table is taken off and put back after the copy, so the new record
    // lies directly behind the others.
    table.pop_back();
    table.insert(table.end(), table.end() - static_cast<std::ptrdiff_t>(recordLength), table.end());
    table.push_back(0x1A);
    // Counted as 201, so the table agrees with itself and only the comparison with the index's 200
    // entries can show the fault.
    vodstor::Put32(table.data(), 4, 201);
    fixture::WriteFile(Path(), table);
    int32_t status = fixture::OpenTable(Path(), h_);
    EXPECT_LT(status, 0);
    EXPECT_NE(fixture::Message(status).find("200 entries for 201 records"), std::string::npos)
        << fixture::Message(status);
}

}  // namespace

// Numeric text read into every kind of number field, in the widths the
// driver saves numbers and record numbers in and in another: each kind gives
// what the general readers give for the same text, whatever wrote it.
TEST_F(StoreTest, NumberTextReadsAlikeInEveryFieldForm) {
    // The report table's amount form (20 wide, 5 decimals), the form of RecordNum (8 wide, none)
    // and one that matches neither.
    const std::vector<fixture::Field> fields = {
        {"SAVED", 'F', 20, 5}, {"WHOLE", 'N', 8, 0}, {"OTHER", 'N', 12, 3}};
    const char* const texts[] = {
        "150.00000",
        "-12.50000",
        "-0.00000",
        "99999999999999.50000",
        "3000000000.00000",
        "-3000000000",
        "70000",
        "-40000",
        "255.9",
        "-1.797693134862E+308",
        "1E+08",
        "+12.50000",
        "1-2.50000",
        "12 .50000",
        "--12.50000",
        "-",
        "",
        ".50000",
        "12345678",
        "00000042",
        "2.99999999999999999",
        "9999999999.99999",
        "-9999999999.99999",
        "32767.99999",
        "-32768.99999",
        "0.99999",
        "-0.99999",
        "1234567890.00001",
    };
    const int32_t count = static_cast<int32_t>(std::size(texts));
    CreateAndOpen(fields, false);
    // Makes the records and their index entries; the number fields are then overwritten in the
    // file, because a put would format the text anew or refuse it.
    AppendNumbered(h_, count, [](int32_t i) { return i; });
    ASSERT_EQ(fixture::CloseTable(h_), 0);
    std::vector<uint8_t> table = fixture::ReadFile(Path());
    for (int32_t record = 1; record <= count; ++record) {
        for (size_t field = 1; field <= fields.size(); ++field) {
            auto width = static_cast<size_t>(fields[field - 1].width);
            std::string text = texts[record - 1];
            // Right-aligned as the table writes it, or cut when too long: \"150.00000\" becomes
            // \"150.0000\" in width 8 and gets three blanks in front in width 12. The min keeps
            // the unsigned difference from going below zero.
            text = std::string(width - std::min(width, text.size()), ' ') + text.substr(0, width);
            std::memcpy(&table[FieldAt(table, record, field)], text.data(), width);
        }
    }
    fixture::WriteFile(Path(), table);
    ASSERT_EQ(fixture::OpenTable(Path(), h_, false), 0);

    struct Kind {
        uint16_t kind;
        uint16_t width;
    };
    const Kind kinds[] = {{kFieldDouble, 8}, {kFieldLong, 4}, {kFieldShort, 2}, {kFieldByte, 1}};
    for (const Kind& kind : kinds) {
        Layout layout(h_.data);
        for (size_t field = 1; field <= fields.size(); ++field) {
            // One kind for all three fields at a time, so each text is read in each width as
            // double, long, short and byte.
            layout.Descriptions()[field]->Kind = kind.kind;
            layout.Descriptions()[field]->Width = kind.width;
        }
        for (int32_t record = 1; record <= count; ++record) {
            int16_t flag = 0;
            ASSERT_EQ(layout.Read(h_, record, flag), 0);
            ASSERT_EQ(flag, 1);
            for (size_t field = 1; field <= fields.size(); ++field) {
                auto width = static_cast<size_t>(fields[field - 1].width);
                // Taken from the file's bytes rather than from the list, since texts may have been
                // cut to the width.
                std::string text(
                    reinterpret_cast<const char*>(&table[FieldAt(table, record, field)]), width);
                const double value = vodstor::ParseNumber(text);
                int64_t whole = 0;
                // The integer reader is asked first; where it declines, the double is truncated
                // instead.
                const double truncated = vodstor::ParseTruncated(text, whole)
                                             ? static_cast<double>(whole)
                                             : std::trunc(value);
                // Values outside the kind's range stop at its ends and do not wrap: 70000 as a
                // short gives 32767, -40000 gives -32768, and below zero a byte gives 0.
                auto clamped = [truncated](double low, double high) {
                    return std::clamp(truncated, low, high);
                };
                std::string where = "\"" + text + "\" as kind " + std::to_string(kind.kind);
                switch (kind.kind) {
                    case kFieldDouble:
                        EXPECT_EQ(layout.Double(field), value) << where;
                        // Needed for \"-0.00000\", which must keep its minus; the comparison above
                        // takes both zeros as equal.
                        EXPECT_EQ(std::signbit(layout.Double(field)), std::signbit(value)) << where;
                        break;
                    case kFieldLong:
                        EXPECT_EQ(layout.Long(field), clamped(INT32_MIN, INT32_MAX)) << where;
                        break;
                    case kFieldShort:
                        EXPECT_EQ(layout.Short(field), clamped(INT16_MIN, INT16_MAX)) << where;
                        break;
                    default:
                        EXPECT_EQ(layout.Byte(field), clamped(0, 255)) << where;
                        break;
                }
            }
        }
    }
}

// Text comes back without its trailing blanks and zero bytes, however many
// there are and wherever the last other byte sits, in narrow and wide fields.
TEST_F(StoreTest, TextLosesItsTrailingBlanksAndZerosInEveryWidth) {
    // Lengths just below, at and above 8, 16 and 64, where code that looks at several bytes at a
    // time changes its path, and a few in between.
    const int32_t widths[] = {1, 7, 8, 15, 16, 17, 63, 64, 65, 130, 253};
    std::vector<fixture::Field> fields;
    for (int32_t width : widths) fields.push_back({"T" + std::to_string(width), 'C', width, 0});
    // The length of the text before its padding, in each record.
    auto lengthIn = [](int32_t record, int32_t width) {
        // One length for each record. In narrow fields some fall outside and are clamped: in width
        // 7, width - 17 is -10 and becomes 0, and in width 1 the 2 becomes 1.
        const int32_t lengths[] = {0, 1, 2, width / 2, width - 17, width - 16, width - 1, width};
        return std::clamp(lengths[record - 1], 0, width);
    };
    // As many as there are lengths above; a ninth record would read past that list.
    const int32_t count = 8;
    CreateAndOpen(fields, false);
    AppendNumbered(h_, count, [](int32_t i) { return i; });
    ASSERT_EQ(fixture::CloseTable(h_), 0);
    std::vector<uint8_t> table = fixture::ReadFile(Path());
    for (int32_t record = 1; record <= count; ++record) {
        for (size_t field = 1; field <= fields.size(); ++field) {
            const int32_t width = widths[field - 1];
            const int32_t length = lengthIn(record, width);
            uint8_t* at = &table[FieldAt(table, record, field)];
            for (int32_t i = 0; i < width; ++i) {
                // Text with blanks and zeros inside it, then padding of both.
                at[i] = i < length              ? (i % 5 == 3   ? ' '
                                                   : i % 7 == 5 ? '\0'
                                                                : 'a' + i % 26)
                        : (i + record) % 3 == 0 ? '\0'
                                                : ' ';
            }
            // The pattern may put a blank or a zero in the last place, as with length 4, where i =
            // 3 gives a blank. That would be trimmed too, so a letter makes the text end exactly
            // where it should.
            if (length > 0) at[length - 1] = 'z';
        }
    }
    fixture::WriteFile(Path(), table);
    ASSERT_EQ(fixture::OpenTable(Path(), h_, false), 0);
    Layout layout(h_.data);
    for (int32_t record = 1; record <= count; ++record) {
        int16_t flag = 0;
        ASSERT_EQ(layout.Read(h_, record, flag), 0);
        for (size_t field = 1; field <= fields.size(); ++field) {
            const int32_t width = widths[field - 1];
            const auto length = static_cast<size_t>(lengthIn(record, width));
            const uint8_t* at = &table[FieldAt(table, record, field)];
            // Cut from the file's own bytes, so blanks and zeros inside the text have to come back
            // unchanged.
            std::string expected(reinterpret_cast<const char*>(at), length);
            // The text must be followed by one zero byte. Whatever lies behind that is taken from
            // the result itself and so is not judged.
            EXPECT_EQ(layout.Bytes(field), expected + '\0' + layout.Bytes(field).substr(length + 1))
                << "width " << width << ", record " << record;
        }
    }
    EXPECT_TRUE(layout.TailIntact());
}

TEST_F(StoreTest, TextIsWrittenCutAndBlankPaddedInEveryWidth) {
    // Short widths one by one, then values around 8, 16, 32 and 64, as both copying and padding
    // may work in steps of such sizes.
    const int32_t widths[] = {1, 2, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 40, 63, 64, 65, 130};
    std::vector<fixture::Field> fields;
    for (int32_t width : widths) fields.push_back({"T" + std::to_string(width), 'C', width, 0});
    // The length of each record's text, and the bound given beside it:
    // texts that end at a zero byte, at the bound, or past the width.
    struct Case {
        int32_t length;
        int32_t bound;
    };
    auto caseOf = [](int32_t record, int32_t width) {
        // The first four end at their zero byte, within the bound. The fifth and sixth end at the
        // bound exactly, the seventh is longer than the field, and the last is cut twice: by the
        // bound to width + 1, then by the field to its width.
        const Case cases[] = {{0, 4},
                              {1, 1},
                              {2, 100},
                              {width / 2, 300},
                              {width - 1, width - 1},
                              {width, width},
                              {width + 3, width + 3},
                              {width + 3, width + 1}};
        return cases[record - 1];
    };
    const int32_t count = 8;
    CreateAndOpen(fields, false);
    // Lives outside the loop over the fields, because the values hold pointers into these strings
    // until the append has read them.
    std::vector<std::string> texts(fields.size());
    for (int32_t record = 1; record <= count; ++record) {
        std::vector<StoreFieldValue> values;
        for (size_t field = 0; field < fields.size(); ++field) {
            const Case c = caseOf(record, widths[field]);
            std::string& text = texts[field];
            // Large enough for the text and for the bound, and zero behind the letters, so a
            // reader that goes as far as the bound stays inside the string.
            text.assign(static_cast<size_t>(std::max(c.length, c.bound)) + 1, '\0');
            for (int32_t i = 0; i < c.length; ++i) text[static_cast<size_t>(i)] = 'a' + i % 26;
            // Counted from 1, since field 0 is RecordNum, which is not given here.
            values.push_back({text.data(), c.bound, static_cast<int32_t>(field + 1), 'C'});
        }
        int32_t slot = 0;
        // Hands over all values of a record and appends it in one call, where the other tests put
        // field by field and then append.
        ASSERT_EQ(KvtAppendValues(h_.data, 0, values.data(), static_cast<int32_t>(values.size()),
                                  h_.tag, &slot, nullptr),
                  0)
            << fixture::Message(-1);
    }
    ASSERT_EQ(fixture::CloseTable(h_), 0);
    std::vector<uint8_t> table = fixture::ReadFile(Path());
    for (int32_t record = 1; record <= count; ++record) {
        for (size_t field = 0; field < fields.size(); ++field) {
            const int32_t width = widths[field];
            const Case c = caseOf(record, width);
            // The shortest of the three decides. In width 8 the last record has length 11 and
            // bound 9, and 8 characters are kept; the fourth has length 4 and bound 300, and 4 are
            // kept with four blanks behind them.
            const auto kept = static_cast<size_t>(std::min({c.length, c.bound, width}));
            std::string expected(static_cast<size_t>(width), ' ');
            for (size_t i = 0; i < kept; ++i) expected[i] = static_cast<char>('a' + i % 26);
            // Compared in the file itself, since reading through the store would trim the blanks
            // that are checked here.
            const uint8_t* at = &table[FieldAt(table, record, field + 1)];
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(at), static_cast<size_t>(width)),
                      expected)
                << "width " << width << ", record " << record;
        }
    }
}
