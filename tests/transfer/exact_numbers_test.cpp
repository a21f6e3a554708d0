// Money and decimal columns read as the transfer reads them give exactly the
// doubles dbconvert gives for the same bytes: every value of a generated
// table, served by the test server and fetched through DB-Library.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/dblib.h"
#include "query/column_data.h"
#include "query/query_handle.h"
#include "tests/execution/execution_fixture.h"
#include "tests/transfer/exact_numbers_database.h"
#include "tests/transfer/transfer_database.h"

namespace transfer_test {
namespace {

namespace fs = std::filesystem;

// Fetches generated money and decimal rows from a test server and checks that ColumnUnits decodes
// each value to the same double as Convert. SetUp writes the database and puts its path in
// serverOptions before the base class's SetUp runs. CompareAll notes the column types once per
// query, then decodes each value both ways while its row is the current one. The test calls it for
// each table and needs a count above zero.
class ExactNumbersTest : public execution_test::ExecutionTest {
  protected:
    void SetUp() override {
        databaseDir = fs::temp_directory_path() / ("vodrix-exact-" + std::to_string(getpid()));
        fs::create_directories(databaseDir);
        serverOptions.database = (databaseDir / "exact.sqlite").string();
        // A file left by an earlier process with the same id would already hold the tables, and
        // CREATE TABLE would fail.
        fs::remove(serverOptions.database);
        ASSERT_EQ(WriteDatabase(serverOptions.database, ExactNumberScript()), "");
        ExecutionTest::SetUp();
    }
    void TearDown() override {
        ExecutionTest::TearDown();
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(databaseDir, ignored);
    }

    // Every column of every row of `table`: the transfer's value against
    // dbconvert's, bit for bit; answers the values compared.
    int CompareAll(const std::string& table) {
        QueryHandle* query = Execute("SELECT * FROM " + table);
        // Zero fails the caller's EXPECT_GT, so a query that did not run cannot pass as a table
        // without differences.
        if (!query) return 0;
        vodrix::SqlStatement& statement = query->Statement;
        const vodrix::dblib::Connection process = statement.Connection();
        std::vector<int> types;
        // DB-Library numbers columns from 1 and the vector from 0, hence the column - 1 below.
        for (int column = 1; column <= vodrix::dblib::NumColumns(process); ++column) {
            vodrix::dblib::ColumnInfo info;
            EXPECT_TRUE(vodrix::dblib::GetColumnInfo(process, column, info));
            types.push_back(info.Type);
        }
        int compared = 0;
        std::uint16_t rowFlag = 0;
        while (statement.FetchRow(&rowFlag) && rowFlag != 0) {
            for (int column = 1; column <= static_cast<int>(types.size()); ++column) {
                const int type = types[static_cast<std::size_t>(column - 1)];
                const std::int32_t length = vodrix::dblib::DataLength(process, column);
                const std::uint8_t* bytes = vodrix::dblib::Data(process, column);
                double expected = 0;
                EXPECT_NE(vodrix::dblib::Convert(process, type, bytes, length,
                                                 vodrix::dblib::type::kFloat8, &expected, 0),
                          -1);
                // Starts at another value than expected, so two calls that both left their output
                // alone would not compare equal.
                double decoded = -1;
                EXPECT_EQ(vodrix::ColumnUnits(statement, column, type, &decoded),
                          vodrix::kColumnValue);
                std::string dump;
                for (std::int32_t i = 0; i < length; ++i) {
                    char hex[4];
                    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
                    dump += hex;
                }
                // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal; the
                // generated rows include a zero with a minus sign. The dump shows the server's
                // bytes for a value that differs.
                EXPECT_EQ(std::memcmp(&decoded, &expected, sizeof decoded), 0)
                    << table << " column " << column << ": " << decoded << " for " << expected
                    << " from " << dump;
                ++compared;
            }
        }
        CloseSQLQuery(&query, nullptr);
        return compared;
    }

    fs::path databaseDir;
};

TEST_F(ExactNumbersTest, MoneyAndDecimalGiveTheValuesDbconvertGives) {
    std::vector<std::string> tables = {"t_money", "t_smallmoney"};
    for (int precision : kExactPrecisions)
        tables.push_back("t_decimal_" + std::to_string(precision));
    // t_decimal_38 has 39 columns and 80 rows (40 magnitudes, two signs), so 3120 values are
    // compared there. EXPECT lets the remaining tables run after one fails.
    for (const std::string& table : tables) EXPECT_GT(CompareAll(table), 0) << table;
}

}  // namespace
}  // namespace transfer_test
