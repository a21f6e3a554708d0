// Result types the server gives expressions, seen through DB-Library: each
// statement's wire type, precision, scale, nullability and first value are
// held in a golden file; text comparison and ordering as a table of cases,
// also through an index on text; logins at every TDS version the server
// speaks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/common/temp_dir.h"
#include "tests/support/tds_server_fixture.h"

using vodrix_test::TdsServerFixture;

namespace {

// Runs expressions through DB-Library and compares what the client sees with stored answers. This
// list goes statement by statement through DescribeFirstColumn, and the lines are joined in array
// order into one text for the golden file, so adding, moving or rewording an entry changes that
// file too. Comparison cases go through First, which returns only the value. Both helpers cancel
// after the first row, so one connection can serve a whole list. Tests that need their own TDS
// version or database build a separate server instead of using ExpressionTest.
const char* const kStatements[] = {
    "select max(order_date) from orders",
    "select min(ship_date) from orders",
    "select sum(total) from orders",
    "select avg(total) from orders",
    "select count(*) from orders",
    "select sum(quantity) from order_lines",
    "select avg(quantity) from order_lines",
    "select sum(rating) from customers",
    "select sum(discount) from order_lines",
    "select avg(discount) from order_lines",
    "select sum(weight_kg) from products",
    "select sum(discount) from customers",
    "select sum(freight) from orders",
    "select max(name) from customers",
    "select 1",
    "select 2.50",
    "select 1e3",
    "select 'abc'",
    "select 'ab' + 'cd'",
    "select first_name + ' ' + last_name from employees where employee_id = 1",
    "select unit_price * quantity from order_lines where order_id = 1 and line_no = 1",
    "select unit_price * 1.5 from order_lines where order_id = 1 and line_no = 1",
    "select unit_price / 3 from order_lines where order_id = 1 and line_no = 1",
    "select quantity * 2 from order_lines where order_id = 1 and line_no = 1",
    "select freight + 1 from orders where order_id = 1",
    "select discount * quantity from order_lines where order_id = 2 and line_no = 3",
    "select salary * 2.5 from employees where employee_id = 2",
    "select c_float * 2 from type_samples where id = 1",
    "select c_real + 1 from type_samples where id = 1",
    "select cast(total as int) from orders where order_id = 1",
    "select convert(varchar(10), customer_id) from orders where order_id = 1",
    "select cast(1 as float)",
    "select isnull(total, 0) from orders where order_id = 1",
    "select avg(distinct unit_price) from order_lines",
    "select 0x0102",
    "select 0x102",
    "select N'abc'",
    "select cast('2001-02-03 10:11:12.123' as datetime)",
    "select cast(5000000000 as bigint)",
    "select cast('6F9619FF-8B86-D011-B42D-00C04FC964FF' as uniqueidentifier)",
    "select cast('2001-02-03' as date)",
    "select cast('10:11:12.5' as time)",
    "select cast('2001-02-03 10:11:12.1234567' as datetime2)",
    "select cast('2001-02-03 10:11:12 +02:00' as datetimeoffset)",
    "select cast('x' as varchar(max))",
};

// Binary mode keeps the bytes as they are. A file that can't be opened gives an empty text, which
// then shows as a mismatch in the comparison.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// "statement | type 0x6e precision,scale nullable | value"
std::string DescribeFirstColumn(DBPROCESS* db, const char* sql) {
    // The order is DB-Library's: store the text, send it, then step to the first result, before
    // which no column can be described. A failing statement becomes a line of its own, so the rest
    // of the list still runs and the mismatch names it.
    if (dbcmd(db, sql) == FAIL || dbsqlexec(db) == FAIL || dbresults(db) != SUCCEED)
        return std::string(sql) + " | failed\n";
    DBCOL2 info;
    std::memset(&info, 0, sizeof info);
    // The size tells dbtablecolinfo that the larger DBCOL2 stands behind the DBCOL pointer. It has
    // to be set before the call, or ServerType would not be filled.
    info.SizeOfStruct = sizeof info;
    dbtablecolinfo(db, 1, reinterpret_cast<DBCOL*>(&info));
    char type[64];
    // ServerType is the type as sent by the server, where dbcoltype gives the one the client
    // library presents. A date at TDS 7.4 reads "0x28 0,0 not null".
    std::snprintf(type, sizeof type, "0x%02x %d,%d %s", static_cast<unsigned>(info.ServerType),
                  info.Precision, info.Scale, info.Null ? "null" : "not null");
    std::string value = "no row";
    if (dbnextrow(db) == REG_ROW) {
        // The length -1 passed to dbconvert asks for a terminated string and gives it no bound, so
        // a listed value has to fit this buffer as text.
        char text[256] = {};
        // Both tests are needed: an empty text also has length 0, but its data pointer is not
        // null.
        if (dbdatlen(db, 1) == 0 && dbdata(db, 1) == nullptr)
            value = "NULL";
        else if (dbconvert(db, dbcoltype(db, 1), dbdata(db, 1), dbdatlen(db, 1), SYBCHAR,
                           reinterpret_cast<BYTE*>(text), -1) >= 0)
            value = text;
    }
    // Drops whatever is unread, so the connection is free for the next statement.
    dbcancel(db);
    return std::string(sql) + " | " + type + " | " + value + "\n";
}

// Holds one server and one connection for a test. No options are given, so the fixture's default
// database and TDS version apply.
class ExpressionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Started()) << server_.Error();
        db_ = server_.Open();
        ASSERT_NE(db_, nullptr);
    }
    // The first column of the first row as text.
    std::string First(const std::string& sql) {
        if (dbcmd(db_, sql.c_str()) == FAIL || dbsqlexec(db_) == FAIL || dbresults(db_) != SUCCEED)
            return "failed";
        // Stays empty when the query gives no row, which keeps that case apart from "failed".
        std::string out;
        if (dbnextrow(db_) == REG_ROW) {
            char text[256] = {};
            dbconvert(db_, dbcoltype(db_, 1), dbdata(db_, 1), dbdatlen(db_, 1), SYBCHAR,
                      reinterpret_cast<BYTE*>(text), -1);
            out = text;
        }
        dbcancel(db_);
        return out;
    }
    TdsServerFixture server_;
    DBPROCESS* db_ = nullptr;
};

TEST_F(ExpressionTest, TypesAndValuesFollowSqlServersRules) {
    std::string out;
    for (const char* sql : kStatements) out += DescribeFirstColumn(db_, sql);
    // The path is built by joining adjacent literals, so VODRIX_GOLDEN_DIR has to be defined as a
    // quoted string.
    EXPECT_EQ(out, ReadFile(VODRIX_GOLDEN_DIR "/expression_types.txt"));
}

// At TDS 7.4 the later types come in their own forms, not as the nvarchar
// and text that older clients get.
TEST(LaterTypes, CastsAndLiteralsKeepTheirTypesAtTds74) {
    vodrix_test::TdsServerOptions options;
    // Fixes the version for this server's connections; the default server of ExpressionTest leaves
    // it unset.
    options.tdsVersion = "7.4";
    TdsServerFixture server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    DBPROCESS* db = server.Open();
    ASSERT_NE(db, nullptr);
    // The expected text is the part after the statement. Precision and scale follow the declared
    // digits: time without a number has 7, so .5 prints as 5000000, while datetimeoffset(0) prints
    // no digits between the last colon and AM.
    const struct {
        const char* sql;
        const char* described;
    } cases[] = {
        {"select cast('2001-02-03' as date)", "0x28 0,0 not null | Feb  3 2001 12:00:00:AM"},
        {"select cast('10:11:12.5' as time)", "0x29 7,7 not null | Jan  1 1900 10:11:12:5000000AM"},
        {"select cast('2001-02-03 10:11:12.123' as datetime2(3))",
         "0x2a 3,3 not null | Feb  3 2001 10:11:12:123AM"},
        {"select cast('2001-02-03 10:11:12 +02:00' as datetimeoffset(0))",
         "0x2b 0,0 not null | Feb  3 2001 10:11:12:AM"},
        {"select cast('x' as varchar(max))", "0xa7 0,0 not null | x"},
        {"select cast(0x0102 as varbinary(max))", "0xa5 0,0 not null | 0102"},
        {"select N'abc'", "0xe7 0,0 not null | abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DescribeFirstColumn(db, c.sql), std::string(c.sql) + " | " + c.described + "\n");
}

// Equality, LIKE, DISTINCT, GROUP BY, ORDER BY, MAX and a join are all tried because they must
// agree on one comparison. For instance 'x', 'X' and 'x ' fall into a single group, so the count
// over the groups is 1.
TEST_F(ExpressionTest, TextComparesWithoutCaseAndTrailingBlanksButWithAccents) {
    // Query texts are CP1252, as the client sends them.
    struct Case {
        // \xDC and \xFC are the upper and lower case of one accented letter, so both spellings of
        // the city find the same 23 customers, while a plain u finds none. A hex escape runs on
        // through following hex digits; here the next character is never one.
        const char* sql;
        // In the ordering cases \xC4 sorts after a and before b, so it comes first only where a is
        // absent. For max, 'b' and 'B' tie as the highest, and the one listed first is expected.
        const char* expected;
    } cases[] = {
        {"select count(*) from customers where name = 'quell handel 32'", "1"},
        {"select count(*) from customers where name = 'QUELL HANDEL 32   '", "1"},
        {"select count(*) from customers where city = 'M\xDCNCHEN'", "23"},
        {"select count(*) from customers where city = 'M\xFCnchen'", "23"},
        {"select count(*) from customers where city = 'Munchen'", "0"},
        {"select count(*) from customers where name like 'quell%'", "25"},
        {"select count(*) from customers where name like 'QUELL H_NDEL 3%'", "1"},
        {"select count(distinct x) from (select '\xC4' x union all select '\xE4')", "1"},
        {"select count(*) from (select x from (select 'x' x union all select 'X' union all "
         "select 'x ') group by x)",
         "1"},
        {"select x from (select 'b' x union all select '\xC4' union all select 'c' union all "
         "select 'a') order by x",
         "a"},
        {"select x from (select 'b' x union all select '\xC4' union all select 'c') order by x",
         "\xC4"},
        {"select max(x) from (select 'b' x union all select '\xC4' union all select 'B')", "b"},
        {"select max(city) from customers", "Stuttgart"},
        {"select count(*) from (select distinct x from (select 'a' x union all select 'A'))", "1"},
        {"select count(*) from orders o, customers c where o.customer_id = c.customer_id and "
         "c.name = 'ADLER GMBH 1'",
         "7"},
    };
    for (const auto& c : cases) EXPECT_EQ(First(c.sql), c.expected) << c.sql;
}

// A text primary key, whose index SQLite keeps in byte order: a lookup of a
// text still follows the server's comparison.
TEST(TextIndexTest, LookupsThroughATextIndexIgnoreCase) {
    // Declared before the server, so it is destroyed after it and the directory outlives the
    // server's use of the file.
    test_support::TempDir dir;
    const std::string path = dir.File("keyed.sqlite");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // In byte order capitals come before small letters, so the index holds Bb, C, a, d. A search
    // for 'A' by bytes would miss 'a', which is what the lookups below would reveal.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE codes (code varchar(10) NOT NULL PRIMARY KEY, n int);"
                           "INSERT INTO codes VALUES ('Bb', 1), ('a', 2), ('C', 3), ('d', 4)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the server is given the same file.
    sqlite3_close(db);
    vodrix_test::TdsServerOptions options;
    options.database = path;
    TdsServerFixture server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    DBPROCESS* connection = server.Open();
    ASSERT_NE(connection, nullptr);
    // Each code differs from its stored key in case, and the last also has a trailing blank.
    for (const char* code : {"bB", "A", "c", "D "}) {
        const std::string sql = std::string("select n from codes where code = '") + code + "'";
        ASSERT_EQ(dbcmd(connection, sql.c_str()), SUCCEED);
        ASSERT_EQ(dbsqlexec(connection), SUCCEED);
        ASSERT_EQ(dbresults(connection), SUCCEED);
        EXPECT_EQ(dbnextrow(connection), REG_ROW) << code;
        dbcancel(connection);
    }
}

// Each version's login, then a result with a text column, a message and a
// row count: the parts whose wire form changes from 7.2 on.
TEST(TdsVersionTest, EveryVersionLogsInAndAnswers) {
    struct Case {
        const char* setting;
        int version;
    } cases[] = {{"7.1", DBTDS_7_1},
                 {"7.2", DBTDS_7_2},
                 {"7.3", DBTDS_7_3},
                 {"7.4", DBTDS_7_4},
                 {"auto", DBTDS_7_4}};
    // One server takes all the logins in turn, so it has to settle the version per connection
    // rather than at its start.
    TdsServerFixture server;
    ASSERT_TRUE(server.Started()) << server.Error();
    for (const auto& c : cases) {
        // FreeTDS reads TDSVER while logging in. It is set around Open alone and removed before
        // the first assertion, so a failed login can't leave it behind for later tests.
        setenv("TDSVER", c.setting, 1);
        DBPROCESS* db = server.Open();
        unsetenv("TDSVER");
        ASSERT_NE(db, nullptr) << c.setting;
        // dbtds reports the version agreed at login, which shows that "auto" settles on 7.4.
        EXPECT_EQ(dbtds(db), c.version) << c.setting;
        ASSERT_EQ(dbcmd(db,
                        "select description, sum(in_stock) from products where product_id < 3 "
                        "group by description order by description"),
                  SUCCEED);
        ASSERT_EQ(dbsqlexec(db), SUCCEED) << c.setting;
        ASSERT_EQ(dbresults(db), SUCCEED);
        int rows = 0;
        while (dbnextrow(db) == REG_ROW) ++rows;
        // The rows are read to the end first, because DBCOUNT is final only then. The count sent
        // by the server must equal the rows counted here.
        EXPECT_EQ(rows, 2) << c.setting;
        EXPECT_EQ(DBCOUNT(db), 2) << c.setting;
        // Clears what the login and the first query left, so the text searched below comes from
        // the failing statement alone.
        TdsServerFixture::ClearMessages();
        ASSERT_EQ(dbcmd(db, "select anything from nowhere"), SUCCEED);
        EXPECT_EQ(dbsqlexec(db), FAIL) << c.setting;
        std::string messages;
        for (const auto& m : TdsServerFixture::Messages()) messages += m + "\n";
        EXPECT_NE(messages.find("208: Invalid object name 'nowhere'."), std::string::npos)
            << c.setting << "\n"
            << messages;
    }
}

}  // namespace
