// BuildAndExecuteSQLQuery: the built statement runs on the host's connection
// and leaves the column-name list behind, which names the saved-data fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/process_state.h"
#include "execution_fixture.h"
#include "fixture_allocation.h"
#include "saveddata/handle.h"

namespace execution_test {

namespace {

// Describes a query over one table with three columns, as a host would, in buffers that the
// fixture itself owns. The tests run it through BuildAndExecuteSQLQuery and follow the column
// names from there: into the process-wide ColumnNameList, then through CreateSavedData into the
// field descriptions, until CloseSQLQuery drops the list.
class BuildExecuteTest : public ExecutionTest {
  protected:
    void SetUp() override {
        ExecutionTest::SetUp();
        table = {name, alias, {}, 0};
        tables[0] = &table;
        // Each column gets its name from a different source. The first has a heading, "Customer
        // number"; the second has an empty heading, so its column name "name" is used; the third
        // is an expression without a heading and is named by its own text.
        columns[0] = {0, 0, 0, idName, alias, idHeading};
        columns[1] = {0, 0, 0, nameName, alias, emptyHeading};
        columns[2] = {0, 0, kKindExpression, expression, nullptr, nullptr};
        for (int c = 0; c < 3; ++c) columnPointers[c] = &columns[c];
        query.TableCount = 1;
        query.Tables = tables;
        query.ColumnCount = 3;
        query.Columns = columnPointers;
    }

    // Writable arrays rather than literals, because a test overwrites the table name in place; a
    // replacement must fit in 16 bytes with its terminating zero.
    char name[16] = "customers", alias[4] = "c";
    char idName[16] = "customer_id", idHeading[16] = "Customer number";
    char nameName[8] = "name", emptyHeading[1] = "";
    char expression[32] = "c.customer_id * 10";
    TableRef table{};
    TableRef* tables[1] = {};
    ResultColumn columns[3] = {};
    ResultColumn* columnPointers[3] = {};
    QueryDescription query{};
};

TEST_F(BuildExecuteTest, RunsTheBuiltStatementAndKeepsTheColumnNames) {
    QueryHandle* handle = nullptr;
    ASSERT_EQ(BuildAndExecuteSQLQuery(&session, &query, &handle, errorText), 0) << errorText;
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(vodrix::Process.ColumnNameList, nullptr);
    EXPECT_STREQ(vodrix::Process.ColumnNameList.get(), "Customer number\nname\nc.customer_id * 10");

    std::string path = TablePath("built");
    SavedDataHandle* saved = nullptr;
    ASSERT_EQ(CreateSavedData(handle, Location(path), &saved, errorText), 0) << errorText;
    const TableDescription& description = *saved->Description;
    // Three columns give four fields: field 0 is the record number, so the query's columns start
    // at index 1.
    ASSERT_EQ(description.Count, 4);
    EXPECT_STREQ(description.Fields[1]->Name, "Customer number");
    EXPECT_STREQ(description.Fields[2]->Name, "name");
    EXPECT_STREQ(description.Fields[3]->Name, "c.customer_id * 10");
    // The file carries shorter names than the description: "Customer number" is CUSTOMER and the
    // expression is EXPR_1, while the full names stay in the handle.
    EXPECT_EQ(XBaseFields(path), (std::vector<std::string>{"RECORDNUM N 8 0", "CUSTOMER N 20 5",
                                                           "NAME C 40 0", "EXPR_1 N 20 5"}));
    ASSERT_EQ(CloseSavedData(Location(path), &saved, errorText), 0);

    std::uint16_t flag = 0;
    // Creating and closing the table has not used up the query: its handle still delivers a row.
    EXPECT_TRUE(handle->Statement.FetchRow(&flag));
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(CloseSQLQuery(&handle, nullptr), 0);
    EXPECT_EQ(vodrix::Process.ColumnNameList, nullptr);
}

// Every allocation of BuildAndExecuteSQLQuery fails in turn: each answers
// 2, or 1 with the statement's message where its copy of the text failed,
// or 0 with the query running; a query is handed out exactly when the call
// answers 0, also when there was no memory left for the column-name list.
TEST_F(BuildExecuteTest, EveryAllocationMayFail) {
    bool ranWithoutList = false;
    // n is the allocation that fails. Were there five, rounds 1 to 5 would each lose one, and
    // round 6 would run without a shortage and end the loop.
    for (int n = 1;; ++n) {
        QueryHandle* handle = nullptr;
        errorText[0] = '\0';
        fixture_allocation::FailNth(n);
        ReturnCode code = BuildAndExecuteSQLQuery(&session, &query, &handle, errorText);
        bool failed = fixture_allocation::Failed();
        // Disarmed before the checks, so that their own allocations and CloseSQLQuery do not meet
        // the planned failure.
        fixture_allocation::FailNth(0);
        EXPECT_TRUE(code == 0 || code == 2 || (code == 1 && errorText[0] != '\0'))
            << "allocation " << n << ": " << code << " " << errorText;
        EXPECT_EQ(handle != nullptr, code == 0) << "allocation " << n;
        if (code == 0 && !vodrix::Process.ColumnNameList) ranWithoutList = true;
        // Also runs when no query was handed out. Closing drops the name list, so the next round
        // cannot mistake an old list for its own.
        CloseSQLQuery(&handle, nullptr);
        if (!failed) {
            EXPECT_EQ(code, 0) << "without a shortage";
            break;
        }
    }
    // Proves that some round really hit the list's allocation and the query ran all the same.
    EXPECT_TRUE(ranWithoutList);
}

TEST_F(BuildExecuteTest, AFailureLeavesTheEarlierListInPlace) {
    QueryHandle* handle = nullptr;
    ASSERT_EQ(BuildAndExecuteSQLQuery(&session, &query, &handle, errorText), 0) << errorText;
    const char* before = vodrix::Process.ColumnNameList.get();

    std::strcpy(name, "nowhere");
    // Starts as a copy of the running handle, so the null expected below can only come from the
    // failing call. `handle` keeps the query for the final close.
    QueryHandle* failed = handle;
    EXPECT_EQ(BuildAndExecuteSQLQuery(&session, &query, &failed, errorText), 1);
    EXPECT_STREQ(errorText, "Execute SQL statement error.");
    EXPECT_EQ(failed, nullptr);
    // Compares addresses, not text: the earlier list must be the same buffer, not an equal one
    // built again.
    EXPECT_EQ(vodrix::Process.ColumnNameList.get(), before);

    session.Options = nullptr;
    std::strcpy(errorText, "untouched");
    EXPECT_EQ(BuildAndExecuteSQLQuery(&session, &query, &failed, errorText), 12);
    EXPECT_STREQ(errorText, "untouched");
    EXPECT_EQ(vodrix::Process.ColumnNameList.get(), before);
    EXPECT_EQ(CloseSQLQuery(&handle, nullptr), 0);
}

TEST_F(BuildExecuteTest, ATableNameStaysOneNameOnTheServer) {
    // Sent as plain text, this name would end the SELECT early, start a second statement and turn
    // the rest into a comment. It must reach the server as one unknown name, so the call fails,
    // and the query on orders afterwards shows that the table still exists.
    char hostile[] = "customers c DROP TABLE orders --.x";
    table.Name = hostile;
    QueryHandle* handle = nullptr;
    EXPECT_EQ(BuildAndExecuteSQLQuery(&session, &query, &handle, errorText), 1);
    EXPECT_EQ(handle, nullptr);
    QueryHandle* orders = Execute("SELECT order_id FROM orders");
    EXPECT_EQ(CloseSQLQuery(&orders, nullptr), 0);
}

}  // namespace

}  // namespace execution_test
