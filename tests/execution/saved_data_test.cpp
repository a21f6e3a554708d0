// The saved-data table of a query: its field definitions as an independent
// dBASE reader sees them, its description, the files after each export of
// its life cycle, and HasSavedData both ways.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/dblib.h"
#include "common/process_state.h"
#include "execution_fixture.h"
#include "fixture_allocation.h"
#include "saveddata/files.h"
#include "saveddata/handle.h"

namespace execution_test {

namespace {

namespace fs = std::filesystem;

// Offset and column number are not part of it, because ExpectFields works them out from the order
// and the widths.
struct FieldExpectation {
    const char* name;
    std::uint16_t kind, width;
};

// A failed ASSERT here leaves this function and not the calling test, so the caller goes on after
// a mismatch. The count is checked before any field is touched.
void ExpectFields(const TableDescription* description,
                  const std::vector<FieldExpectation>& expected) {
    ASSERT_NE(description, nullptr);
    ASSERT_EQ(description->Count, expected.size());
    // The fields lie one after another with no padding. For the sample table the widths 4, 4, 4, 2
    // and 1 put the first five at 0, 4, 8, 12 and 14 and the sixth at 15; the sum of all widths is
    // the record length.
    std::uint32_t offset = 0;
    for (std::size_t f = 0; f < expected.size(); ++f) {
        const FieldDescription& field = *description->Fields[f];
        SCOPED_TRACE(expected[f].name);
        EXPECT_STREQ(field.Name, expected[f].name);
        EXPECT_EQ(field.Kind, expected[f].kind);
        EXPECT_EQ(field.Width, expected[f].width);
        EXPECT_EQ(field.Column, f);
        EXPECT_EQ(field.Offset, offset);
        offset += field.Width;
    }
    EXPECT_EQ(description->RecordLength, offset);
}

class SavedDataTest : public ExecutionTest {
  protected:
    bool Exists(const std::string& path) const { return fs::exists(path); }
    // Which of the table's three files exist: "dbf dbt mdx" with '-' for a missing one.
    std::string Files(const std::string& table) const {
        // Cuts the last three characters and keeps the dot, so "life.dbf" gives "life."; the path
        // must end in a three-letter extension.
        std::string stem = table.substr(0, table.size() - 3);
        return std::string(Exists(stem + "dbf") ? "dbf" : "-") + " " +
               (Exists(stem + "dbt") ? "dbt" : "-") + " " + (Exists(stem + "mdx") ? "mdx" : "-");
    }
    // The caller has to release the handle, by delete or through CloseSavedData or
    // InvalidSavedData. A failure is noted but does not stop the test, so callers check the
    // pointer.
    SavedDataHandle* Create(QueryHandle* query, const std::string& path) {
        SavedDataHandle* handle = nullptr;
        EXPECT_EQ(CreateSavedData(query, Location(path), &handle, errorText), 0) << errorText;
        return handle;
    }
};

TEST_F(SavedDataTest, FieldDefinitionsForEveryColumnTypeOfTheSampleDatabase) {
    QueryHandle* query = Execute("SELECT * FROM type_samples");
    ASSERT_NE(query, nullptr);
    std::string path = TablePath("types");
    SavedDataHandle* handle = Create(query, path);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Files(path), "dbf dbt mdx");
    // Column names appear in the file in capitals and cut to eight characters, so c_smallint
    // becomes C_SMALLI and c_smallmoney C_SMALLM, while RECORDNUM keeps its nine. The integer
    // columns are N 20 5 whatever their size, so the size cannot be read back from the file later.
    EXPECT_EQ(XBaseFields(path),
              (std::vector<std::string>{
                  "RECORDNUM N 8 0",  "ID N 20 5",       "C_INT N 20 5",    "C_SMALLI N 20 5",
                  "C_TINYIN N 20 5",  "C_BIT L 1 0",     "C_REAL F 20 5",   "C_FLOAT F 20 5",
                  "C_MONEY F 20 5",   "C_SMALLM F 20 5", "C_DECIMA F 20 5", "C_NUMERI F 20 5",
                  "C_DATETI C 22 0",  "C_SMALLD C 23 0", "C_CHAR C 6 0",    "C_VARCHA C 20 0",
                  "C_NVARCH C 253 0", "C_BINARY C 8 0",  "C_VARBIN M 10 0", "N_INT N 20 5",
                  "N_MONEY F 20 5",   "N_DECIMA F 20 5", "N_DATETI C 22 0", "N_VARCHA C 20 0",
                  "C_TEXT M 10 0",    "C_IMAGE B 10 0"}));

    TableDescription* description = nullptr;
    ASSERT_EQ(FetchSavedDataInfo(nullptr, handle, &description, errorText), 0);
    // The description is handed out by pointer and stays owned by the handle, so the caller must
    // not delete it.
    EXPECT_EQ(description, handle->Description.get());
    // These widths are those of the record in memory. For c_char, c_varchar and c_binary they are
    // one more than in the file: 7 against 6, 21 against 20 and 9 against 8.
    ExpectFields(description, {{"RecordNum", kFieldLong, 4},    {"id", kFieldLong, 4},
                               {"c_int", kFieldLong, 4},        {"c_smallint", kFieldShort, 2},
                               {"c_tinyint", kFieldByte, 1},    {"c_bit", kFieldBit, 1},
                               {"c_real", kFieldDouble, 8},     {"c_float", kFieldDouble, 8},
                               {"c_money", kFieldDouble, 8},    {"c_smallmoney", kFieldDouble, 8},
                               {"c_decimal", kFieldDouble, 8},  {"c_numeric", kFieldDouble, 8},
                               {"c_datetime", kFieldText, 23},  {"c_smalldt", kFieldText, 23},
                               {"c_char", kFieldText, 7},       {"c_varchar", kFieldText, 21},
                               {"c_nvarchar", kFieldText, 255}, {"c_binary", kFieldText, 9},
                               {"c_varbinary", kFieldMemo, 8},  {"n_int", kFieldLong, 4},
                               {"n_money", kFieldDouble, 8},    {"n_decimal", kFieldDouble, 8},
                               {"n_datetime", kFieldText, 23},  {"n_varchar", kFieldText, 21},
                               {"c_text", kFieldMemo, 8},       {"c_image", kFieldPicture, 10}});
    EXPECT_EQ(description->Fields[1]->TypeCode, vodrix::dblib::type::kInt4);

    // Opened from the files, the description comes from the store's field list.
    ASSERT_EQ(DisconnectDataSource(handle, errorText), 0) << errorText;
    SavedDataHandle* opened = nullptr;
    ASSERT_EQ(OpenSavedData(Location(path), &opened, errorText), 0) << errorText;
    EXPECT_EQ(opened->Query, nullptr);
    description = nullptr;
    ASSERT_EQ(FetchSavedDataInfo(nullptr, opened, &description, errorText), 0);
    ASSERT_NE(description, nullptr);
    ASSERT_EQ(description->Count, 26);
    EXPECT_STREQ(description->Fields[0]->Name, "RecordNum");
    EXPECT_EQ(description->Fields[0]->Width, 8);
    // What the file does not tell is lost: c_smallint was a short of width 2 and comes back as a
    // long of width 20, from N 20 5, and c_bit was a bit of width 1 and comes back as a byte of
    // width 2. The names come back cut to eight characters.
    struct {
        int field;
        const char* name;
        std::uint16_t kind, width;
        std::int16_t typeCode;
    } fromStore[] = {{1, "id", kFieldLong, 20, 4},         {3, "c_smalli", kFieldLong, 20, 4},
                     {5, "c_bit", kFieldByte, 2, -6},      {6, "c_real", kFieldDouble, 20, 8},
                     {12, "c_dateti", kFieldText, 23, 1},  {17, "c_binary", kFieldText, 9, 1},
                     {18, "c_varbin", kFieldMemo, 10, -1}, {25, "c_image", kFieldPicture, 10, -1}};
    for (const auto& f : fromStore) {
        const FieldDescription& field = *description->Fields[f.field];
        EXPECT_STRCASEEQ(field.Name, f.name);
        EXPECT_EQ(field.Kind, f.kind) << f.name;
        EXPECT_EQ(field.Width, f.width) << f.name;
        EXPECT_EQ(field.TypeCode, f.typeCode) << f.name;
    }
    // Freeing clears both the caller's pointer and the handle's own description, so neither is
    // left pointing at released memory. The second call finds nothing to free and still answers 0.
    EXPECT_EQ(FreeSavedDataInfo(opened, &description, nullptr), 0);
    EXPECT_EQ(description, nullptr);
    EXPECT_EQ(opened->Description, nullptr);
    EXPECT_EQ(FreeSavedDataInfo(opened, &description, nullptr), 0);

    ASSERT_EQ(CloseSavedData(Location(path), &opened, errorText), 0) << errorText;
    // DisconnectDataSource closed the table but left the handle itself with the test.
    delete handle;
    CloseSQLQuery(&query, nullptr);
}

TEST_F(SavedDataTest, TheLifeCycleOfATableThroughAllEightExports) {
    QueryHandle* query = Execute("SELECT customer_id, name, notes FROM customers");
    ASSERT_NE(query, nullptr);
    std::string path = TablePath("life");
    SavedDataLocation* location = Location(path);

    SavedDataHandle* handle = Create(query, path);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Files(path), "dbf dbt mdx");
    EXPECT_EQ(handle->TablePath, path);
    EXPECT_EQ(handle->AppendCounter, 1);
    ASSERT_NE(handle->Query, nullptr);
    // The handle keeps a query of its own with its own session copy, but both queries work on the
    // one connection.
    EXPECT_NE(handle->Query.get(), query);
    EXPECT_EQ(handle->Query->Statement.Connection(), connection);
    EXPECT_NE(handle->Query->Session, query->Session);
    EXPECT_NE(handle->TableState->Data, -1);
    // Kept as a plain pointer to show that a reconnect goes on with the same description and makes
    // no new one. A refresh may replace it, so it is not used after that.
    const TableDescription* description = handle->Description.get();

    ASSERT_EQ(DisconnectDataSource(handle, errorText), 0) << errorText;
    // -1 marks a store handle that is closed. The files stay, which is what lets
    // ReconnectDataSource open them again.
    EXPECT_EQ(handle->TableState->Data, -1);
    EXPECT_EQ(handle->TableState->Tag, -1);
    EXPECT_EQ(Files(path), "dbf dbt mdx");
    ASSERT_EQ(ReconnectDataSource(handle, errorText), 0) << errorText;
    EXPECT_NE(handle->TableState->Data, -1);
    EXPECT_EQ(handle->Description.get(), description);
    EXPECT_EQ(handle->AppendCounter, 1);

    // A refresh for a query without memo columns makes the files anew.
    handle->AppendCounter = 5;
    QueryHandle* second = Execute("SELECT customer_id, name FROM customers");
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(RefreshSavedData(second, location, handle, errorText), 0) << errorText;
    // Without notes there is no memo column, so the dbt of the first table must be gone. The
    // counter set to 5 goes back to 1, and the count of 3 is RecordNum with two columns.
    EXPECT_EQ(Files(path), "dbf - mdx");
    EXPECT_EQ(handle->AppendCounter, 1);
    EXPECT_EQ(handle->Description->Count, 3);
    EXPECT_EQ(XBaseFields(path),
              (std::vector<std::string>{"RECORDNUM N 8 0", "CUSTOMER N 20 5", "NAME C 40 0"}));

    ASSERT_EQ(CloseSavedData(location, &handle, errorText), 0) << errorText;
    EXPECT_EQ(handle, nullptr);
    // Closing removes the dbf and leaves the index, so the OpenSavedData below finds no table.
    EXPECT_EQ(Files(path), "- - mdx");

    // Opening a missing table reports the store's failure and leaves a handle.
    SavedDataHandle* missing = nullptr;
    errorText[0] = '\0';
    EXPECT_EQ(OpenSavedData(location, &missing, errorText), 1);
    EXPECT_STRNE(errorText, "");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->TablePath, "");
    // Data is 0 here and not -1, so a check against -1 alone would take this handle for an open
    // table.
    EXPECT_EQ(missing->TableState->Data, 0);
    // Closing it asks the store for nothing, so no other table's handle 0 is
    // closed, and the handle is released.
    EXPECT_EQ(CloseSavedData(location, &missing, errorText), 0) << errorText;
    EXPECT_EQ(missing, nullptr);
    // InvalidSavedData releases such a handle too.
    EXPECT_EQ(OpenSavedData(location, &missing, errorText), 1);
    // Takes the handle by value and releases it, so the variable keeps its old address after this
    // call and must not be used again.
    EXPECT_EQ(InvalidSavedData(location, missing, errorText), 0) << errorText;

    // The refresh's statement replaced the first one's results on the connection.
    QueryHandle* third = Execute("SELECT customer_id, name, notes FROM customers");
    ASSERT_NE(third, nullptr);
    handle = Create(third, path);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Files(path), "dbf dbt mdx");
    // Closes the table in the first handle, so that the second one opens files no longer in use.
    ASSERT_EQ(DisconnectDataSource(handle, errorText), 0);
    SavedDataHandle* opened = nullptr;
    ASSERT_EQ(OpenSavedData(location, &opened, errorText), 0) << errorText;
    EXPECT_EQ(opened->TablePath, path);
    EXPECT_EQ(opened->Description->Count, 4);
    delete handle;
    ASSERT_EQ(InvalidSavedData(location, opened, errorText), 0) << errorText;
    // Unlike CloseSavedData, InvalidSavedData removes the index as well.
    EXPECT_EQ(Files(path), "- - -");

    CloseSQLQuery(&third, nullptr);
    CloseSQLQuery(&second, nullptr);
    CloseSQLQuery(&query, nullptr);
}

TEST_F(SavedDataTest, HasSavedDataAsksTheFileOrTheQueryWithoutLosingARow) {
    std::int16_t answer = 7;
    std::string path = TablePath("has");
    // With no query the answer rests on the file alone: 0 without it, 1 once it exists, even
    // empty.
    EXPECT_EQ(HasSavedData(Location(path), nullptr, &answer, nullptr), 0);
    EXPECT_EQ(answer, 0);
    {
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    EXPECT_EQ(HasSavedData(Location(path), nullptr, &answer, nullptr), 0);
    EXPECT_EQ(answer, 1);

    QueryHandle* query = Execute(
        "SELECT customer_id FROM customers WHERE customer_id IN (1, 2) ORDER BY customer_id");
    ASSERT_NE(query, nullptr);
    // With a query and no location a row has to be fetched to find the answer. It is kept for the
    // next fetch, so the loop below still gets customer 1 first and then customer 2.
    EXPECT_EQ(HasSavedData(nullptr, &query, &answer, nullptr), 0);
    EXPECT_EQ(answer, 1);
    // The row fetched to answer is handed over by the next fetch.
    std::int32_t ids[2] = {};
    for (std::int32_t& id : ids) {
        std::uint16_t flag = 0;
        ASSERT_TRUE(query->Statement.FetchRow(&flag));
        ASSERT_EQ(flag, 1);
        std::memcpy(&id, vodrix::dblib::Data(connection, 1), sizeof id);
    }
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(HasSavedData(nullptr, &query, &answer, nullptr), 0);
    EXPECT_EQ(answer, 0);

    // A new statement forgets a row kept for the old one.
    ASSERT_TRUE(query->Statement.SetTextAndExecute(
        "SELECT customer_id FROM customers WHERE customer_id = 7"));
    // Fetches and keeps the row of customer 7. The next SetTextAndExecute must drop it; otherwise
    // the fetch after it would answer for a row of the old statement.
    EXPECT_EQ(HasSavedData(nullptr, &query, &answer, nullptr), 0);
    ASSERT_TRUE(query->Statement.SetTextAndExecute(
        "SELECT customer_id FROM customers WHERE customer_id = 8"));
    std::uint16_t flag = 0;
    ASSERT_TRUE(query->Statement.FetchRow(&flag));
    std::int32_t id = 0;
    std::memcpy(&id, vodrix::dblib::Data(connection, 1), sizeof id);
    EXPECT_EQ(id, 8);

    // Without a handle, or a statement without a sink, the answer stays 1.
    QueryHandle* none = nullptr;
    answer = 7;
    EXPECT_EQ(HasSavedData(nullptr, &none, &answer, nullptr), 0);
    EXPECT_EQ(answer, 1);
    // Cleared in the host's block before Execute, since the new query takes its sink from there.
    block.Statement.Sink = nullptr;
    // This query has no rows, so an answer of 1 shows that it was not settled by a fetch.
    QueryHandle* sinkless = Execute("SELECT customer_id FROM customers WHERE 1 = 0");
    ASSERT_NE(sinkless, nullptr);
    EXPECT_EQ(HasSavedData(nullptr, &sinkless, &answer, nullptr), 0);
    EXPECT_EQ(answer, 1);
    CloseSQLQuery(&sinkless, nullptr);
    CloseSQLQuery(&query, nullptr);
}

TEST_F(SavedDataTest, UnnamedColumnsAndTheColumnNameList) {
    // The UPDATE comes first and gives no columns, so the definition has to move on to the result
    // of the SELECT to find its fields.
    const char* text =
        "UPDATE customers SET city = city WHERE 1 = 0\r\n"
        "SELECT customer_id + 1, customer_id * 2, name, customer_id - 1 FROM customers";
    // The second round shows that the numbering starts again at Expr_1 for a new table.
    for (const char* name : {"first", "again"}) {
        QueryHandle* query = Execute(text);
        ASSERT_NE(query, nullptr);
        std::string path = TablePath(name);
        SavedDataHandle* handle = Create(query, path);
        ASSERT_NE(handle, nullptr);
        // Only unnamed columns are counted: customer_id - 1 is the fourth column and yet Expr_3,
        // because name takes no number.
        ExpectFields(handle->Description.get(), {{"RecordNum", kFieldLong, 4},
                                                 {"Expr_1", kFieldLong, 4},
                                                 {"Expr_2", kFieldLong, 4},
                                                 {"name", kFieldText, 41},
                                                 {"Expr_3", kFieldLong, 4}});
        EXPECT_EQ(XBaseFields(path),
                  (std::vector<std::string>{"RECORDNUM N 8 0", "EXPR_1 N 20 5", "EXPR_2 N 20 5",
                                            "NAME C 40 0", "EXPR_3 N 20 5"}));
        ASSERT_EQ(CloseSavedData(Location(path), &handle, errorText), 0);
        CloseSQLQuery(&query, nullptr);
    }

    // With a column-name list the description takes its lines, the last one
    // serving again when they run out; the store keeps its own names.
    QueryHandle* query = Execute(text);
    ASSERT_NE(query, nullptr);
    const char list[] = "Next\nDouble";
    // Process owns the list, which is handed over with its ending zero: sizeof counts it, so 12
    // bytes are copied for 11 characters.
    vodrix::Process.ColumnNameList.reset(new char[sizeof list]);
    std::memcpy(vodrix::Process.ColumnNameList.get(), list, sizeof list);
    std::string path = TablePath("listed");
    SavedDataHandle* handle = Create(query, path);
    ASSERT_NE(handle, nullptr);
    // Four columns share two lines: the first takes Next, the second Double, and the third and
    // fourth Double again, even though the third has a name of its own.
    ExpectFields(handle->Description.get(), {{"RecordNum", kFieldLong, 4},
                                             {"Next", kFieldLong, 4},
                                             {"Double", kFieldLong, 4},
                                             {"Double", kFieldText, 41},
                                             {"Double", kFieldLong, 4}});
    EXPECT_EQ(XBaseFields(path)[3], "NAME C 40 0");
    ASSERT_EQ(CloseSavedData(Location(path), &handle, errorText), 0);
    EXPECT_EQ(CloseSQLQuery(&query, nullptr), 0);
    // Closing the query releases the list, so it does not reach the next query's description.
    EXPECT_EQ(vodrix::Process.ColumnNameList, nullptr);
}

TEST_F(SavedDataTest, PathsLongerThanTheOldBuffersAreUsedWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "the store's Win32 files open through CreateFileA, which takes at most "
                    "MAX_PATH characters without the \\\\?\\ form";
#endif
    // The path grows by directories of 120 characters until it has 600 or more, as common file
    // systems do not allow a single name of that length.
    fs::path deep = dir;
    while (deep.string().size() < 600) deep /= std::string(120, 'd');
    // The directories must exist first: a create in a missing one fails, as
    // FailuresOfCreateSavedData shows.
    fs::create_directories(deep);
    std::string path = (deep / "sales.dbf").string();
    QueryHandle* query = Execute("SELECT customer_id, notes FROM customers");
    ASSERT_NE(query, nullptr);
    SavedDataHandle* handle = Create(query, path);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->TablePath, path);
    EXPECT_EQ(Files(path), "dbf dbt mdx");
    ASSERT_EQ(DisconnectDataSource(handle, errorText), 0) << errorText;
    ASSERT_EQ(ReconnectDataSource(handle, errorText), 0) << errorText;
    ASSERT_EQ(InvalidSavedData(Location(path), handle, errorText), 0) << errorText;
    EXPECT_EQ(Files(path), "- - -");
    CloseSQLQuery(&query, nullptr);
}

TEST_F(SavedDataTest, FailuresOfCreateSavedData) {
    QueryHandle* query = Execute("SELECT customer_id, name FROM customers");
    ASSERT_NE(query, nullptr);
    // The location is made first: only the export's own allocations count.
    SavedDataLocation* shortage = Location(TablePath("short"));
    for (int failing : {1, 2}) {  // the handle, its store handles
        // Non-null at the start, so the null below proves that the export cleared it.
        SavedDataHandle* handle = reinterpret_cast<SavedDataHandle*>(&block);
        fixture_allocation::FailNth(failing);
        ReturnCode code = CreateSavedData(query, shortage, &handle, errorText);
        fixture_allocation::FailNth(0);
        EXPECT_EQ(code, 2);
        EXPECT_EQ(handle, nullptr);
    }
    // A table the store cannot create: its message, and the handle stays.
    SavedDataHandle* handle = nullptr;
    std::string nowhere = (dir / "missing" / "table.dbf").string();
    errorText[0] = '\0';
    EXPECT_EQ(CreateSavedData(query, Location(nowhere), &handle, errorText), 1);
    EXPECT_STRNE(errorText, "");
    // A failure in the store answers 1 and leaves a handle to release, unlike the shortages above,
    // which answer 2 and leave none.
    ASSERT_NE(handle, nullptr);
    delete handle;
    // The names of the failed definition do not count for the next one.
    std::string path = TablePath("after");
    handle = Create(query, path);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(XBaseFields(path)[1], "CUSTOMER N 20 5");
    ASSERT_EQ(CloseSavedData(Location(path), &handle, errorText), 0);
    CloseSQLQuery(&query, nullptr);
}

// Every allocation of CreateSavedData and then of OpenSavedData fails in
// turn. Each answers 2, or 1 with the store's text where the store ran short
// (on Linux it shares the program's allocator), or 0 where the driver does
// without: the copy of the statement text, the field list of an opened table,
// which FetchSavedDataInfo then makes. Whatever handle is left closes, and
// nothing is left behind (ASan).
TEST_F(SavedDataTest, EveryAllocationOfCreateAndOpenMayFail) {
    QueryHandle* query = Execute("SELECT customer_id, name, notes FROM customers");
    ASSERT_NE(query, nullptr);
    SavedDataLocation* location = Location(TablePath("each"));
    // Create goes first: its last round succeeds and the disconnect leaves the files in place for
    // OpenSavedData to open.
    for (bool open : {false, true}) {
        // Each round lets one more allocation through before the failure. Once n is beyond the
        // number the call makes, nothing fails and the loop ends.
        for (int n = 1;; ++n) {
            SavedDataHandle* handle = nullptr;
            errorText[0] = '\0';
            fixture_allocation::FailNth(n);
            ReturnCode code = open ? OpenSavedData(location, &handle, errorText)
                                   : CreateSavedData(query, location, &handle, errorText);
            // False when the call made fewer than n allocations, which marks the last round; read
            // before the next FailNth call.
            bool failed = fixture_allocation::Failed();
            fixture_allocation::FailNth(0);
            EXPECT_TRUE(code == 0 || code == 2 || (code == 1 && errorText[0] != '\0'))
                << (open ? "open" : "create") << ", allocation " << n << ": " << code << " "
                << errorText;
            // A handle with its table open is always handed over as done.
            if (handle && handle->TableState && vodrix::TableIsOpen(*handle)) {
                EXPECT_EQ(code, 0) << (open ? "open" : "create") << ", allocation " << n;
            }
            if (code == 0) {
                ASSERT_NE(handle, nullptr);
                TableDescription* fields = nullptr;
                EXPECT_EQ(FetchSavedDataInfo(nullptr, handle, &fields, errorText), 0) << errorText;
                ASSERT_NE(fields, nullptr);
                EXPECT_EQ(fields->Count, 4);
            }
            if (handle) {
                // Also reached by a handle whose table never opened, and it must answer 0 there
                // too; the handle is then deleted whatever the code was.
                EXPECT_EQ(DisconnectDataSource(handle, errorText), 0) << errorText;
                delete handle;
            }
            if (!failed) {
                EXPECT_EQ(code, 0) << "without a shortage";
                break;
            }
        }
    }
    CloseSQLQuery(&query, nullptr);
}

}  // namespace

}  // namespace execution_test
