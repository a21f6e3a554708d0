// vodrix-tdsserver seen through FreeTDS's DB-Library: column types and
// lengths, the bytes of each type, conversions, several and empty result
// sets, rejected statements, compute rows, cancelling and a refused login.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/tds_server_fixture.h"

using vodrix_test::TdsServerFixture;

namespace {

// Returns the column's bytes as DB-Library holds them, without conversion. The length is passed
// along, so zero bytes inside a value are kept.
std::string BytesOf(DBPROCESS* db, int col) {
    return std::string(reinterpret_cast<const char*>(dbdata(db, col)),
                       static_cast<std::size_t>(dbdatlen(db, col)));
}

class DbLibTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Started()) << server_.Error();
        db_ = server_.Open();
        ASSERT_NE(db_, nullptr);
    }
    // Sends a batch and stops at its first result set with the rows unread, so a test must read
    // them out or cancel before the next Run. A failed ASSERT in here leaves Run but not the test
    // that called it.
    void Run(const char* sql) {
        ASSERT_EQ(dbcmd(db_, sql), SUCCEED);
        ASSERT_EQ(dbsqlexec(db_), SUCCEED) << sql;
        ASSERT_EQ(dbresults(db_), SUCCEED);
    }
    TdsServerFixture server_;
    DBPROCESS* db_ = nullptr;
};

// DB-Library hides some of the server's types: a nullable int is reported as SYBINT4 like any
// other int, and varchar as SYBCHAR.
TEST_F(DbLibTest, ReportsTypeAndLengthOfEveryColumnType) {
    Run("select * from type_samples where id = 1");
    struct Case {
        const char* name;
        int type;
        int length;
    } cases[] = {
        {"c_int", SYBINT4, 4},           {"c_smallint", SYBINT2, 2},
        {"c_tinyint", SYBINT1, 1},       {"c_bit", SYBBIT, 1},
        {"c_real", SYBREAL, 4},          {"c_float", SYBFLT8, 8},
        {"c_money", SYBMONEY, 8},        {"c_smallmoney", SYBMONEY4, 4},
        {"c_decimal", SYBDECIMAL, 9},    {"c_numeric", SYBNUMERIC, 9},
        {"c_datetime", SYBDATETIME, 8},  {"c_smalldt", SYBDATETIME4, 4},
        {"c_char", SYBCHAR, 6},          {"c_varchar", SYBCHAR, 20},
        {"c_nvarchar", SYBCHAR, 20},     {"c_binary", SYBBINARY, 4},
        {"c_varbinary", SYBBINARY, 8},   {"n_int", SYBINT4, 4},
        {"n_money", SYBMONEY, 8},        {"n_decimal", SYBDECIMAL, 9},
        {"n_datetime", SYBDATETIME, 8},  {"n_varchar", SYBCHAR, 20},
        {"c_text", SYBTEXT, 2147483647}, {"c_image", SYBIMAGE, 2147483647},
    };
    // The table has the 24 columns listed above and its id.
    ASSERT_EQ(dbnumcols(db_), 25);
    for (const auto& c : cases) {
        // Columns are looked up by name, so their order in the table does not matter. Numbers
        // start at 1, which leaves 0 to mean not found.
        int col = 0;
        for (int i = 1; i <= dbnumcols(db_); ++i) {
            if (std::strcmp(dbcolname(db_, i), c.name) == 0) col = i;
        }
        ASSERT_NE(col, 0) << c.name;
        EXPECT_EQ(dbcoltype(db_, col), c.type) << c.name;
        EXPECT_EQ(dbcollen(db_, col), c.length) << c.name;
        DBCOL info;
        std::memset(&info, 0, sizeof info);
        // DB-Library reads this size to tell which form of the structure it was given, so it must
        // be set before the call.
        info.SizeOfStruct = sizeof info;
        ASSERT_EQ(dbcolinfo(db_, CI_REGULAR, col, 0, &info), SUCCEED);
        EXPECT_STREQ(info.Name, c.name);
        // Comparing info.Null with itself accepts either value for the n_ columns, text, image and
        // the first column. The remaining columns must report FALSE.
        EXPECT_EQ(info.Null, c.name[0] == 'n' || c.type == SYBTEXT || c.type == SYBIMAGE || col == 1
                                 ? info.Null
                                 : FALSE)
            << c.name;
    }
    dbcancel(db_);
}

// dbcoltype gives SYBINT4 for c_int and n_int alike, so the difference has to be read from the
// server's own type.
TEST_F(DbLibTest, NotNullColumnsAreFixedAndNullableOnesAreNTypes) {
    Run("select c_int, n_int, c_money, n_money from type_samples where id = 1");
    // DBCOL2 starts like DBCOL and adds fields such as ServerType. The cast below works because
    // SizeOfStruct announces the larger form.
    DBCOL2 info;
    std::memset(&info, 0, sizeof info);
    info.SizeOfStruct = sizeof info;
    int expected[] = {0x38, 0x26, 0x3C, 0x6E};  // INT4, INTN, MONEY, MONEYN
    for (int col = 1; col <= 4; ++col) {
        ASSERT_EQ(dbtablecolinfo(db_, col, reinterpret_cast<DBCOL*>(&info)), SUCCEED);
        EXPECT_EQ(info.ServerType, expected[col - 1]) << col;
    }
    dbcancel(db_);
}

// The first row has a value in each column. The second has text, image, n_int and n_varchar
// without data and an empty c_varchar.
TEST_F(DbLibTest, GivesTheServersBytesOfEachType) {
    Run("select c_money, c_smallmoney, c_decimal, c_datetime, c_smalldt, c_text, c_image, n_int, "
        "n_varchar, c_char, c_varchar, c_binary from type_samples order by id");
    ASSERT_EQ(dbnextrow(db_), MORE_ROWS);
    // money 12345.6789: 123456789 in units of 1/10000, high 32 bits first.
    EXPECT_EQ(BytesOf(db_, 1), std::string("\x00\x00\x00\x00\x15\xCD\x5B\x07", 8));
    EXPECT_EQ(BytesOf(db_, 2), std::string("\xB8\x17\xFE\xFF", 4));  // -12.5 -> -125000
    // The value is copied into a DBDECIMAL so that its precision and scale can be read as fields,
    // without relying on the alignment of the row data.
    DBDECIMAL dec;
    std::memcpy(&dec, dbdata(db_, 3), sizeof dec);
    EXPECT_EQ(dec.precision, 10);
    EXPECT_EQ(dec.scale, 2);
    // 1999-01-31 13:45:30.500: day 36189, 14859150 ticks of 1/300 s.
    EXPECT_EQ(BytesOf(db_, 4), std::string("\x5D\x8D\x00\x00\x8E\xBB\xE2\x00", 8));
    // 2001-06-15 08:30: day 37055, minute 510.
    EXPECT_EQ(BytesOf(db_, 5), std::string("\xBF\x90\xFE\x01", 4));
    EXPECT_EQ(BytesOf(db_, 6), "Some text");
    // The length is given because the literal holds zero bytes; without it the string would end
    // after "BM".
    EXPECT_EQ(BytesOf(db_, 7), std::string("BM\x00\x00", 4));
    EXPECT_EQ(BytesOf(db_, 8), std::string("\x2A\x00\x00\x00", 4));
    EXPECT_EQ(BytesOf(db_, 9), "hello");
    // A char(6) keeps its padding to the full length.
    EXPECT_EQ(BytesOf(db_, 10), "abc   ");
    // The literal is split because a hex escape takes in all the hex digits that follow: written
    // together, \xDF and e would be read as one escape.
    EXPECT_EQ(BytesOf(db_, 11),
              "Gr\xFC\xDF"
              "e");  // CP1252
    EXPECT_EQ(BytesOf(db_, 12), "\xDE\xAD\xBE\xEF");
    ASSERT_EQ(dbnextrow(db_), MORE_ROWS);
    // A length of 0 is how DB-Library shows a NULL.
    for (int col : {6, 7, 8, 9}) EXPECT_EQ(dbdatlen(db_, col), 0) << col;
    EXPECT_EQ(BytesOf(db_, 11), "");
    EXPECT_EQ(dbnextrow(db_), NO_MORE_ROWS);
}

TEST_F(DbLibTest, ConvertsMoneyAndDecimalToFloat) {
    Run("select c_money, c_smallmoney, c_decimal, c_numeric from type_samples where id = 1");
    ASSERT_EQ(dbnextrow(db_), MORE_ROWS);
    double expected[] = {12345.6789, -12.5, 1234.56, 98765.4321};
    for (int col = 1; col <= 4; ++col) {
        DBFLT8 value = 0;
        // The target is a fixed-length type, so -1 can stand for its size. The same number as a
        // return value means that the conversion failed.
        ASSERT_NE(dbconvert(db_, dbcoltype(db_, col), dbdata(db_, col), dbdatlen(db_, col), SYBFLT8,
                            reinterpret_cast<BYTE*>(&value), -1),
                  -1);
        EXPECT_DOUBLE_EQ(value, expected[col - 1]) << col;
    }
    dbcancel(db_);
}

TEST_F(DbLibTest, HonoursTextSize) {
    Run("select description from products where product_id = 7");
    ASSERT_EQ(dbnextrow(db_), MORE_ROWS);
    // Without a SET TEXTSIZE the text arrives cut at 4096 bytes.
    EXPECT_EQ(dbdatlen(db_, 1), 4096);
    dbcancel(db_);
    Run("set textsize 100");
    // The SET gives a result without rows, which is still read to its end before the next
    // statement.
    EXPECT_EQ(dbnextrow(db_), NO_MORE_ROWS);
    Run("select description from products where product_id = 7");
    ASSERT_EQ(dbnextrow(db_), MORE_ROWS);
    EXPECT_EQ(dbdatlen(db_, 1), 100);
    dbcancel(db_);
}

// An empty result set must still be announced by dbresults, or the third set would be counted in
// its place.
TEST_F(DbLibTest, AnswersSeveralResultSetsAndEmptyOnes) {
    ASSERT_EQ(
        dbcmd(db_, "select 1 select name from suppliers where 1 = 0 select count(*) from orders"),
        SUCCEED);
    ASSERT_EQ(dbsqlexec(db_), SUCCEED);
    // Starting at -1 keeps a set that was not reached apart from one with no rows.
    int rowsPerSet[3] = {-1, -1, -1};
    for (int set = 0; set < 3; ++set) {
        ASSERT_EQ(dbresults(db_), SUCCEED) << set;
        int rows = 0;
        while (dbnextrow(db_) == MORE_ROWS) ++rows;
        rowsPerSet[set] = rows;
    }
    EXPECT_EQ(dbresults(db_), NO_MORE_RESULTS);
    EXPECT_EQ(rowsPerSet[0], 1);
    EXPECT_EQ(rowsPerSet[1], 0);
    EXPECT_EQ(rowsPerSet[2], 1);
}

TEST_F(DbLibTest, RejectedStatementFailsSqlExec) {
    TdsServerFixture::ClearMessages();
    for (const char* sql :
         {"select * from no_such_table", "select frobnicate from orders", "selec 1"}) {
        ASSERT_EQ(dbcmd(db_, sql), SUCCEED);
        EXPECT_EQ(dbsqlexec(db_), FAIL) << sql;
        // Clears what is left of the failed batch, so the next statement starts on a clean
        // connection.
        dbcancel(db_);
    }
    std::vector<std::string> messages;
    for (const auto& m : TdsServerFixture::Messages()) {
        // Entries beginning with "client" do not come from the server. Dropping them puts the
        // server's own messages at fixed positions.
        if (m.rfind("client", 0) != 0) messages.push_back(m);
    }
    // For the third statement just the failure is checked, not the text of its message.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "208: Invalid object name 'no_such_table'.");
    EXPECT_EQ(messages[1], "207: Invalid column name 'frobnicate'.");
    Run("select 1");  // the connection is still usable
    EXPECT_EQ(dbnextrow(db_), MORE_ROWS);
    dbcancel(db_);
}

// dbnextrow returns MORE_ROWS for a normal row and the number of the compute clause for a compute
// row. Clause 1 follows each customer's group and clause 2 comes once at the end, so customers 1
// and 8 give 1, 1, 2.
TEST_F(DbLibTest, ComputeByGivesComputeRows) {
    Run("select customer_id, total from orders where customer_id in (1, 8) "
        "order by customer_id compute sum(total), count(total) by customer_id compute max(total)");
    ASSERT_EQ(dbnumcompute(db_), 2);
    int regular = 0;
    std::vector<int> computeIds;
    STATUS status;
    while ((status = dbnextrow(db_)) != NO_MORE_ROWS) {
        ASSERT_NE(status, FAIL);
        if (status == MORE_ROWS)
            ++regular;
        else
            computeIds.push_back(status);
    }
    EXPECT_GT(regular, 2);
    ASSERT_EQ(computeIds.size(), 3u);
    EXPECT_EQ(computeIds[0], 1);
    EXPECT_EQ(computeIds[1], 1);
    EXPECT_EQ(computeIds[2], 2);
    // Clause 1 has two aggregates, sum and count, numbered from 1 in the order written.
    EXPECT_EQ(dbnumalts(db_, 1), 2);
    EXPECT_EQ(dbaltop(db_, 1, 1), SYBAOPSUM);
    EXPECT_EQ(dbaltop(db_, 1, 2), SYBAOPCNT);
    EXPECT_EQ(dbaltop(db_, 2, 1), SYBAOPMAX);
}

TEST_F(DbLibTest, ComputeRowsHoldTheGroupAggregates) {
    Run("select employee_id, salary from employees where employee_id <= 4 order by employee_id "
        "compute sum(salary) compute count(employee_id)");
    STATUS status;
    int rows = 0;
    while ((status = dbnextrow(db_)) == MORE_ROWS) ++rows;
    EXPECT_EQ(rows, 4);
    // The loop stops at the first status other than MORE_ROWS, here the row of compute clause 1.
    ASSERT_EQ(status, 1);
    DBFLT8 sum = 0;
    dbconvert(db_, dbalttype(db_, 1, 1), dbadata(db_, 1, 1), dbadlen(db_, 1, 1), SYBFLT8,
              reinterpret_cast<BYTE*>(&sum), -1);
    // The expected sum is 10000 + 3125 = 13125 for employees 1 to 4.
    EXPECT_DOUBLE_EQ(sum, 4 * 2500 + 312.5 * (1 + 2 + 3 + 4));
    ASSERT_EQ(dbnextrow(db_), 2);
    EXPECT_EQ(*reinterpret_cast<const DBINT*>(dbadata(db_, 2, 1)), 4);
    EXPECT_EQ(dbnextrow(db_), NO_MORE_ROWS);
}

// The join has far more rows than are read, so the cancel comes while the server still has rows to
// send.
TEST_F(DbLibTest, CancelInTheMiddleOfALargeResult) {
    Run("select a.order_id, b.line_no, b.product_id from orders a, order_lines b");
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(dbnextrow(db_), MORE_ROWS);
    EXPECT_EQ(dbcancel(db_), SUCCEED);
    Run("select count(*) from suppliers");
    ASSERT_EQ(dbnextrow(db_), MORE_ROWS);
    // Rows left over from the cancelled join would show up here in place of the count.
    EXPECT_EQ(*reinterpret_cast<const DBINT*>(dbdata(db_, 1)), 12);
    EXPECT_EQ(dbnextrow(db_), NO_MORE_ROWS);
}

TEST_F(DbLibTest, WrongPasswordIsRefused) {
    TdsServerFixture::ClearMessages();
    // A refused login gives no connection, so the reason has to be looked up in the messages.
    EXPECT_EQ(server_.Open("not-the-password"), nullptr);
    bool refused = false;
    for (const auto& m : TdsServerFixture::Messages())
        refused = refused || m.rfind("18456: ", 0) == 0;
    EXPECT_TRUE(refused);
}

// Stands outside DbLibTest because its server must be started with a script that fixes the answer
// to each statement.
TEST(DbLibScriptTest, ScriptAnswersTypedResultsErrorsAndDrops) {
    vodrix_test::TdsServerOptions options;
    options.script = VODRIX_SCRIPT_DIR "/states.script";
    TdsServerFixture server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    DBPROCESS* db = server.Open();
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(dbcmd(db, "select two sets"), SUCCEED);
    ASSERT_EQ(dbsqlexec(db), SUCCEED);
    ASSERT_EQ(dbresults(db), SUCCEED);
    EXPECT_EQ(dbcoltype(db, 2), SYBMONEY);
    int rows = 0;
    while (dbnextrow(db) == MORE_ROWS) ++rows;
    EXPECT_EQ(rows, 3);
    ASSERT_EQ(dbresults(db), SUCCEED);
    // The second set has columns but no rows, and dbresults still announces it.
    EXPECT_EQ(dbnextrow(db), NO_MORE_ROWS);
    EXPECT_EQ(dbresults(db), NO_MORE_RESULTS);

    ASSERT_EQ(dbcmd(db, "select deadlock"), SUCCEED);
    EXPECT_EQ(dbsqlexec(db), FAIL);
    // The connection outlives the deadlock error and is used again for the next statement.
    dbcancel(db);

    ASSERT_EQ(dbcmd(db, "select slowly"), SUCCEED);
    ASSERT_EQ(dbsqlexec(db), SUCCEED);
    ASSERT_EQ(dbresults(db), SUCCEED);
    EXPECT_EQ(dbnextrow(db), MORE_ROWS);
    EXPECT_EQ(dbcancel(db), SUCCEED);  // answered during the delay

    ASSERT_EQ(dbcmd(db, "select and drop"), SUCCEED);
    ASSERT_EQ(dbsqlexec(db), SUCCEED);
    ASSERT_EQ(dbresults(db), SUCCEED);
    rows = 0;
    // Declared outside the loop so that its last value can be checked: a dropped connection ends
    // the rows with FAIL, a complete result with NO_MORE_ROWS.
    STATUS status;
    while ((status = dbnextrow(db)) == MORE_ROWS) ++rows;
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(status, FAIL);
    // The connection is gone after this, so the drop has to stay the last step.
    EXPECT_TRUE(dbdead(db));
}

}  // namespace
