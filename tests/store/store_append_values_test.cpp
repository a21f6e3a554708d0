// KvtAppendValues: a record's values put and appended in one call make the
// files that the same values put one by one and appended make, byte for
// byte; misuse is refused and appends nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/store/fixture_table.h"

namespace {

using fixture::Handles;

const std::vector<fixture::Field> kFields = {
    {"AMOUNT", 'F', 20, 5},  {"NAME", 'C', 8, 0},  {"ACTIVE", 'L', 1, 0}, {"NOTES", 'M', 10, 0},
    {"PICTURE", 'B', 10, 0}, {"HUGE", 'N', 20, 5}, {"FINE", 'N', 20, 10},
};

// One value of a test record: its form, its bytes and, for KvtAppendValues,
// the length given beside them.
struct Value {
    int32_t field;
    char form;
    std::string bytes;
    int32_t length;
};

double Number(const Value& value) {
    return std::stod(value.bytes);
}

// The values of three records: texts that end at a zero byte, at the given
// length or at the field width; memos with a zero byte inside, empty ones and
// binary bytes; a number beyond a double's range as text; numbers with more
// decimals than the short numbers take.
const std::vector<std::vector<Value>> kRecords = {
    {{0, 'N', "1", 0},
     {1, 'N', "1234.5", 0},
     {2, 'C', "Smith & Sons", 12},
     {3, 'L', "\x01", 0},
     {4, 'M', std::string("first\0second", 12), 12},
     {5, 'B', std::string("\x1A\x1A\0\x01\xFF", 5), 5},
     {6, 'E', "-2.5e+310", 0},
     {7, 'N', "-123.4567890123", 0}},
    {{0, 'N', "2", 0},
     {1, 'N', "-0.000004", 0},
     {2, 'C', std::string("ab\0cd", 5), 5},
     {3, 'L', std::string(1, '\0'), 0},
     {4, 'M', "", 0},
     {6, 'N', "7", 0},
     {7, 'N', "0.5", 0}},
    {{0, 'N', "3", 0}, {2, 'C', "cut here", 3}, {4, 'M', "only these bytes", 4}},
};

StoreFieldValue Sized(const Value& value, const double& number) {
    const void* bytes = value.form == 'N' ? static_cast<const void*>(&number) : value.bytes.data();
    return {bytes, value.length, value.field, value.form};
}

// Puts one value as KvtPutFieldValue takes it: texts terminated at their
// length, a binary memo's count as decimal text.
int32_t PutOne(const Handles& h, const Value& value) {
    if (value.form == 'N') {
        double number = Number(value);
        return KvtPutFieldValue(h.data, h.memo, &number, 'N', value.field, 0, nullptr);
    }
    if (value.form == 'B') return fixture::PutMemo(h, value.field, value.bytes, true);
    std::string text = value.form == 'C' || value.form == 'M'
                           ? value.bytes.substr(0, static_cast<size_t>(value.length))
                           : value.bytes;
    return KvtPutFieldValue(h.data, h.memo, text.c_str(), value.form, value.field, 0, nullptr);
}

class AppendValuesTest : public ::testing::Test {
  protected:
    void Create(const fixture::TempDir& dir, Handles& h) {
        ASSERT_EQ(fixture::CreateTable(dir.File("report.dbf"), kFields, true), 0);
        ASSERT_EQ(fixture::OpenTable(dir.File("report.dbf"), h, true), 0);
    }
    int32_t Count(const Handles& h) {
        int32_t count = -1;
        EXPECT_EQ(KvtCountRecords(h.data, &count, nullptr), 0);
        return count;
    }
    void TearDown() override {
        for (Handles* h : {&one_, &whole_})
            if (h->data != -1) fixture::CloseTable(*h);
    }

    fixture::TempDir oneDir_, wholeDir_;
    Handles one_, whole_;
};

TEST_F(AppendValuesTest, MakesTheFilesThatPutsOneByOneMake) {
    Create(oneDir_, one_);
    Create(wholeDir_, whole_);
    int32_t expected = 0;
    for (const std::vector<Value>& record : kRecords) {
        ++expected;
        for (const Value& value : record) ASSERT_EQ(PutOne(one_, value), 0) << value.field;
        int32_t slot = 0;
        ASSERT_EQ(KvtAppendRecord(one_.data, 0, &slot, 0, one_.tag, nullptr), 0);
        EXPECT_EQ(slot, expected);

        std::vector<double> numbers;
        numbers.reserve(record.size());
        std::vector<StoreFieldValue> values;
        for (const Value& value : record) {
            numbers.push_back(value.form == 'N' ? Number(value) : 0);
            values.push_back(Sized(value, numbers.back()));
        }
        slot = 0;
        ASSERT_EQ(KvtAppendValues(whole_.data, whole_.memo, values.data(),
                                  static_cast<int32_t>(values.size()), whole_.tag, &slot, nullptr),
                  0)
            << fixture::Message(-1);
        EXPECT_EQ(slot, expected);
    }
    ASSERT_EQ(fixture::CloseTable(one_), 0);
    ASSERT_EQ(fixture::CloseTable(whole_), 0);
    for (const char* name : {"report.dbf", "report.dbt", "report.mdx"}) {
        EXPECT_EQ(fixture::ReadFile(oneDir_.File(name)), fixture::ReadFile(wholeDir_.File(name)))
            << name;
    }
}

TEST_F(AppendValuesTest, MisuseIsRefusedAndAppendsNothing) {
    Create(wholeDir_, whole_);
    const double number = 5;
    const char text[] = "text";
    struct Case {
        const char* what;
        std::vector<StoreFieldValue> values;
        int32_t count;  // -1: the values' own count
        bool nullValues;
    };
    const std::vector<Case> cases = {
        {"a negative count", {}, -2, false},
        {"no values for a count", {}, 3, true},
        {"a negative length", {{text, -1, 2, 'C'}}, -1, false},
        {"no such field", {{&number, 0, 99, 'N'}}, -1, false},
        {"no value", {{nullptr, 0, 1, 'N'}}, -1, false},
        {"an unknown form", {{&number, 0, 1, 'Q'}}, -1, false},
        {"form 0 into a memo field", {{text, 4, 4, 0}}, -1, false},
        {"text into a number field", {{text, 4, 1, 'C'}}, -1, false},
        {"a failing value after a good one", {{&number, 0, 1, 'N'}, {text, 4, 2, 'L'}}, -1, false},
    };
    for (const Case& c : cases) {
        int32_t slot = -7;
        const int32_t count = c.count >= 0 ? c.count : static_cast<int32_t>(c.values.size());
        EXPECT_LT(
            KvtAppendValues(whole_.data, whole_.memo, c.nullValues ? nullptr : c.values.data(),
                            c.count == -2 ? -1 : count, whole_.tag, &slot, nullptr),
            0)
            << c.what;
        EXPECT_EQ(slot, -7) << c.what;
        EXPECT_EQ(Count(whole_), 0) << c.what;
    }
    int32_t slot = 0;
    EXPECT_LT(KvtAppendValues(12345, -1, nullptr, 0, -1, &slot, nullptr), 0);
    // The values put before a failing one stay in the buffer, as after the
    // same puts one by one: an append takes them.
    ASSERT_EQ(KvtAppendRecord(whole_.data, 0, &slot, 0, whole_.tag, nullptr), 0);
    fixture::Layout layout(whole_.data);
    int16_t flag = 0;
    ASSERT_EQ(layout.Read(whole_, 1, flag), 0);
    ASSERT_EQ(flag, 1);
    EXPECT_DOUBLE_EQ(layout.Double(1), 5);
}

}  // namespace
