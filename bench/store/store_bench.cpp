// Appends and reads of a 12-field record with one text memo, through vodstor
// (.dbf, .dbt, .mdx tag on RecordNum) and through libxbase64 (.dbf, .dbt,
// .ndx on the same field), in the same run; prints both rates and the ratio.
// Usage: bench-store [records], 1,000,000 by default.
#include <xbase64/xbase64.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "vodstor.h"

// The packaged libxbase64 decodes a 4-byte header or node field into a
// 64-bit long and leaves the upper half of it uninitialised, so record counts
// and node numbers come back as garbage (AppendRecord then seeks to a wild
// offset and answers XB_SEEK_ERROR). The library calls these readers through
// its PLT, so these definitions in the program take their place; they do the
// same 4-byte decode with a proper widening.
namespace {

// Times two storage engines on the same records, one after the other: main calls RunVodstor, then
// RunXbase, and prints their rates. Each runner creates a table and its index, times the appends,
// closes the files, then times a read that opens them again, and compares the memo bytes it got
// with MemoBytes. A step that fails its Check ends the program, whereas a failed libxbase64 append
// or a wrong read-back comes back in Rates::failure and still lets the vodstor rates be printed.
uint32_t LittleEndian32(const char* p) {
    // Read as unsigned char, a byte of 0x80 or more stays positive; a signed char would be
    // extended with one bits and spoil the bytes above it when the parts are combined.
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

xbLong xbXBase::GetLong(const char* p) {
    // The step through int32_t keeps the sign when the result widens to 64 bits: bytes FE FF FF FF
    // give -2, not 4294967294.
    return static_cast<int32_t>(LittleEndian32(p));
}

xbULong xbXBase::GetULong(const char* p) {
    // Widens without a sign, so bytes FF FF FF FF give 4294967295.
    return LittleEndian32(p);
}

xbULong xbXBase::GetHBFULong(const char* p) {
    // The first byte is the most significant here, the reverse of LittleEndian32: bytes 00 00 01
    // 02 give 258.
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[3]) | static_cast<uint32_t>(b[2]) << 8 |
           static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[0]) << 24;
}

namespace {

using Clock = std::chrono::steady_clock;

// Both rates are in records per second. They are fit for a ratio only while failure is empty,
// which main tests before it divides.
struct Rates {
    double appends = 0;
    double reads = 0;
    std::string failure;  // why the engine could not do the work, if it could not
};

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The text depends on the record number alone, so both engines store the same memos and the
// expected total can be worked out without either of them.
std::string MemoText(long i) {
    return "Remark for record " + std::to_string(i) + ": delivered on time, signed by the clerk.";
}

// The memo bytes a full read of `count` records must deliver.
size_t MemoBytes(long count) {
    // Builds each text again because its length grows with the digits of the number. Both runners
    // take their read rate before calling this, so the work is not timed.
    size_t total = 0;
    for (long i = 1; i <= count; ++i) total += MemoText(i).size();
    return total;
}

// Does not return on failure, so the code after a Check can rely on the step having succeeded.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "bench-store: %s failed\n", what);
        std::exit(1);
    }
}

// The fields after RecordNum: four numbers, five texts, a logical, a memo.
struct Column {
    const char* name;
    char type;
    int width;
    int decimals;
};
// The order is part of both runners: RecordNum is field 0, so entry n here is field n + 1, and the
// put calls name fields by that number. CUSTOMER, entry 4, is field 5, and NOTES, entry 10, is
// field 11. Moving an entry means changing the numbers in RunVodstor and RunXbase too.
const Column kColumns[] = {
    {"QUANTITY", 'N', 19, 5}, {"PRICE", 'F', 19, 5}, {"TOTAL", 'F', 19, 5}, {"TAX", 'F', 19, 5},
    {"CUSTOMER", 'C', 30, 0}, {"CITY", 'C', 20, 0},  {"CODE", 'C', 10, 0},  {"ORDERED", 'C', 22, 0},
    {"STATE", 'C', 2, 0},     {"PAID", 'L', 1, 0},   {"NOTES", 'M', 10, 0},
};
constexpr int kColumnCount = sizeof kColumns / sizeof kColumns[0];

Rates RunVodstor(const std::string& dir, long count) {
    std::string path = dir + "/vodstor.dbf";
    std::vector<StoreFieldDefinition> fields{{const_cast<char*>("RecordNum"), 'N', 8, 0}};
    for (const Column& c : kColumns)
        fields.push_back({const_cast<char*>(c.name), c.type, c.width, c.decimals});
    StoreFieldDefinition key{const_cast<char*>("RecordNum"), 'N', 8, 0};
    StoreIndexDefinition index{const_cast<char*>("RecordNum"), 12, 1, &key};
    Check(KvtCreateTable(path.c_str(), static_cast<int32_t>(fields.size()), fields.data(), 0, 1,
                         &index, 1) == 0,
          "KvtCreateTable");
    std::string memoPath = dir + "/vodstor.dbt";
    // The open call gets the addresses of these four handles and the close call takes them back;
    // the second open, for the reads, uses the same variables.
    int32_t data = -1, memo = -1, tagIndex = -1, tag = -1;
    char error[256];
    Check(KvtOpenTable(path.c_str(), memoPath.c_str(), 0, "RecordNum", &data, &memo, &tagIndex,
                       &tag, 1, error) == 0,
          "KvtOpenTable");
    Rates rates{};
    Clock::time_point start = Clock::now();
    for (long i = 1; i <= count; ++i) {
        double value = static_cast<double>(i);
        // One value for each of fields 0 to 4, the first being the key: record 4 gets 4, 8, 5, 10
        // and 1. RunXbase stores the same multiples, which keeps the two tables comparable.
        double numbers[] = {value, value * 2.0, value * 1.25, value * 2.5, value * 0.25};
        for (int f = 0; f < 5; ++f) KvtPutFieldValue(data, memo, &numbers[f], 'N', f, 0, error);
        KvtPutFieldValue(data, memo, "Northwind Traders", 'C', 5, 0, error);
        KvtPutFieldValue(data, memo, "Springfield", 'C', 6, 0, error);
        KvtPutFieldValue(data, memo, "A-1234", 'C', 7, 0, error);
        KvtPutFieldValue(data, memo, "1999/12/31 23:59:59", 'C', 8, 0, error);
        KvtPutFieldValue(data, memo, "NY", 'C', 9, 0, error);
        // Odd records are paid, as in RunXbase, which writes \"T\" for the same ones.
        uint8_t paid = static_cast<uint8_t>(i % 2);
        KvtPutFieldValue(data, memo, &paid, 'L', 10, 0, error);
        std::string text = MemoText(i);
        KvtPutFieldValue(data, memo, text.c_str(), 'M', 11, 0, error);
        int32_t slot = 0;
        Check(KvtAppendRecord(data, 0, &slot, 0, tag, error) == 0, "KvtAppendRecord");
    }
    // The append rate is taken before the close, and the read clock starts before the open.
    // RunXbase cuts its phases at the same points, so each ratio compares like with like.
    rates.appends = static_cast<double>(count) / Seconds(start);
    Check(KvtCloseTable(&data, &tagIndex, &memo, &tag, error) == 0, "KvtCloseTable");

    start = Clock::now();
    Check(KvtOpenTable(path.c_str(), memoPath.c_str(), 0, "RecordNum", &data, &memo, &tagIndex,
                       &tag, 1, error) == 0,
          "KvtOpenTable");
    // Sized once, before the loop: pointers keeps addresses of its elements, and growing the
    // vector later would leave them dangling.
    std::vector<FieldDescription> descriptions(fields.size());
    std::vector<FieldDescription*> pointers;
    uint16_t offset = 0;
    for (size_t f = 0; f < fields.size(); ++f) {
        FieldDescription& d = descriptions[f];
        char type = static_cast<char>(fields[f].Type);
        // The kind decides the form in which a value is asked for: numbers declared 'N' as longs,
        // those declared 'F' as doubles.
        d.Kind = type == 'N'   ? kFieldLong
                 : type == 'F' ? kFieldDouble
                 : type == 'M' ? kFieldMemo
                 : type == 'L' ? kFieldByte
                               : kFieldText;
        d.Column = static_cast<uint16_t>(f);
        // Text and logical fields take one byte more than their width in the file, the others
        // exactly that width. The offsets are the running sum: RecordNum at 0, QUANTITY at 8,
        // PRICE at 27, CUSTOMER at 84, CITY at 115 and NOTES at 175.
        d.Width = static_cast<uint16_t>(type == 'C' || type == 'L' ? fields[f].Width + 1
                                                                   : fields[f].Width);
        d.Offset = offset;
        offset = static_cast<uint16_t>(offset + d.Width);
        pointers.push_back(&d);
    }
    // After the last field the running offset is the size of the whole record, 185 bytes for these
    // columns.
    std::vector<uint8_t> record(offset);
    size_t memoBytes = 0;
    for (int32_t position = 1; position <= count; ++position) {
        int16_t keyLength = 0, flag = 0;
        // A return of 0 is not enough: flag must also be 1 for the position to count as read.
        Check(KvtReadRecord(&data, &tag, 0, 0, 0, &keyLength, record.data(), pointers.data(),
                            static_cast<int32_t>(pointers.size()), &position, &flag) == 0 &&
                  flag == 1,
              "KvtReadRecord");
        int32_t reference;
        // The memo field holds a 4-byte reference, not the text. It is copied out with memcpy
        // since offset 175 is not aligned for an int32_t, and back() finds it because NOTES is the
        // last column.
        std::memcpy(&reference, record.data() + descriptions.back().Offset, sizeof reference);
        void* text = nullptr;
        Check(KvtFetchMemo(memo, reference, &text, error) == 0, "KvtFetchMemo");
        // The length must be taken before KvtFreeMemo gives the text back.
        memoBytes += std::strlen(static_cast<char*>(text));
        KvtFreeMemo(&text, error, 0);
    }
    rates.reads = static_cast<double>(count) / Seconds(start);
    Check(memoBytes == MemoBytes(count), "memo reads");
    KvtCloseTable(&data, &tagIndex, &memo, &tag, error);
    return rates;
}

// libxbase64's CreateDatabase writes each 32-byte field descriptor as the
// first 18 bytes of its in-memory field record; with 8-byte pointers the width
// and decimals land outside them and the file says every field is 0 bytes
// wide. Its own in-memory layout is right, so put the two bytes where the
// format wants them (offsets 16 and 17 of each descriptor).
bool RepairFieldDescriptors(const std::string& path, const std::vector<xbSchema>& schema) {
    // Opened for update, since a mode that truncates would empty the table that was just created.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) return false;
    bool ok = true;
    // The schema's last entry is only its end mark and has no descriptor in the file, so the loop
    // stops one short of it.
    for (size_t f = 0; ok && f + 1 < schema.size(); ++f) {
        const unsigned char size[2] = {schema[f].FieldLen, schema[f].NoOfDecs};
        // Skips the 32-byte file header and f descriptors, then goes 16 bytes in: for f = 2 that
        // is 32 + 64 + 16 = 112.
        ok = std::fseek(file, static_cast<long>(32 + 32 * f + 16), SEEK_SET) == 0 &&
             std::fwrite(size, sizeof size, 1, file) == 1;
    }
    // fclose comes first in the test so that the file is closed even after a failed write. Its own
    // result counts too, because buffered bytes may reach the file only then.
    return std::fclose(file) == 0 && ok;
}

Rates RunXbase(const std::string& dir, long count) {
    std::vector<xbSchema> schema;
    schema.push_back({"RECORDNUM", 'N', 8, 0});
    for (const Column& c : kColumns) {
        xbSchema s{};
        // s starts zeroed and at most 10 characters are copied, so what follows the name stays
        // zero.
        std::strncpy(s.FieldName, c.name, 10);
        s.Type = c.type;
        s.FieldLen = static_cast<unsigned char>(c.width);
        s.NoOfDecs = static_cast<unsigned char>(c.decimals);
        schema.push_back(s);
    }
    // CreateDatabase is given no count, so this entry marks the end of the list.
    schema.push_back({"", 0, 0, 0});
    xbXBase base;
    xbDbf table(&base);
    table.SetVersion(4);
    table.AutoLockOff();
    std::string path = dir + "/xbase.dbf";
    std::string ndxPath = dir + "/xbase.ndx";
    Check(table.CreateDatabase(path.c_str(), schema.data(), XB_OVERLAY) == XB_NO_ERROR,
          "CreateDatabase");
    // The table has to be closed before its descriptors are patched through a separate file
    // handle, and opened again afterwards so that the library takes the field widths from the
    // corrected file.
    table.CloseDatabase();
    Check(RepairFieldDescriptors(path, schema), "repairing the field descriptors");
    Check(table.OpenDatabase(path.c_str()) == XB_NO_ERROR, "OpenDatabase");
    // The index is made while the table is still empty, so its upkeep is part of each timed
    // append, as it is for the vodstor tag.
    xbNdx index(&table);
    Check(index.CreateIndex(ndxPath.c_str(), "RECORDNUM", XB_NOT_UNIQUE, XB_OVERLAY) == XB_NO_ERROR,
          "CreateIndex");
    Rates rates{};
    Clock::time_point start = Clock::now();
    for (long i = 1; i <= count; ++i) {
        table.BlankRecord();
        table.PutLongField(static_cast<xbShort>(0), i);
        double value = static_cast<double>(i);
        table.PutDoubleField(static_cast<xbShort>(1), value * 2.0);
        table.PutDoubleField(static_cast<xbShort>(2), value * 1.25);
        table.PutDoubleField(static_cast<xbShort>(3), value * 2.5);
        table.PutDoubleField(static_cast<xbShort>(4), value * 0.25);
        table.PutField(static_cast<xbShort>(5), "Northwind Traders");
        table.PutField(static_cast<xbShort>(6), "Springfield");
        table.PutField(static_cast<xbShort>(7), "A-1234");
        table.PutField(static_cast<xbShort>(8), "1999/12/31 23:59:59");
        table.PutField(static_cast<xbShort>(9), "NY");
        table.PutField(static_cast<xbShort>(10), i % 2 ? "T" : "F");
        std::string text = MemoText(i);
        table.UpdateMemoData(11, static_cast<xbLong>(text.size()), text.c_str(), 0);
        xbShort status = table.AppendRecord();
        // Ends only this engine's run: the record number and status go back in failure, and the
        // append rate stays 0.
        if (status != XB_NO_ERROR) {
            rates.failure = "AppendRecord of record " + std::to_string(i) + " answered " +
                            std::to_string(status);
            table.CloseDatabase();
            return rates;
        }
    }
    rates.appends = static_cast<double>(count) / Seconds(start);
    table.CloseDatabase();

    start = Clock::now();
    xbDbf reader(&base);
    reader.AutoLockOff();
    Check(reader.OpenDatabase(path.c_str()) == XB_NO_ERROR, "OpenDatabase");
    xbNdx readIndex(&reader);
    Check(readIndex.OpenIndex(ndxPath.c_str()) == XB_NO_ERROR, "OpenIndex");
    char buffer[256];
    // A memo here is under 100 bytes even for the longest record number, so 1,024 leaves ample
    // room.
    std::vector<char> memo(1024);
    long read = 0;
    size_t memoBytes = 0;
    bool ordered = true;
    // Being volatile, it forces the four numeric fields to be really read and added; otherwise the
    // unused sums could be dropped from the timed loop.
    volatile double sink = 0;
    for (xbShort status = readIndex.GetFirstKey(); status == XB_NO_ERROR;
         status = readIndex.GetNextKey()) {
        // Keys were appended as 1, 2, 3 and so on, so the index must give them back in that order.
        // read is still 0 at the first record, hence the + 1, and one mismatch keeps ordered false
        // to the end.
        ordered = ordered && reader.GetLongField(static_cast<xbShort>(0)) == read + 1;
        for (xbShort f = 1; f <= 4; ++f) sink = sink + reader.GetDoubleField(f);
        for (xbShort f = 5; f <= 10; ++f) reader.GetField(f, buffer);
        xbLong length = reader.GetMemoFieldLen(11);
        // A memo that is empty or would not fit is left out of the sum, so it shows up as a wrong
        // byte total below instead of overrunning the buffer.
        if (length > 0 && static_cast<size_t>(length) < memo.size()) {
            reader.GetMemoField(11, length, memo.data(), 0);
            memoBytes += static_cast<size_t>(length);
        }
        ++read;
    }
    // Uses the records really read, since the walk may have ended early.
    rates.reads = static_cast<double>(read) / Seconds(start);
    if (read != count || !ordered || memoBytes != MemoBytes(count)) {
        rates.failure = "reading through the index gave " + std::to_string(read) + " records" +
                        (ordered ? "" : " out of order") + " and " + std::to_string(memoBytes) +
                        " memo bytes";
    }
    reader.CloseDatabase();
    return rates;
}

}  // namespace

int main(int argc, char** argv) {
    // atol gives 0 for text that is not a number, and the next line raises that, like a negative
    // count, to 1.
    long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    if (count < 1) count = 1;
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "vodstor-bench";
    // The directory name is fixed, so files left by an earlier run are cleared before the tables
    // are created.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Rates ours = RunVodstor(dir.string(), count);
    Rates theirs = RunXbase(dir.string(), count);
    std::filesystem::remove_all(dir);
    std::printf("records: %ld (12 fields, one text memo)\n", count);
    std::printf("%-12s %14s %14s\n", "", "appends/s", "reads/s");
    std::printf("%-12s %14.0f %14.0f\n", "vodstor", ours.appends, ours.reads);
    // The comparator failing is a result to report, not a failure of this run.
    if (!theirs.failure.empty()) {
        std::printf("%-12s failed: %s; no ratio\n", "libxbase64", theirs.failure.c_str());
        return 0;
    }
    std::printf("%-12s %14.0f %14.0f\n", "libxbase64", theirs.appends, theirs.reads);
    // Above 1 means vodstor is faster: 300,000 against 100,000 records a second prints 3.00x.
    std::printf("%-12s %13.2fx %13.2fx\n", "ratio", ours.appends / theirs.appends,
                ours.reads / theirs.reads);
    return 0;
}
