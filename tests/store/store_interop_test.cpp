// Tables written by the store and read by independent dBASE readers (perl's
// XBase, xbase64's dumprecs), and a table written by perl's XBase read by
// the store.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "store/numbers.h"
#include "tests/store/fixture_table.h"

namespace {

using fixture::Handles;
using fixture::Layout;

// Exchange is tested in both directions. A table of computed values is written through the Kvt
// functions and dumped by outside programs, and their text is compared with text built from the
// same formulas; then a Perl script makes a table that the store opens and reads back. Writer and
// reader share only the files in the test's temporary directory, so each writer closes its table
// before the reader starts. Memo and key bytes are compared as hex, which keeps zero and control
// bytes visible in line-based output.
constexpr int32_t kRecords = 200;  // more than one leaf: the reader walks a branch

// The explicit length keeps the zero bytes: built from the literal alone, the string would end
// after the two 1A bytes.
const std::string kBinary("\x1A\x1A\0\x01\xFE\0", 6);

// The loop variable is unsigned so that a high byte cannot give a negative index: FE takes digits
// 15 and 14 and becomes "fe". Lower case matches what perl's unpack("H*") prints.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Gives the fewest digits that read back as the same double, as in "1.25" or "5", to match how
// perl prints these amounts. to_chars writes no terminating zero, so the string is bounded by the
// returned end.
std::string Shortest(double value) {
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Runs a shell command; answers its standard output, or fails the test.
std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // pclose waits for the command and gives its exit status, so a program that dies or is not
    // installed fails the test here, with its output in the message.
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return output;
}

// The script goes through a file so that the shell does not expand its dollar signs and quotes.
// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
// before perl runs.
std::string RunPerl(const fixture::TempDir& dir, const std::string& script,
                    const std::string& arguments) {
    std::string path = dir.File("script.pl");
    std::ofstream(path) << script;
    return RunCommand("perl " + path + " " + arguments + " 2>&1");
}

class StoreInteropTest : public ::testing::Test {
  protected:
    std::string Path() const { return dir_.File("report.dbf"); }

    // Writes kRecords records of every form; every third has empty memos.
    void WriteTable() {
        // CreateTable puts RecordNum in front of these, so AMOUNT is field 1 and PICTURE field 6
        // in the puts below.
        ASSERT_EQ(fixture::CreateTable(Path(),
                                       {{"AMOUNT", 'F', 20, 5},
                                        {"QUANTITY", 'N', 20, 5},
                                        {"NAME", 'C', 30, 0},
                                        {"ACTIVE", 'L', 1, 0},
                                        {"NOTES", 'M', 10, 0},
                                        {"PICTURE", 'B', 10, 0}},
                                       true),
                  0);
        Handles h;
        ASSERT_EQ(fixture::OpenTable(Path(), h), 0);
        for (int32_t i = 1; i <= kRecords; ++i) {
            // Fields 0 to 2 in order: record 3 gets 3, 3.75 and -3.
            double values[] = {static_cast<double>(i), i * 1.25, static_cast<double>(-i)};
            for (int32_t field = 0; field < 3; ++field) {
                ASSERT_EQ(KvtPutFieldValue(h.data, h.memo, &values[field], 'N', field, 0, nullptr),
                          0);
            }
            std::string name = "name " + std::to_string(i);
            ASSERT_EQ(KvtPutFieldValue(h.data, h.memo, name.c_str(), 'C', 3, 0, nullptr), 0);
            uint8_t active = i % 2;
            ASSERT_EQ(KvtPutFieldValue(h.data, h.memo, &active, 'L', 4, 0, nullptr), 0);
            // A skipped memo must come out empty, so this also shows that the memos of the record
            // before do not carry over.
            if (i % 3 != 0) {
                ASSERT_EQ(fixture::PutMemo(h, 5, Memo(i), false), 0);
                ASSERT_EQ(fixture::PutMemo(h, 6, kBinary + std::to_string(i), true), 0);
            }
            int32_t slot = 0;
            ASSERT_EQ(KvtAppendRecord(h.data, 0, &slot, 0, h.tag, nullptr), 0);
        }
        ASSERT_EQ(fixture::CloseTable(h), 0);
    }

    // Lengths grow with the record number, from 13 bytes for record 1 to 1408 for record 200, and
    // the expected output calls this again instead of storing the texts.
    static std::string Memo(int32_t i) {
        return "memo " + std::to_string(i) + std::string(static_cast<size_t>(i * 7), 'x');
    }

    fixture::TempDir dir_;
};

TEST_F(StoreInteropTest, PerlXBaseReadsRecordsMemosAndTheTag) {
    WriteTable();
    // The script counts records from 0. Adding 0 turns padded number text into plain numbers, and
    // the padding of NAME is stripped, so that each line can be compared exactly.
    const char* script = R"(
use strict; use XBase; use XBase::Index;
my $t = XBase->new(name => $ARGV[0]) or die XBase->errstr;
print join(",", $t->field_names), "\n";
for my $i (0 .. $t->last_record) {
    my ($deleted, $num, $amount, $quantity, $name, $active, $notes, $picture) = $t->get_record($i);
    $name =~ s/\s+$//;
    print join("|", $num + 0, $amount + 0, $quantity + 0, $name, $active,
               defined $notes ? unpack("H*", $notes) : "undef",
               defined $picture ? unpack("H*", $picture) : "undef"), "\n";
}
my $index = XBase::Index->new($ARGV[1], tag => "RecordNum") or die XBase::Index->errstr;
$index->prepare_select;
while (my ($key, $record) = $index->fetch) { print "I ", unpack("H*", $key), " $record\n"; }
)";
    std::string output = RunPerl(dir_, script, Path() + " " + dir_.File("report.mdx"));
    std::ostringstream expected;
    expected << "RECORDNUM,AMOUNT,QUANTITY,NAME,ACTIVE,NOTES,PICTURE\n";
    for (int32_t i = 1; i <= kRecords; ++i) {
        bool memo = i % 3 != 0;
        // Record 3 gives "3|3.75|-3|name 3|1|undef|undef".
        expected << i << "|" << Shortest(i * 1.25) << "|" << -i << "|name " << i << "|" << i % 2
                 << "|" << (memo ? Hex(Memo(i)) : "undef") << "|"
                 << (memo ? Hex(kBinary + std::to_string(i)) : "undef") << "\n";
    }
    // The index lines follow all the record lines. Records were appended in ascending order, so
    // key i must lead to record i, and the keys must come out in that order across the leaves.
    for (int32_t i = 1; i <= kRecords; ++i) {
        uint8_t key[12];
        std::string text = std::to_string(i);
        vodstor::EncodeBcdKey(text, key);
        expected << "I " << Hex(std::string(reinterpret_cast<char*>(key), sizeof key)) << " " << i
                 << "\n";
    }
    std::istringstream got(output);
    std::istringstream want(expected.str());
    std::string gotLine;
    std::string wantLine;
    // Comparing line by line names the first line that differs instead of printing both texts
    // whole.
    for (int line = 1; std::getline(want, wantLine); ++line) {
        ASSERT_TRUE(std::getline(got, gotLine)) << "perl stopped before line " << line;
        ASSERT_EQ(gotLine, wantLine) << "line " << line;
    }
    EXPECT_FALSE(std::getline(got, gotLine)) << "perl printed more: " << gotLine;
}

TEST_F(StoreInteropTest, DumprecsReadsRecordsAndTextMemos) {
    WriteTable();
    std::string output = RunCommand("dumprecs " + Path() + " 2>&1");
    for (int32_t i : {1, 2, 199, 200}) {
        EXPECT_NE(output.find("REC NUMBER " + std::to_string(i) + "\n"), std::string::npos) << i;
        // The space after the number is part of the match, so that "name 1" is not found inside
        // "name 199".
        EXPECT_NE(output.find("C NAME = 'name " + std::to_string(i) + " "), std::string::npos) << i;
        if (i % 3 != 0) {
            EXPECT_NE(output.find("M NOTES = '" + Memo(i) + "'"), std::string::npos) << i;
        }
    }
    EXPECT_EQ(output.find("REC NUMBER 201"), std::string::npos);
}

// perl writes dBASE III (version 3, memos ended by 1A) and dBASE IV memo files.
class PerlWrittenTest : public StoreInteropTest, public ::testing::WithParamInterface<int> {};

TEST_P(PerlWrittenTest, StoreReadsATablePerlWrote) {
    const char* script = R"(
use strict; use XBase;
my $t = XBase->create(name => $ARGV[0], version => $ARGV[1],
    field_names => ["RecordNum", "PRICE", "TITLE", "DONE", "REMARK"],
    field_types => ["N", "F", "C", "L", "M"],
    field_lengths => [8, 12, 20, 1, 10], field_decimals => [0, 2, 0, 0, 0]) or die XBase->errstr;
for my $i (0 .. 99) {
    $t->set_record($i, $i + 1, ($i + 1) * 0.5, "title " . ($i + 1), $i % 2,
                   $i % 4 == 0 ? undef : "remark " . ($i + 1) . ("y" x ($i * 11))) or die $t->errstr;
}
$t->close;
)";
    // The output is not needed here: a script that dies exits with an error, which RunCommand
    // reports.
    RunPerl(dir_, script, Path() + " " + std::to_string(GetParam()));
    Handles h;
    ASSERT_EQ(fixture::OpenTable(Path(), h), 0) << fixture::Message(-7);
    int32_t count = 0;
    ASSERT_EQ(KvtCountRecords(h.data, &count, nullptr), 0);
    ASSERT_EQ(count, 100);
    Layout layout(h.data);
    int16_t flag = 0;
    for (int32_t i = 1; i <= 100; ++i) {
        ASSERT_EQ(layout.Read(h, i, flag), 0);
        ASSERT_EQ(flag, 1);
        EXPECT_EQ(layout.Long(0), i);
        EXPECT_DOUBLE_EQ(layout.Double(1), i * 0.5);
        EXPECT_EQ(layout.Text(2), "title " + std::to_string(i));
        // The script numbers records from 0 and the store from 1, so its conditions appear here
        // with i - 1: record 1 has DONE 0 and no memo, record 2 has DONE 1 and a memo with 11
        // times "y".
        EXPECT_EQ(layout.Byte(3), (i - 1) % 2);
        std::string memo;
        if ((i - 1) % 4 == 0) {
            // A memo that perl left undefined must read as reference 0, so there is nothing to
            // fetch.
            EXPECT_EQ(layout.Long(4), 0);
        } else {
            ASSERT_EQ(fixture::FetchMemo(h, layout.Long(4), memo), 0) << fixture::Message(-8);
            EXPECT_EQ(memo, "remark " + std::to_string(i) +
                                std::string(static_cast<size_t>((i - 1) * 11), 'y'));
        }
    }
    // Reading past the last record is not an error: the status stays 0 and the flag tells that no
    // record was there.
    ASSERT_EQ(layout.Read(h, 101, flag), 0);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(fixture::CloseTable(h), 0);
}

// The number reaches the script as its second argument, and each version runs as a test of its own
// in a fresh directory.
INSTANTIATE_TEST_SUITE_P(Versions, PerlWrittenTest, ::testing::Values(3, 4));

}  // namespace
