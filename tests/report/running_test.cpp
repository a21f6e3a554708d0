// vodrix-report run against the TDS test server: the saved rows checked against
// the sample database itself and read by perl's XBase, pictures, both join
// forms, refreshes, messages in the chosen language, --quiet and picture names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "report_support.h"

namespace report_test {
namespace {

// The column order matters: the test below reads name, supplier, price, description and picture by
// position as want[1] to want[5]. The sort by product_id lets row i here be compared with saved
// record i + 1.
const char* const kCatalogueOracle =
    "SELECT p.product_id, p.name, s.name, p.unit_price, p.description, hex(p.picture) "
    "FROM products p JOIN suppliers s ON p.supplier_id = s.supplier_id "
    "WHERE p.product_id BETWEEN 1 AND 12 AND p.discontinued = 0 ORDER BY p.product_id";

// Runs the report once, then compares each saved field with a direct query of the sample database.
// The row counts are asserted first because the loop indexes both lists with the same i.
TEST_F(ReportAgainstServer, CatalogueSavesTheDatabaseRowsWithMemosAndPictures) {
    const ProgramResult run =
        Run(Sample("catalogue"), dir_.File("catalogue.dbf"), {"--pictures", dir_.File("pictures")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("rows/s"), std::string::npos);

    const auto expected = Oracle(server_.DatabasePath(), kCatalogueOracle);
    const Rows saved = DumpTable(dir_.File("catalogue.dbf"));
    ASSERT_EQ(saved.size(), expected.size());
    ASSERT_FALSE(expected.empty());
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const auto& want = expected[i];
        const auto& got = saved[i];
        // The record number comes first, followed by the six queried columns, so got[n] pairs with
        // want[n - 1] from here on.
        ASSERT_EQ(got.size(), 7u);
        EXPECT_EQ(got[0], std::to_string(i + 1));
        EXPECT_EQ(got[1], *want[0]);
        EXPECT_EQ(got[2], *want[1]);
        EXPECT_EQ(got[3], *want[2]);
        // The saved price is a count of hundredths, so 27.24 in the database must be dumped as
        // 2724. The tolerance absorbs the binary rounding of the multiplication by 100.
        EXPECT_NEAR(std::stod(got[4]), std::stod(*want[3]) * 100, 1e-6) << "price in hundredths";
        // A null description has to come back blank: empty or made of spaces only.
        if (want[4]) {
            EXPECT_EQ(got[5], *want[4]);
        } else {
            EXPECT_EQ(got[5].find_first_not_of(' '), std::string::npos);
        }
        // Record numbers are zero-padded to the width of the record count.
        std::string number = std::to_string(i + 1);
        // With 12 saved rows the width is 2, so record 3 gets one zero and becomes "03", while
        // "12" gets none. Since i + 1 is at most saved.size(), the subtraction cannot go below
        // zero.
        number.insert(0, std::to_string(saved.size()).size() - number.size(), '0');
        const fs::path picture = fs::path(dir_.File("pictures")) / (number + "-picture.bmp");
        // Null and empty pictures are treated alike: no file may exist for that record, and the
        // saved field itself is not compared.
        if (want[5] && !want[5]->empty()) {
            EXPECT_EQ(got[6], Lower(*want[5]));
            ASSERT_TRUE(fs::exists(picture)) << picture;
            // The file written out is the bitmap the server holds, byte for byte.
            const std::string bytes = ReadFile(picture);
            std::string hex;
            // The unsigned type keeps bytes from 0x80 up positive, because a negative value would
            // index outside digits. A byte 0xB4 yields "b" and then "4".
            for (const unsigned char c : bytes) {
                static const char digits[] = "0123456789abcdef";
                hex += digits[c >> 4];
                hex += digits[c & 15];
            }
            EXPECT_EQ(hex, Lower(*want[5])) << picture;
        } else {
            EXPECT_FALSE(fs::exists(picture)) << picture;
        }
    }
}

// Reads four bytes, lowest first, as bitmap headers store them: 36 03 00 00 in hex gives 0x336,
// which is 822. The caller must make sure that at + 3 lies inside the string, as the indexing is
// unchecked.
std::uint32_t U32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Starting at the highest byte lets each shift make room for the next lower one. Without the
    // cast, a byte from 0x80 up could be sign-extended and overwrite the bits already gathered.
    for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(bytes[at + k]);
    return value;
}

// Checks the header fields of every written picture against each other and against the real file
// size, without comparing them with the database.
TEST_F(ReportAgainstServer, PicturesAreBitmapsThatViewersOpen) {
    ASSERT_EQ(
        Run(Sample("catalogue"), dir_.File("c.dbf"), {"--pictures", dir_.File("pics")}).exitCode,
        0);
    int pictures = 0;
    for (const auto& entry : fs::directory_iterator(dir_.File("pics"))) {
        const std::string bytes = ReadFile(entry.path());
        ++pictures;
        // A 14-byte file header and a 40-byte information header make 54 bytes. Stopping here on a
        // shorter file keeps the fixed offsets below inside the string.
        ASSERT_GE(bytes.size(), 54u) << entry.path();
        EXPECT_EQ(bytes.substr(0, 2), "BM");
        // The file header repeats the length of the whole file at offset 2, so a truncated or
        // padded picture fails here.
        EXPECT_EQ(U32(bytes, 2), bytes.size());
        EXPECT_EQ(U32(bytes, 14), 40u);  // information header
        const std::uint32_t width = U32(bytes, 18), height = U32(bytes, 22);
        // The bit depth is a 16-bit field, but its low byte is enough for the usual depths, which
        // go up to 32.
        const std::uint32_t bits = static_cast<unsigned char>(bytes[28]);
        // Bitmap rows are padded to a multiple of four bytes. A row 3 pixels wide at 24 bits needs
        // 72 bits: (72 + 31) / 32 is 3, times 4 gives 12 bytes.
        const std::uint32_t stride = (width * bits + 31) / 32 * 4;
        // Offset 10 holds where the pixels begin; from there, uncompressed rows must fill the file
        // exactly to its end.
        EXPECT_EQ(U32(bytes, 10) + stride * height, bytes.size()) << entry.path();
    }
    // An empty directory would pass the loop without checking anything.
    EXPECT_GT(pictures, 0);
}

// Compares content and order separately: the rows as an unordered collection, the sort by watching
// the revenue fall from row to row.
TEST_F(ReportAgainstServer, RevenueAgreesWithTheDatabase) {
    const ProgramResult run = Run(Sample("revenue"), dir_.File("revenue.dbf"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The old outer join keeps the date range in the join, as ON does.
    const auto expected = Oracle(
        server_.DatabasePath(),
        "SELECT c.name, c.city, count(o.order_id), sum(o.total) FROM customers c LEFT JOIN orders "
        "o "
        "ON c.customer_id = o.customer_id AND o.order_date BETWEEN '1999-01-01 00:00:00.000' AND "
        "'1999-06-30 23:59:59.000' WHERE ((c.city = 'München' AND c.rating >= 4) OR c.city IN "
        "('Berlin', 'Köln')) GROUP BY c.city, c.name HAVING sum(o.total) > 2500");
    ASSERT_FALSE(expected.empty());
    // The query has no ORDER BY, so its row order is not fixed. A multiset ignores order yet still
    // counts duplicates, which a plain set would merge.
    std::multiset<std::string> want, got;
    for (const auto& row : expected) {
        // Both sides are reduced to whole hundredths, so 2500.5 becomes 250050 and tiny
        // floating-point differences cannot split equal sums. The sum is not null here, since
        // HAVING drops customers without orders in the range.
        want.insert(*row[0] + "|" + *row[1] + "|" + *row[2] + "|" +
                    std::to_string(std::llround(std::stod(*row[3]) * 100)));
    }
    // Infinity lets the first row pass the comparison whatever its revenue is.
    double previous = INFINITY;
    for (const auto& row : DumpTable(dir_.File("revenue.dbf"))) {
        ASSERT_EQ(row.size(), 6u);
        // The record number in row[0] is left out because the query has no counterpart. The
        // revenue in row[4] is already in hundredths, so it is only rounded.
        got.insert(row[1] + "|" + row[2] + "|" + row[3] + "|" +
                   std::to_string(std::llround(std::stod(row[4]))));
        // Equal neighbours are allowed, so customers with the same revenue may come in either
        // order.
        EXPECT_LE(std::stod(row[4]), previous) << "sorted by revenue, highest first";
        previous = std::stod(row[4]);
    }
    EXPECT_EQ(got, want);
}

// Saves the report from a default server first, then runs the same report on a level 110 server
// with each join form in turn. The first table serves as the expected result for the last one.
TEST(ReportJoinSyntax, OnALevel110ServerOnlyTheAnsiFormRunsAndSavesTheOldFormsRows) {
    TempDir dir;
    Rows oldRows;
    {
        // The inner block ends this fixture's lifetime before the second server is created; only
        // the dumped rows outlive it.
        vodrix_test::TdsServerFixture level80;
        ASSERT_TRUE(level80.Started()) << level80.Error();
        ASSERT_EQ(RunAgainst(level80, Sample("revenue"), dir.File("old.dbf")).exitCode, 0);
        oldRows = DumpTable(dir.File("old.dbf"));
    }
    vodrix_test::TdsServerOptions options;
    options.compatibility = 110;
    vodrix_test::TdsServerFixture level110(options);
    ASSERT_TRUE(level110.Started()) << level110.Error();
    const ProgramResult old =
        RunAgainst(level110, Sample("revenue"), dir.File("refused.dbf"), {"--join-syntax", "old"});
    // Exit code 5 means the server refused the statement, so the failure must come from the join
    // form and not from a connection or file problem.
    EXPECT_EQ(old.exitCode, 5) << old.err;
    EXPECT_NE(old.err.find("the server refused the statement: The query uses non-ANSI outer join "
                           "operators"),
              std::string::npos)
        << old.err;
    const ProgramResult ansi =
        RunAgainst(level110, Sample("revenue"), dir.File("ansi.dbf"), {"--join-syntax", "ansi"});
    ASSERT_EQ(ansi.exitCode, 0) << ansi.err;
    // Two empty tables would also compare equal, so the reference must hold rows.
    ASSERT_FALSE(oldRows.empty());
    EXPECT_EQ(DumpTable(dir.File("ansi.dbf")), oldRows);
}

// Saves to the same path twice. If the second run appended instead of rebuilding, the row count
// would grow beyond first.
TEST_F(ReportAgainstServer, RefreshRebuildsAnExistingTable) {
    ASSERT_EQ(Run(Sample("catalogue"), dir_.File("catalogue.dbf")).exitCode, 0);
    const std::size_t first = DumpTable(dir_.File("catalogue.dbf")).size();
    const ProgramResult again = Run(Sample("catalogue"), dir_.File("catalogue.dbf"), {"--refresh"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(DumpTable(dir_.File("catalogue.dbf")).size(), first);
}

TEST_F(ReportAgainstServer, ExportFailuresGiveCodeAndTextInTheChosenLanguage) {
    const std::string report = dir_.File("missing.json");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the program reads the report.
    std::ofstream(report) << R"({"tables": [{"name": "no_such_table", "alias": "n"}],
                                 "columns": [{"table": "n", "name": "x"}]})";
    const ProgramResult english = Run(report, dir_.File("m.dbf"));
    EXPECT_EQ(english.exitCode, 5) << "the server refused the statement";
    EXPECT_NE(english.err.find(
                  "BuildAndExecuteSQLQuery failed with code 1: Execute SQL statement error."),
              std::string::npos)
        << english.err;
    // Same report and same target as above, so the language option is the only difference; the
    // exit code must not depend on it.
    const ProgramResult german = Run(report, dir_.File("m.dbf"), {"--language", "deu"});
    EXPECT_EQ(german.exitCode, 5);
    EXPECT_NE(german.err.find("Fehler beim Ausführen der SQL-Anweisung."), std::string::npos)
        << german.err;
}

// --quiet silences the terminal only; pictures named by a column whose
// values repeat get one file each.
TEST_F(ReportAgainstServer, QuietStillWritesOutputsAndRepeatedPictureNamesGetTheirOwnFiles) {
    // Every product shown has the same flag, so every picture has the same key.
    std::ofstream(dir_.File("flags.json")) << R"({"tables": [{"name": "products", "alias": "p"}],
      "columns": [{"table": "p", "name": "product_id", "heading": "No"},
                  {"table": "p", "name": "discontinued", "heading": "Flag"},
                  {"table": "p", "name": "picture", "heading": "Picture"}],
      "selection": [{"table": "p", "field": "discontinued", "type": "truth", "operator": "=",
                     "values": [false]}]})";
    // The JSON goes to a file through -o, so both terminal streams can be required to stay empty
    // while the records remain available for checking.
    const ProgramResult run = Run(dir_.File("flags.json"), dir_.File("c.dbf"),
                                  {"--quiet", "--format", "json", "-o", dir_.File("c.json"),
                                   "--pictures", dir_.File("pics"), "--picture-name", "Flag"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    const nlohmann::json records = nlohmann::json::parse(ReadFile(dir_.File("c.json")));
    std::set<std::string> files, flags;
    int pictures = 0, repeated = 0;
    for (const auto& record : records) {
        // A record without a picture has no object in this field and is skipped, so pictures
        // counts only records that should have a file.
        if (!record["Picture"].is_object()) continue;
        ++pictures;
        // insert reports false for a flag seen before. Five pictures sharing one flag would
        // therefore give repeated the value 4.
        repeated += flags.insert(record["Flag"].dump()).second ? 0 : 1;
        const std::string file = record["Picture"]["file"].get<std::string>();
        files.insert(file);
        EXPECT_EQ(fs::file_size(fs::path(dir_.File("pics")) / file),
                  record["Picture"]["bytes"].get<std::uint64_t>())
            << file;
    }
    // Without a repeated key the checks below would pass even if name clashes were not handled.
    ASSERT_GT(repeated, 0) << "several pictures share a key";
    // A set drops duplicates, so equal counts mean that no two records point to the same file.
    EXPECT_EQ(files.size(), static_cast<std::size_t>(pictures));
    // Counts the directory entries to show that no file was written beyond those the records name.
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_.File("pics")),
                                                     fs::directory_iterator())),
              files.size());
    // show writes the same files under the same names.
    fs::remove_all(dir_.File("pics"));
    // The directory was emptied just before, so whatever is listed afterwards was written by this
    // command from the saved table.
    const ProgramResult show =
        RunProgram({Program(), "show", dir_.File("c.dbf"), "--quiet", "--pictures",
                    dir_.File("pics"), "--picture-name", "Flag"},
                   {});
    ASSERT_EQ(show.exitCode, 0) << show.err;
    EXPECT_EQ(show.out, "");
    std::set<std::string> shown;
    for (const auto& entry : fs::directory_iterator(dir_.File("pics")))
        shown.insert(entry.path().filename().string());
    EXPECT_EQ(shown, files);
}

}  // namespace
}  // namespace report_test
