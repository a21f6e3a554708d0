// Running statements on the host's connection: rows, result sets, rejected
// statements, compute rows, a full row buffer, the session copies and the
// memory-shortage answers of QueryExecuteSQL.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "common/dblib.h"
#include "execution_fixture.h"
#include "fixture_allocation.h"
#include "query/query_handle.h"

namespace execution_test {

namespace {

using vodrix::SqlStatement;

// Copies the four bytes with memcpy, since the column's data need not be aligned for an int32. The
// length is not asked for, so the column must be a four-byte int. Where Data gives a null pointer
// the answer is 0, the same as for a stored zero.
std::int32_t IntColumn(const SqlStatement& statement, int column) {
    std::int32_t value = 0;
    const std::uint8_t* data = vodrix::dblib::Data(statement.Connection(), column);
    if (data) std::memcpy(&value, data, sizeof value);
    return value;
}

// Fetches to the end; answers the first column of every row.
std::vector<std::int32_t> FetchAll(SqlStatement& statement) {
    std::vector<std::int32_t> rows;
    // The bound ends the loop should FetchRow never give the flag 0; a missing end of rows then
    // shows as a wrong count instead of a hang.
    for (int guard = 0; guard < 100000; ++guard) {
        // 7 is neither of the flags the tests expect, 0 for the end and 1 for a row, so a call
        // that leaves the flag alone is not taken for the end.
        std::uint16_t flag = 7;
        EXPECT_TRUE(statement.FetchRow(&flag));
        if (flag == 0) break;
        rows.push_back(IntColumn(statement, 1));
    }
    return rows;
}

class QueryTest : public ExecutionTest {};

TEST_F(QueryTest, RunsAStatementOnCopiesOfTheSessionAndFetchesEveryRow) {
    QueryHandle* query = Execute("SELECT COUNT(*) FROM customers");
    ASSERT_NE(query, nullptr);
    std::vector<std::int32_t> count = FetchAll(query->Statement);
    ASSERT_EQ(count.size(), 1u);
    ASSERT_EQ(CloseSQLQuery(&query, nullptr), 0);
    EXPECT_EQ(query, nullptr);

    // Set between the two statements: the first query is closed by now, so the quote found below
    // must come from a copy made by this Execute.
    options.QuoteChar = '"';
    query = Execute("SELECT customer_id, name FROM customers ORDER BY customer_id");
    ASSERT_NE(query, nullptr);
    ASSERT_NE(query->Session, nullptr);
    // The session and its options are copies at other addresses, while the connection block, the
    // connection and the sink are the host's own.
    EXPECT_NE(query->Session.get(), &session);
    EXPECT_EQ(query->Session->Connection, &block);
    ASSERT_NE(query->Session->Options, nullptr);
    EXPECT_NE(query->Session->Options, &options);
    EXPECT_EQ(query->Session->Options->QuoteChar, '"');
    EXPECT_EQ(query->Statement.Connection(), connection);
    EXPECT_EQ(query->Statement.Sink(), &sink);
    const char* hostText = block.Statement.Text;  // a packed member, read by value
    EXPECT_EQ(hostText, nullptr);

    std::vector<std::int32_t> ids = FetchAll(query->Statement);
    EXPECT_EQ(static_cast<std::int32_t>(ids.size()), count[0]);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // A fetch past the end is no error: it answers true with the flag 0 and puts nothing in the
    // sink.
    std::uint16_t flag = 7;
    EXPECT_TRUE(query->Statement.FetchRow(&flag));
    EXPECT_EQ(flag, 0);
    EXPECT_STREQ(sink.Text, "");
    EXPECT_EQ(CloseSQLQuery(&query, nullptr), 0);
}

TEST_F(QueryTest, MovesThroughEmptyResultSetsToTheNextRow) {
    struct Case {
        const char* text;
        std::vector<std::int32_t> rows;
    } cases[] = {
        {"SELECT customer_id FROM customers WHERE 1 = 0", {}},
        {"SELECT customer_id FROM customers WHERE 1 = 0\r\n"
         "SELECT customer_id FROM customers WHERE customer_id = 3",
         {3}},
        {"SELECT customer_id FROM customers WHERE 1 = 0\r\n"
         "SELECT customer_id FROM customers WHERE 1 = 0\r\n"
         "SELECT customer_id FROM customers WHERE customer_id IN (2, 5) ORDER BY customer_id",
         {2, 5}},
    };
    // An empty result set is not the end of the rows while another follows: in the third case the
    // first FetchRow passes two empty sets and gives customer 2.
    for (const Case& c : cases) {
        QueryHandle* query = Execute(c.text);
        ASSERT_NE(query, nullptr);
        EXPECT_EQ(FetchAll(query->Statement), c.rows) << c.text;
        CloseSQLQuery(&query, nullptr);
    }
}

TEST_F(QueryTest, ARejectedStatementAnswersOneAndNoHandle) {
    // Starts as a non-null pointer, so the null found after the call proves that QueryExecuteSQL
    // cleared it.
    QueryHandle* query = reinterpret_cast<QueryHandle*>(&block);
    EXPECT_EQ(QueryExecuteSQL(&session, &query, "SELECT nothing FROM nowhere", errorText), 1);
    EXPECT_STREQ(errorText, "Execute SQL statement error.");
    EXPECT_EQ(query, nullptr);
    // The connection stays usable.
    query = Execute("SELECT customer_id FROM customers WHERE customer_id = 1");
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(FetchAll(query->Statement), std::vector<std::int32_t>{1});
    CloseSQLQuery(&query, nullptr);
}

TEST_F(QueryTest, AStatementOfMoreThan65535CharactersRunsWhole) {
    std::string text = "SELECT customer_id FROM customers WHERE customer_id IN (4";
    while (text.size() < 70000) text += ", 4";
    // The first part has 57 characters and the loop adds 3 at a time up to 70002; with this tail
    // the text has 70027. A length kept in 16 bits would be 4491. Customer 6 stands only in the
    // tail, so a cut text could not give both rows.
    text += ", 6) ORDER BY customer_id";
    QueryHandle* query = Execute(text);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(std::strlen(query->Statement.Text()), text.size());
    EXPECT_EQ(FetchAll(query->Statement), (std::vector<std::int32_t>{4, 6}));
    CloseSQLQuery(&query, nullptr);
}

TEST_F(QueryTest, SessionWithoutOptionsAndMemoryShortage) {
    struct Case {
        bool withOptions;
        int failingAllocation;  // 0: none
        ReturnCode expected;
    } cases[] = {
        {false, 0, 12}, {false, 1, 2},  // the handle
        {false, 2, 2},                  // the session copy, allocated before Options is tested
        {true, 1, 2},   {true, 2, 2},  {true, 3, 2},  // the options copy
    };
    for (const Case& c : cases) {
        session.Options = c.withOptions ? &options : nullptr;
        QueryHandle* query = reinterpret_cast<QueryHandle*>(&block);
        std::strcpy(errorText, "untouched");
        // Armed just before the call and disarmed right after it, so the allocations of the test
        // and of gtest's messages do not fail in its place.
        fixture_allocation::FailNth(c.failingAllocation);
        ReturnCode code = QueryExecuteSQL(&session, &query, "SELECT 1", errorText);
        fixture_allocation::FailNth(0);
        EXPECT_EQ(code, c.expected) << c.withOptions << " " << c.failingAllocation;
        EXPECT_EQ(query, nullptr);
        EXPECT_STREQ(errorText, "untouched");
    }
    EXPECT_EQ(options.QuoteChar, 0);
}

TEST_F(QueryTest, NoCopyOfTheTextAnswersOneWithTheShortageInTheSink) {
    QueryHandle* query = nullptr;
    fixture_allocation::FailNth(4);  // handle, session, options, then the text
    ReturnCode code = QueryExecuteSQL(&session, &query, "SELECT 1", errorText);
    fixture_allocation::FailNth(0);
    // A shortage here answers 1 and not 2: the handle and both copies exist already, so it counts
    // as a failed statement, with the general message in errorText and the cause in the sink.
    EXPECT_EQ(code, 1);
    EXPECT_STREQ(errorText, "Execute SQL statement error.");
    EXPECT_STREQ(sink.Text, "Not enough memory.");
    EXPECT_EQ(query, nullptr);
}

TEST_F(QueryTest, ComputeRowsAreReportedAsNotSupported) {
    // COMPUTE with BY sends a sum row after the rows of each country, so at least one regular row
    // comes before the first compute row.
    QueryHandle* query = Execute(
        "SELECT country, credit_limit FROM customers WHERE country IS NOT NULL "
        "ORDER BY country COMPUTE SUM(credit_limit) BY country");
    ASSERT_NE(query, nullptr);
    int regular = 0;
    bool computeSeen = false;
    for (int guard = 0; guard < 10000 && !computeSeen; ++guard) {
        std::uint16_t flag = 7;
        bool answer = query->Statement.FetchRow(&flag);
        if (std::strcmp(sink.Text, "Compute fields not supported.") == 0) {
            computeSeen = true;
            // The fetch that reports the compute row may go either way, but its answer and its
            // flag must agree: true with a row, false with the flag 0.
            EXPECT_EQ(answer, flag != 0);
        } else {
            ASSERT_TRUE(answer);
            if (flag == 0) break;
            ++regular;
        }
    }
    EXPECT_TRUE(computeSeen);
    EXPECT_GT(regular, 0);
    CloseSQLQuery(&query, nullptr);
}

TEST_F(QueryTest, AFullRowBufferIsReportedAndDrained) {
    DBPROCESS* buffered = server->Open();
    ASSERT_NE(buffered, nullptr);
    // The row buffer holds two rows and the test frees none, so the third fetch finds no room.
    ASSERT_EQ(dbsetopt(buffered, DBBUFFER, "2", 0), SUCCEED);
    UseConnection(buffered);
    QueryHandle* query = Execute("SELECT customer_id FROM customers ORDER BY customer_id");
    ASSERT_NE(query, nullptr);
    std::uint16_t flag = 7;
    ASSERT_TRUE(query->Statement.FetchRow(&flag));
    ASSERT_EQ(flag, 1);
    ASSERT_TRUE(query->Statement.FetchRow(&flag));
    EXPECT_FALSE(query->Statement.FetchRow(&flag));
    EXPECT_EQ(flag, 0);
    EXPECT_STREQ(sink.Text, "SQL buffer full, unable to fetch next record.");
    CloseSQLQuery(&query, nullptr);

    // Nothing is left pending: the next statement runs.
    query = Execute("SELECT customer_id FROM customers WHERE customer_id = 2");
    ASSERT_NE(query, nullptr);
    EXPECT_TRUE(query->Statement.FetchRow(&flag));
    EXPECT_EQ(flag, 1);
    CloseSQLQuery(&query, nullptr);
}

TEST_F(QueryTest, TheDrainAfterAFullBufferEndsOnABrokenConnection) {
    std::string script = (dir / "dropped.script").string();
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the server is started with it.
    std::ofstream(script) << "query select\n"
                             "result id int not null\n"
                             "row 1\n"
                             "repeat 20\n"
                             "drop\n";
    vodrix_test::TdsServerOptions scripted;
    scripted.script = script;
    server.reset();
    server = std::make_unique<vodrix_test::TdsServerFixture>(scripted);
    ASSERT_TRUE(server->Started()) << server->Error();
    DBPROCESS* dropped = server->Open();
    ASSERT_NE(dropped, nullptr);
    ASSERT_EQ(dbsetopt(dropped, DBBUFFER, "2", 0), SUCCEED);
    UseConnection(dropped);
    QueryHandle* query = Execute("SELECT id FROM anything");
    ASSERT_NE(query, nullptr);
    std::uint16_t flag = 7;
    EXPECT_TRUE(query->Statement.FetchRow(&flag));
    EXPECT_TRUE(query->Statement.FetchRow(&flag));
    // The buffer is full at the third fetch, and the drain then runs into the dropped connection.
    // The call has to come back all the same, with the buffer message still the one in the sink.
    EXPECT_FALSE(query->Statement.FetchRow(&flag));
    EXPECT_STREQ(sink.Text, "SQL buffer full, unable to fetch next record.");
    CloseSQLQuery(&query, nullptr);
}

TEST_F(QueryTest, CloseWithoutAHandleAnswersZero) {
    QueryHandle* query = nullptr;
    EXPECT_EQ(CloseSQLQuery(&query, nullptr), 0);
    EXPECT_EQ(CloseSQLQuery(nullptr, nullptr), 0);
}

}  // namespace

}  // namespace execution_test
