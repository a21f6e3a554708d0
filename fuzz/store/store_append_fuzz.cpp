// Fuzz target over the store's writers: a table of fuzzed shape (RecordNum
// and its tag first, then odd names, types, widths and decimals) is created,
// filled with fuzzed records in two rounds of appends with a reopen between,
// reopened again and read back through its own definition: the count, every
// field of every record in key order, and every memo must be as written.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/common/fuzz_bytes.h"
#include "tests/common/temp_dir.h"
#include "vodstor.h"

namespace {

using fuzz_support::FuzzBytes;

// Every check in this target ends here. The abort is what turns a mismatch into a crash that the
// fuzzer records together with its input, and the detail carries the driver's message text or a
// field or column number.
void Fail(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "fuzz-store-append: %s %s\n", what, detail.c_str());
    std::abort();
}

// The four handles that one open fills in and one close takes back. All start at -1 and are passed
// on by address, so a reopen reuses the same object.
struct Handles {
    int32_t data = -1;
    int32_t memo = -1;
    int32_t index = -1;
    int32_t tag = -1;
};

// Builds up to longest fuzzed bytes, then sometimes a run of 'm' on top, so the result can exceed
// longest. With terminated set, a zero byte becomes a space, because the text is later passed as a
// C string and would otherwise end early. A draw of 3 and then a byte of 20 adds 3 * 500 + 20 =
// 1520 letters.
std::string Bytes(FuzzBytes& bytes, unsigned longest, bool terminated) {
    std::string text;
    for (unsigned n = bytes.Below(longest + 1); n > 0; --n) {
        char c = static_cast<char>(bytes.Next());
        text += terminated && c == '\0' ? ' ' : c;
    }
    // Now and then a long run, to span memo blocks.
    if (bytes.Below(8) == 0) text += std::string(bytes.Below(4) * 500 + bytes.Next(), 'm');
    return text;
}

// A definition of fuzzed shape after the driver's RecordNum field.
struct Shape {
    // Runs parallel to fields: names[i] is the name of fields[i]. The definitions hold bare
    // pointers into these strings, so a Shape may be moved but not copied and outlived by its
    // copy.
    std::vector<std::string> names{"RecordNum"};
    std::vector<StoreFieldDefinition> fields;
    bool memo = false;
};

// Gives the one width used for logical, date and memo types, 1 to 254 for character fields, and 1
// to 20 for the rest, which covers the numeric types and the letters T and Q.
int32_t UsualWidth(char type, FuzzBytes& bytes) {
    switch (type) {
        case 'L':
            return 1;
        case 'D':
            return 8;
        case 'M':
        case 'B':
            return 10;
        case 'C':
            return static_cast<int32_t>(bytes.Below(254)) + 1;
        default:
            return static_cast<int32_t>(bytes.Below(20)) + 1;
    }
}

Shape MakeShape(FuzzBytes& bytes) {
    static const char kTypes[] = "CNFLDMBTQ";
    // Mixes letters and digits with punctuation, a space and a byte above 0x7F. Names may also
    // repeat; a definition the store refuses merely ends the run.
    static const char kNameLetters[] = "AZaz09_$#-. \xe4";
    Shape shape;
    shape.fields.push_back({nullptr, 'N', 8, 0});
    for (unsigned i = bytes.Below(8); i > 0; --i) {
        std::string name;
        for (unsigned n = bytes.Below(11) + 1; n > 0; --n)
            name += kNameLetters[bytes.Below(sizeof kNameLetters - 1)];
        shape.names.push_back(name);
        char type = kTypes[bytes.Below(sizeof kTypes - 1)];
        // Mostly a width the type takes, now and then any width at all.
        int32_t width = bytes.Below(4) == 0 ? bytes.Next() : UsualWidth(type, bytes);
        shape.fields.push_back({nullptr, type, width, static_cast<int32_t>(bytes.Below(6))});
        if (type == 'M' || type == 'B') shape.memo = true;
    }
    // One time in four the memo flag is made to disagree with the fields, so a table may be asked
    // for a memo file it has no field for, or have a memo field without one.
    if (bytes.Below(4) == 0) shape.memo = !shape.memo;
    // The name pointers are taken only now that names has stopped growing. Growth moves the
    // strings, and a short string keeps its characters inside itself, so a pointer taken in the
    // loop above could dangle.
    for (std::size_t i = 0; i < shape.fields.size(); ++i)
        shape.fields[i].Name = shape.names[i].data();
    return shape;
}

// One field as the table itself defines it, with its place in a read record.
struct Column {
    char type;
    int32_t width;
    int32_t decimals;
    FieldDescription description;
};

// The kind and image width of a field as the driver reads it.
void Describe(FieldDescription& d, char type, int32_t width) {
    // Types whose image size does not depend on the stored width: numbers arrive as binary values,
    // and memos and pictures as a 4-byte reference that MemoAt resolves.
    static const struct {
        char type;
        uint16_t kind;
        uint16_t width;
    } kFixed[] = {{'N', kFieldLong, 4},
                  {'F', kFieldDouble, 8},
                  {'L', kFieldByte, 1},
                  {'M', kFieldMemo, 4},
                  {'B', kFieldPicture, 4}};
    for (const auto& fixed : kFixed) {
        if (fixed.type != type) continue;
        d.Kind = fixed.kind;
        d.Width = fixed.width;
        return;
    }
    bool date = type == 'D';
    d.Kind = date ? kFieldDate : kFieldText;
    // Text gets one byte more for its terminator, which CheckRecord relies on when it reads a C
    // string; a date has none and is compared over its full width. A character field of width 10
    // thus takes 11 bytes, a date of width 8 takes 8.
    d.Width = static_cast<uint16_t>(date ? width : width + 1);
}

// Builds the columns from what the opened table reports, not from the Shape, so the values written
// and expected later follow the widths and decimals the store really holds. The definitions are
// copied out before they are freed.
std::vector<Column> Columns(int32_t data) {
    int32_t count = 0;
    StoreFieldDefinition* store = nullptr;
    char text[256];
    if (KvtFetchTableInfo(&data, &count, nullptr, &store, text) < 0) Fail("no table info", text);
    std::vector<Column> columns;
    uint16_t offset = 0;
    for (int32_t i = 0; i < count; ++i) {
        Column c{static_cast<char>(store[i].Type), store[i].Width, store[i].Decimals, {}};
        FieldDescription& d = c.description;
        d.Column = static_cast<uint16_t>(i);
        d.StoreWidth = static_cast<uint16_t>(c.width);
        Describe(d, c.type, c.width);
        // Fields are packed without padding. RecordNum takes bytes 0 to 3, a character field of
        // width 10 then sits at offset 4, and the field after it at 15.
        d.Offset = offset;
        offset = static_cast<uint16_t>(offset + d.Width);
        columns.push_back(c);
    }
    KvtFreeTableInfo(count, store, text);
    return columns;
}

// What one field of a record should read back as: a number, or bytes.
struct Value {
    // Only the half that suits the field's type is filled. The other keeps its default, which lets
    // CheckRecord compare both halves whatever the type.
    double number = 0;
    std::string bytes;
};

// Hands one value to the store under a type code that matches its form in memory: N, F and L all
// pass a double as 'N', and dates, T and Q pass as plain text. The field number is the zero-based
// column index.
int32_t Put(const Handles& h, int32_t field, const Column& c, const Value& value) {
    switch (c.type) {
        case 'N':
        case 'F':
        case 'L':
            return KvtPutFieldValue(h.data, h.memo, &value.number, 'N', field, 0, nullptr);
        case 'M':
            return KvtPutFieldValue(h.data, h.memo, value.bytes.c_str(), 'M', field, 0, nullptr);
        case 'B': {
            // Picture bytes may contain zeros, so their length travels along as decimal text;
            // count has to stay alive until the call returns.
            std::string count = std::to_string(value.bytes.size());
            return KvtPutFieldValue(h.data, h.memo, value.bytes.data(), 'B', field, 0,
                                    count.data());
        }
        default:
            return KvtPutFieldValue(h.data, h.memo, value.bytes.c_str(), 'C', field, 0, nullptr);
    }
}

// A value that fits the field, and the form it reads back in.
Value Fitting(FuzzBytes& bytes, const Column& c, Value& expected) {
    Value value;
    switch (c.type) {
        case 'N':
        case 'F': {
            // At most nine digits keep the number below 1,000,000,000, so it fits the 32-bit
            // integer an N field is read into and is exact in a double.
            int digits = static_cast<int>(bytes.Below(10));
            double number = 0;
            for (int i = 0; i < digits; ++i) number = number * 10 + bytes.Below(10);
            if (bytes.Below(2)) number = -number;
            char text[64];
            // A number whose text is wider than the field is replaced by 0. With two decimals
            // 12345 prints as "12345.00", eight characters, so a field of width 6 gets 0 instead.
            if (std::snprintf(text, sizeof text, "%.*f", c.decimals, number) > c.width) number = 0;
            value.number = expected.number = number;
            break;
        }
        case 'L':
            value.number = expected.number = bytes.Below(2);
            break;
        case 'M':
        case 'B':
            value.bytes = expected.bytes = Bytes(bytes, 40, c.type == 'M');
            break;
        default: {
            // The value handed over may be longer than the field, while the expected form is cut
            // to the width. In a text field of width 4, "ab  cd" is cut to "ab  " and expected
            // back as "ab", since trailing blanks are dropped; a date is padded with blanks to its
            // width instead.
            value.bytes = Bytes(bytes, static_cast<unsigned>(c.width) + 2, true);
            std::string stored = value.bytes.substr(0, static_cast<std::size_t>(c.width));
            if (c.type == 'D') {
                stored.resize(static_cast<std::size_t>(c.width), ' ');
            } else {
                while (!stored.empty() && stored.back() == ' ') stored.pop_back();
            }
            expected.bytes = stored;
            break;
        }
    }
    return value;
}

int32_t Open(const std::string& path, const std::string& memoPath, bool memo, Handles& h) {
    char text[256];
    // Without a memo flag the memo path is null, so this flag must be the one the table was
    // created with. The result is returned unchecked, and each caller fails with its own message.
    return KvtOpenTable(path.c_str(), memo ? memoPath.c_str() : nullptr, 0, "RecordNum", &h.data,
                        &h.memo, &h.index, &h.tag, 1, text);
}

void Close(Handles& h) {
    char text[256];
    if (KvtCloseTable(&h.data, &h.index, &h.memo, &h.tag, text) < 0) Fail("close failed", text);
}

// The sign of the reference tells the two forms apart: a positive one yields a C string, a
// negative one counted bytes whose length comes back as decimal text in the message buffer. The
// bytes are copied before the store's buffer is freed, and the free call is told which form it
// was.
std::string MemoAt(const Handles& h, int32_t reference) {
    char text[256];
    void* memo = nullptr;
    if (KvtFetchMemo(h.memo, reference, &memo, text) < 0) Fail("memo fetch failed", text);
    std::string bytes;
    if (memo && reference > 0) bytes = static_cast<const char*>(memo);
    if (memo && reference < 0)
        bytes.assign(static_cast<const char*>(memo), static_cast<std::size_t>(std::atoi(text)));
    KvtFreeMemo(&memo, text, reference < 0 ? 1 : 0);
    return bytes;
}

void CheckRecord(const Handles& h, const std::vector<Column>& columns,
                 const std::vector<uint8_t>& image, const std::vector<Value>& expected) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const FieldDescription& d = columns[i].description;
        const uint8_t* at = image.data() + d.Offset;
        const Value& want = expected[i];
        std::string got;
        double number = 0;
        switch (d.Kind) {
            case kFieldLong: {
                int32_t value;
                // Fields are packed, so a number may start at an odd address; memcpy reads it
                // without needing alignment.
                std::memcpy(&value, at, sizeof value);
                number = value;
                break;
            }
            case kFieldDouble:
                std::memcpy(&number, at, sizeof number);
                break;
            case kFieldByte:
                number = *at;
                break;
            case kFieldMemo:
            case kFieldPicture: {
                int32_t reference;
                std::memcpy(&reference, at, sizeof reference);
                // A reference must be negative exactly when the field is a picture with content.
                // Text memos and empty pictures must not have one, and 0 stands for an empty value
                // that needs no fetch.
                if ((reference < 0) != (d.Kind == kFieldPicture && !want.bytes.empty()))
                    Fail("memo reference of the wrong sign");
                got = reference == 0 ? "" : MemoAt(h, reference);
                break;
            }
            case kFieldDate:
                got.assign(reinterpret_cast<const char*>(at), d.Width);
                break;
            default:
                got = reinterpret_cast<const char*>(at);
                break;
        }
        if (number != want.number || got != want.bytes)
            Fail("a field read back differs from what was written", std::to_string(i));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    // The directory outlives the single run, so successive inputs work on the same file names.
    static test_support::TempDir scratch;
    FuzzBytes bytes(input, size);
    std::string path = scratch.File("t.dbf"), memoPath = scratch.File("t.dbt");
    Shape shape = MakeShape(bytes);
    StoreFieldDefinition key = shape.fields[0];
    std::string tagName = "RecordNum";
    StoreIndexDefinition index{tagName.data(), 12, 1, &key};
    // A refused definition is an ordinary outcome for fuzzed names and widths, so the run ends
    // quietly; once creation succeeds, any later refusal is a failure.
    if (KvtCreateTable(path.c_str(), static_cast<int32_t>(shape.fields.size()), shape.fields.data(),
                       0, 1, &index, shape.memo ? 1 : 0) < 0)
        return 0;

    Handles h;
    if (Open(path, memoPath, shape.memo, h) < 0) Fail("a created table does not open");
    std::vector<Column> columns = Columns(h.data);
    if (columns.size() != shape.fields.size()) Fail("the table lost or gained fields");

    // Records with the keys 1 to count in a fuzzed order; expected[key - 1].
    unsigned count = bytes.Below(4) == 0 ? bytes.Below(400) : bytes.Below(12);
    std::vector<int32_t> keys(count);
    for (unsigned i = 0; i < count; ++i) keys[i] = static_cast<int32_t>(i + 1);
    // Shuffles by swapping each place from the end with one at or before it, so every key from 1
    // to count still occurs once.
    for (unsigned i = count; i > 1; --i) std::swap(keys[i - 1], keys[bytes.Below(i)]);
    std::vector<std::vector<Value>> expected(count, std::vector<Value>(columns.size()));
    // Always below count, so the reopen happens exactly once, possibly before the first append.
    // With no records the loop never runs.
    unsigned reopenAt = count ? bytes.Below(count) : 0;
    for (unsigned r = 0; r < count; ++r) {
        if (r == reopenAt) {
            Close(h);
            if (Open(path, memoPath, shape.memo, h) < 0) Fail("reopen between appends failed");
        }
        // Expected values are filed by key, not by order of appending, because the reading loop
        // goes through the tag in key order.
        std::vector<Value>& want = expected[static_cast<std::size_t>(keys[r] - 1)];
        want[0].number = keys[r];
        Value recordNum;
        recordNum.number = keys[r];
        if (Put(h, 0, columns[0], recordNum) < 0) Fail("RecordNum refused");
        for (std::size_t i = 1; i < columns.size(); ++i) {
            Value value = Fitting(bytes, columns[i], want[i]);
            if (Put(h, static_cast<int32_t>(i), columns[i], value) < 0)
                Fail("a fitting value was refused", std::to_string(i));
        }
        int32_t slot = 0;
        char text[256];
        if (KvtAppendRecord(h.data, 0, &slot, 0, h.tag, text) < 0) Fail("append failed", text);
        // Slots follow the order of appending. If the keys run 3, 1, 2, the record with key 3 must
        // be given slot 1.
        if (slot != static_cast<int32_t>(r + 1)) Fail("append answered another slot");
    }
    Close(h);

    if (Open(path, memoPath, shape.memo, h) < 0) Fail("reopen failed");
    int32_t counted = -1;
    if (KvtCountRecords(h.data, &counted, nullptr) < 0 || counted != static_cast<int32_t>(count))
        Fail("count differs after reopening");
    std::vector<FieldDescription*> descriptions;
    // These point into columns, which must not grow or move from here on.
    for (Column& c : columns) descriptions.push_back(&c.description);
    const FieldDescription& last = columns.back().description;
    std::vector<uint8_t> image(last.Offset + last.Width);
    // Goes one position past the last record to prove that the end is reported there; an empty
    // table is checked at position 1 alone.
    for (int32_t position = 1; position <= static_cast<int32_t>(count) + 1; ++position) {
        int16_t keyLength = 0, flag = 0;
        if (KvtReadRecord(&h.data, &h.tag, 0, 0, 0, &keyLength, image.data(), descriptions.data(),
                          static_cast<int32_t>(descriptions.size()), &position, &flag) < 0)
            Fail("read failed");
        if (position > static_cast<int32_t>(count)) {
            if (flag != 0) Fail("a record past the end");
            break;
        }
        if (flag != 1) Fail("a record is missing");
        CheckRecord(h, columns, image, expected[static_cast<std::size_t>(position - 1)]);
    }
    char text[256];
    if (KvtDropTable(&h.data, text) < 0) Fail("drop failed", text);
    Close(h);
    return 0;
}
