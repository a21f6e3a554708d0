// Rows moved from the test server into a saved-data table and read back:
// every column kind, NULLs, numbering, counts, text memos and pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/process_state.h"
#include "common/store_binding.h"
#include "platform/platform.h"
#include "query/column_data.h"
#include "query/query_handle.h"
#include "tests/common/built_library.h"
#include "tests/execution/execution_fixture.h"
#include "tests/execution/fixture_allocation.h"
#include "tests/support/xbase_reader.h"
#include "tests/transfer/transfer_database.h"

namespace transfer_test {
namespace {

namespace fs = std::filesystem;

// One saved record as the host reads it, each field in its value form.
struct SavedField {
    std::uint16_t kind = 0;
    std::string text;            // kinds 9 to 11
    double number = 0;           // kinds 0 to 6
    std::int32_t reference = 0;  // kinds 13 and 14
};
using SavedRecord = std::map<std::string, SavedField>;

class TransferTest : public execution_test::ExecutionTest {
  protected:
    void SetUp() override {
        databaseDir = fs::temp_directory_path() / ("vodrix-transfer-" + std::to_string(getpid()));
        fs::create_directories(databaseDir);
        serverOptions.database = (databaseDir / "transfer.sqlite").string();
        fs::remove(serverOptions.database);
        ASSERT_EQ(WriteTransferDatabase(serverOptions.database), "");
        ExecutionTest::SetUp();
        // Memos come whole only with the text size raised.
        dbcmd(connection, "SET TEXTSIZE 2147483647");
        ASSERT_EQ(dbsqlexec(connection), SUCCEED);
        while (dbresults(connection) != NO_MORE_RESULTS) {
        }
        vodrix::Process.RecordCounter = 0;
    }
    void TearDown() override {
        ExecutionTest::TearDown();
        std::error_code ignored;
        fs::remove_all(databaseDir, ignored);
    }

    // Runs the statement, creates the table and transfers every row; answers
    // the number of records written.
    int Transfer(const std::string& statement, const std::string& table, SavedDataHandle** handle) {
        return TransferTo(statement, TablePath(table), handle);
    }
    // The same into the table at `path`.
    int TransferTo(const std::string& statement, const std::string& path,
                   SavedDataHandle** handle) {
        QueryHandle* query = Execute(statement);
        if (!query) return -1;
        EXPECT_EQ(CreateSavedData(query, Location(path), handle, errorText), 0) << errorText;
        int written = 0;
        for (;;) {
            int16_t recordWritten = -1;
            ReturnCode code = ReadNextDynaSetRecord(query, *handle, &recordWritten, errorText);
            EXPECT_EQ(code, 0) << errorText;
            if (code != 0 || recordWritten == 0) break;
            ++written;
        }
        CloseSQLQuery(&query, nullptr);
        return written;
    }

    // Closes the table of the handle that filled it and opens it afresh, so
    // that the store's own field list describes it.
    SavedDataHandle* Reopen(SavedDataHandle* created, const std::string& table) {
        EXPECT_EQ(DisconnectDataSource(created, errorText), 0) << errorText;
        SavedDataHandle* opened = nullptr;
        EXPECT_EQ(OpenSavedData(Location(TablePath(table)), &opened, errorText), 0) << errorText;
        return opened;
    }

    // Releases handles and deletes the table's files.
    void Close(const std::string& table, SavedDataHandle* handle) {
        EXPECT_EQ(CloseSavedData(Location(TablePath(table)), &handle, errorText), 0) << errorText;
        EXPECT_EQ(handle, nullptr);
    }

    // Reads every record of the handle's table through its field list.
    std::vector<SavedRecord> ReadBack(SavedDataHandle* handle) {
        std::vector<SavedRecord> records;
        TableDescription* description = nullptr;
        EXPECT_EQ(FetchSavedDataInfo(nullptr, handle, &description, errorText), 0) << errorText;
        if (!description) return records;
        int32_t count = -1;
        EXPECT_EQ(GetNRecordsInSavedData(nullptr, handle, &count, errorText), 0);
        std::vector<std::uint8_t> image(description->RecordLength + 1u);
        for (int32_t number = 1; number <= count; ++number) {
            int16_t flag = 0;
            EXPECT_EQ(ReadSavedData(nullptr, handle, number, image.data(), description->Count,
                                    &flag, errorText),
                      0)
                << errorText;
            if (flag == 0) break;
            SavedRecord record;
            for (std::uint16_t f = 0; f < description->Count; ++f) {
                const FieldDescription& field = *description->Fields[f];
                const std::uint8_t* at = image.data() + field.Offset;
                SavedField value;
                value.kind = field.Kind;
                switch (field.Kind) {
                    case kFieldByte:
                    case kFieldBit:
                        value.number = *at;
                        break;
                    case kFieldShort: {
                        std::int16_t n;
                        std::memcpy(&n, at, 2);
                        value.number = n;
                        break;
                    }
                    case kFieldLong: {
                        std::int32_t n;
                        std::memcpy(&n, at, 4);
                        value.number = n;
                        break;
                    }
                    case kFieldDouble:
                        std::memcpy(&value.number, at, 8);
                        break;
                    case kFieldMemo:
                    case kFieldPicture:
                        std::memcpy(&value.reference, at, 4);
                        break;
                    default:
                        value.text.assign(reinterpret_cast<const char*>(at),
                                          strnlen(reinterpret_cast<const char*>(at), field.Width));
                }
                record[field.Name] = value;
            }
            records.push_back(record);
        }
        return records;
    }

    std::string MemoText(SavedDataHandle* handle, std::int32_t reference) {
        void* memo = nullptr;
        EXPECT_EQ(FetchSDPersistentMemoField(handle, &reference, &memo, errorText), 0) << errorText;
        std::string text = memo ? static_cast<const char*>(memo) : "";
        FreeSDPersistentMemoField(nullptr, &memo, nullptr);
        EXPECT_EQ(memo, nullptr);
        return text;
    }

    fs::path databaseDir;
};

TEST_F(TransferTest, EveryKindIsSavedInItsValueForm) {
    SavedDataHandle* created = nullptr;
    ASSERT_EQ(Transfer("SELECT * FROM t_types", "types", &created), 1);
    // Read as a host reads after a refresh: through the handle that filled it.
    std::vector<SavedRecord> records = ReadBack(created);
    ASSERT_EQ(records.size(), 1u);
    SavedRecord& r = records[0];
    EXPECT_EQ(r["RecordNum"].number, 1);
    EXPECT_EQ(r["c_tinyint"].number, 200);
    EXPECT_EQ(r["c_bit"].number, 1);
    EXPECT_EQ(r["c_smallint"].number, -1234);
    EXPECT_EQ(r["c_int"].number, 7);
    EXPECT_DOUBLE_EQ(r["c_float"].number, 150);  // hundredths
    EXPECT_DOUBLE_EQ(r["c_real"].number, -25);
    EXPECT_DOUBLE_EQ(r["c_money"].number, 1234);
    EXPECT_DOUBLE_EQ(r["c_decimal"].number, 123456);
    EXPECT_EQ(r["c_datetime"].text, "1999/12/31 23:59:59");
    EXPECT_EQ(r["c_smalldt"].text, "2001/06/15 08:30:00");
    EXPECT_EQ(r["c_char"].text, "abc");
    EXPECT_EQ(r["c_vc253"].text, std::string(253, 'v'));
    EXPECT_EQ(r["c_binary"].text, "DEADBEEF");
    ASSERT_EQ(r["c_vc254"].kind, kFieldMemo);
    EXPECT_EQ(MemoText(created, r["c_vc254"].reference), std::string(254, 'w'));
    EXPECT_EQ(MemoText(created, r["c_text"].reference), "A text memo");
    Close("types", created);
}

// Aggregates take their kinds from the server's result types: the latest
// datetime as datetime text, a sum of money exact in hundredths, a count as
// an integer.
TEST_F(TransferTest, AggregatesAreSavedInTheKindsOfTheirTypes) {
    SavedDataHandle* created = nullptr;
    ASSERT_EQ(Transfer("SELECT region, MAX(day) AS last_day, SUM(amount) AS total, "
                       "COUNT(*) AS sales FROM t_sales GROUP BY region ORDER BY region",
                       "sales", &created),
              2);
    std::vector<SavedRecord> records = ReadBack(created);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["region"].text, "north");
    EXPECT_EQ(records[0]["last_day"].text, "2001/03/05 16:30:00");
    EXPECT_EQ(records[0]["total"].number, 100);
    EXPECT_EQ(records[0]["sales"].number, 3);
    EXPECT_EQ(records[0]["sales"].kind, kFieldLong);
    EXPECT_EQ(records[1]["region"].text, "South");
    EXPECT_EQ(records[1]["last_day"].text, "2001/04/01 00:00:00");
    EXPECT_EQ(records[1]["total"].number, 525);
    Close("sales", created);
}

TEST_F(TransferTest, NullsAreSavedAsZeroEmptyOrOneSpace) {
    SavedDataHandle* created = nullptr;
    ASSERT_EQ(Transfer("SELECT * FROM t_nulls", "nulls", &created), 1);
    std::vector<SavedRecord> records = ReadBack(created);
    ASSERT_EQ(records.size(), 1u);
    SavedRecord& r = records[0];
    for (const char* name : {"n_tinyint", "n_bit", "n_smallint", "n_int", "n_float", "n_money"})
        EXPECT_EQ(r[name].number, 0) << name;
    EXPECT_EQ(r["n_datetime"].text, "");
    EXPECT_EQ(r["n_varchar"].text, "");
    EXPECT_EQ(MemoText(created, r["n_text"].reference), " ");
    // A picture field holding the one-space memo has no bitmap.
    void* picture = reinterpret_cast<void*>(1);
    std::int32_t reference = r["n_image"].reference;
    EXPECT_EQ(FetchSDPersistentMemoField(created, &reference, &picture, errorText), 0);
    EXPECT_EQ(picture, nullptr);
    Close("nulls", created);
}

TEST_F(TransferTest, RecordsAreNumberedAndCounted) {
    SavedDataHandle* created = nullptr;
    ASSERT_EQ(Transfer("SELECT n, name FROM t_three ORDER BY n", "three", &created), 3);
    EXPECT_EQ(vodrix::Process.RecordCounter, 4);
    int32_t count = 0;
    EXPECT_EQ(GetNRecordsInSavedData(nullptr, created, &count, errorText), 0);
    EXPECT_EQ(count, 3);

    // Opened afresh, the store counts, and its own field kinds describe the table.
    SavedDataHandle* opened = Reopen(created, "three");
    ASSERT_NE(opened, nullptr);
    count = 0;
    EXPECT_EQ(GetNRecordsInSavedData(nullptr, opened, &count, errorText), 0);
    EXPECT_EQ(count, 3);
    std::vector<SavedRecord> records = ReadBack(opened);
    ASSERT_EQ(records.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i]["RecordNum"].number, i + 1);
        EXPECT_EQ(records[i]["n"].number, i + 1);
    }
    EXPECT_EQ(records[2]["name"].text, "three");
    Close("three", opened);
    Close("three", created);
}

// Misuse answers 1 with a message instead of touching memory it should not.
TEST_F(TransferTest, MisuseIsRefused) {
    SavedDataHandle* created = nullptr;
    ASSERT_EQ(Transfer("SELECT n, name FROM t_three ORDER BY n", "misuse", &created), 3);
    const char* invalid = "Invalid or closed handle.";
    EXPECT_EQ(ReadNextDynaSetRecord(nullptr, created, nullptr, errorText), 1);
    EXPECT_STREQ(errorText, invalid);
    EXPECT_EQ(DisconnectDataSource(nullptr, errorText), 1);
    EXPECT_EQ(ReconnectDataSource(nullptr, errorText), 1);
    EXPECT_EQ(FetchSavedDataInfo(nullptr, nullptr, nullptr, errorText), 1);
    EXPECT_EQ(OpenSavedData(nullptr, &created, errorText), 1);
    EXPECT_EQ(GetNRecordsInSavedData(nullptr, nullptr, nullptr, errorText), 1);
    // A field count beyond the table's is cut to it.
    TableDescription* description = nullptr;
    ASSERT_EQ(FetchSavedDataInfo(nullptr, created, &description, errorText), 0);
    std::vector<std::uint8_t> image(description->RecordLength + 64u);
    int16_t flag = 0;
    EXPECT_EQ(
        ReadSavedData(nullptr, created, 1, image.data(), description->Count + 8, &flag, errorText),
        0);
    EXPECT_EQ(flag, 1);
    // Reconnecting an open table keeps it as it is.
    EXPECT_EQ(ReconnectDataSource(created, errorText), 0) << errorText;

    // A table that was only opened cannot be filled from a query: its
    // fields have the store's kinds, not the columns'.
    SavedDataHandle* opened = Reopen(created, "misuse");
    ASSERT_NE(opened, nullptr);
    QueryHandle* query = Execute("SELECT n, name FROM t_three");
    ASSERT_NE(query, nullptr);
    int16_t recordWritten = -1;
    EXPECT_EQ(ReadNextDynaSetRecord(query, opened, &recordWritten, errorText), 1);
    EXPECT_EQ(recordWritten, 0);
    CloseSQLQuery(&query, nullptr);
    Close("misuse", opened);
    Close("misuse", created);
}

TEST_F(TransferTest, AQueryWithoutRowsWritesNothing) {
    SavedDataHandle* created = nullptr;
    EXPECT_EQ(Transfer("SELECT n FROM t_empty", "empty", &created), 0);
    EXPECT_EQ(vodrix::Process.RecordCounter, 1);
    int32_t count = -1;
    EXPECT_EQ(GetNRecordsInSavedData(nullptr, created, &count, errorText), 0);
    EXPECT_EQ(count, 0);
    Close("empty", created);
}

// Nullable money and date columns reported by their nullable type codes are
// read by their length, as money, smalldatetime and datetime.
TEST_F(TransferTest, NullableMoneyAndDateCodesAreReadByLength) {
    QueryHandle* query = Execute("SELECT c_money, c_datetime, c_smalldt FROM t_types");
    ASSERT_NE(query, nullptr);
    std::uint16_t rowFlag = 0;
    ASSERT_TRUE(query->Statement.FetchRow(&rowFlag));
    ASSERT_EQ(rowFlag, 1);
    double number = 0;
    EXPECT_EQ(vodrix::ColumnUnits(query->Statement, 1, 110, &number), vodrix::kColumnValue);
    EXPECT_DOUBLE_EQ(number, 12.34);
    char text[vodrix::kColumnTextRoom];
    EXPECT_EQ(vodrix::ColumnText(query->Statement, text, 2, 111), vodrix::kColumnValue);
    EXPECT_STREQ(text, "1999/12/31 23:59:59");
    EXPECT_EQ(vodrix::ColumnText(query->Statement, text, 3, 111), vodrix::kColumnValue);
    EXPECT_STREQ(text, "2001/06/15 08:30:00");
    CloseSQLQuery(&query, nullptr);
}

TEST_F(TransferTest, NoMemoryForTheRecordImageAnswers2AndAppendsNothing) {
    QueryHandle* query = Execute("SELECT n, name FROM t_three ORDER BY n");
    ASSERT_NE(query, nullptr);
    SavedDataHandle* created = nullptr;
    ASSERT_EQ(CreateSavedData(query, Location(TablePath("short")), &created, errorText), 0);
    int16_t recordWritten = -1;
    fixture_allocation::FailNth(1);
    EXPECT_EQ(ReadNextDynaSetRecord(query, created, &recordWritten, errorText), 2);
    fixture_allocation::FailNth(0);
    EXPECT_EQ(recordWritten, 0);
    int32_t count = -1;
    EXPECT_EQ(GetNRecordsInSavedData(nullptr, created, &count, errorText), 0);
    EXPECT_EQ(count, 0);
    // The row is still to come.
    EXPECT_EQ(ReadNextDynaSetRecord(query, created, &recordWritten, errorText), 0);
    EXPECT_EQ(recordWritten, 1);
    CloseSQLQuery(&query, nullptr);
    Close("short", created);
}

// Every allocation of reading a text memo fails in turn: each answers 2, or
// 1 with the store's text where the store ran short, and hands out nothing
// (ASan: nothing is left allocated).
TEST_F(TransferTest, EveryAllocationOfATextMemoReadMayFail) {
    SavedDataHandle* created = nullptr;
    ASSERT_EQ(Transfer("SELECT * FROM t_types", "memo", &created), 1);
    std::vector<SavedRecord> records = ReadBack(created);
    ASSERT_EQ(records.size(), 1u);
    std::int32_t reference = records[0]["c_text"].reference;
    for (int n = 1;; ++n) {
        void* memo = nullptr;
        errorText[0] = '\0';
        fixture_allocation::FailNth(n);
        ReturnCode code = FetchSDPersistentMemoField(created, &reference, &memo, errorText);
        bool failed = fixture_allocation::Failed();
        fixture_allocation::FailNth(0);
        if (!failed) {
            EXPECT_EQ(code, 0) << errorText;
            ASSERT_NE(memo, nullptr);
            EXPECT_STREQ(static_cast<const char*>(memo), "A text memo");
            FreeSDPersistentMemoField(nullptr, &memo, nullptr);
            break;
        }
        EXPECT_TRUE(code == 2 || (code == 1 && errorText[0] != '\0'))
            << "allocation " << n << ": " << code << " " << errorText;
        EXPECT_EQ(memo, nullptr) << "allocation " << n;
    }
    Close("memo", created);
}

TEST_F(TransferTest, AFailingFieldPutFailsTheCallAndAppendsNothing) {
    QueryHandle* query = Execute("SELECT n, f FROM t_huge ORDER BY n");
    ASSERT_NE(query, nullptr);
    SavedDataHandle* created = nullptr;
    ASSERT_EQ(CreateSavedData(query, Location(TablePath("huge")), &created, errorText), 0);
    int16_t recordWritten = -1;
    EXPECT_EQ(ReadNextDynaSetRecord(query, created, &recordWritten, errorText), 0);
    EXPECT_EQ(recordWritten, 1);
    errorText[0] = '\0';
    EXPECT_EQ(ReadNextDynaSetRecord(query, created, &recordWritten, errorText), 1);
    EXPECT_EQ(recordWritten, 0);
    // No number of the server's fails the field any more; an infinite float,
    // which no server float is, still does.
    EXPECT_STREQ(errorText, "Column f holds a value that is not a valid float.");
    // The next row goes in whole; the refused one left nothing behind.
    EXPECT_EQ(ReadNextDynaSetRecord(query, created, &recordWritten, errorText), 0) << errorText;
    EXPECT_EQ(recordWritten, 1);
    CloseSQLQuery(&query, nullptr);
    SavedDataHandle* opened = Reopen(created, "huge");
    std::vector<SavedRecord> records = ReadBack(opened);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["n"].number, 1);
    EXPECT_EQ(records[1]["n"].number, 3);
    EXPECT_DOUBLE_EQ(records[1]["f"].number, 250);
    Close("huge", opened);
    Close("huge", created);
}

// The real store built without KvtAppendValues (fixture_store_fifteen), in
// place of the loaded one while it lives: a store of only the fifteen
// functions every store has.
class FifteenFunctionStore {
  public:
    FifteenFunctionStore()
        : library_(platform::LoadLibrary(
              test_support::BuiltLibraryFile("fixture_store_fifteen").string())),
          replaced_(vodrix::Process.StoreLibrary) {
        vodrix::Process.StoreLibrary = library_;
        vodrix::store::ForgetFunctions();
    }
    ~FifteenFunctionStore() {
        vodrix::Process.StoreLibrary = replaced_;
        vodrix::store::ForgetFunctions();
        if (library_) platform::FreeLibrary(library_);
    }
    FifteenFunctionStore(const FifteenFunctionStore&) = delete;
    FifteenFunctionStore& operator=(const FifteenFunctionStore&) = delete;
    platform::ModuleHandle Library() const { return library_; }

  private:
    platform::ModuleHandle library_;
    platform::ModuleHandle replaced_;
};

// Without the whole-record call the driver puts each value and appends:
// the same files come out, byte for byte, for every kind, NULLs and memos.
TEST_F(TransferTest, AStoreWithoutTheWholeRecordCallSavesTheSameFiles) {
    ASSERT_NE(platform::FindFunction(vodrix::Process.StoreLibrary, "KvtAppendValues"), nullptr);
    const std::string statements[] = {"SELECT * FROM t_types", "SELECT * FROM t_nulls",
                                      "SELECT id, picture FROM t_pictures ORDER BY id",
                                      "SELECT n, name FROM t_three ORDER BY n"};
    for (const std::string& statement : statements) {
        std::map<std::string, std::vector<char>> files[2];
        for (int fifteen = 0; fifteen < 2; ++fifteen) {
            std::unique_ptr<FifteenFunctionStore> older;
            if (fifteen) {
                older = std::make_unique<FifteenFunctionStore>();
                ASSERT_NE(older->Library(), nullptr);
                ASSERT_EQ(platform::FindFunction(older->Library(), "KvtAppendValues"), nullptr);
            }
            const fs::path folder = dir / (fifteen ? "each" : "whole");
            fs::create_directories(folder);
            const std::string path = (folder / "saved.dbf").string();
            vodrix::Process.RecordCounter = 0;
            SavedDataHandle* created = nullptr;
            ASSERT_GT(TransferTo(statement, path, &created), 0) << statement;
            ASSERT_EQ(DisconnectDataSource(created, errorText), 0) << errorText;
            for (const char* extension : {".dbf", ".dbt", ".mdx"}) {
                std::ifstream in(folder / (std::string("saved") + extension), std::ios::binary);
                files[fifteen][extension].assign(std::istreambuf_iterator<char>(in), {});
            }
            EXPECT_EQ(CloseSavedData(Location(path), &created, errorText), 0) << errorText;
        }
        EXPECT_FALSE(files[0][".dbf"].empty());
        for (const auto& [extension, bytes] : files[0])
            EXPECT_TRUE(bytes == files[1][extension]) << statement << ": " << extension;
    }
}

// The bitmap each picture row should hand over: the bytes after the 14-byte
// file header, in a block of the byte count less 14.
struct PictureCase {
    int id;
    std::size_t lead;  // bytes before the signature
    std::size_t size;  // bytes from the signature on
    bool found;
};

TEST_F(TransferTest, PicturesComeBackAsTheirBitmap) {
    SavedDataHandle* created = nullptr;
    ASSERT_EQ(Transfer("SELECT id, picture FROM t_pictures ORDER BY id", "pictures", &created), 5);
    std::vector<SavedRecord> records = ReadBack(created);
    ASSERT_EQ(records.size(), 5u);
    const PictureCase cases[] = {{1, 0, kPictureBytes, true},
                                 {2, 30, kPictureBytes, true},
                                 {3, 120, kPictureBytes, false},
                                 {4, 0, 70000, true},
                                 {5, 0, 65536, true}};
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.id);
        SavedRecord& r = records[c.id - 1];
        ASSERT_EQ(r["picture"].kind, kFieldPicture);
        std::int32_t reference = r["picture"].reference;
        ASSERT_LT(reference, 0);
        void* picture = nullptr;
        ASSERT_EQ(FetchSDPersistentMemoField(created, &reference, &picture, errorText), 0)
            << errorText;
        // The store's byte count stays in the error-text buffer.
        EXPECT_EQ(std::stoul(errorText), c.lead + c.size);
        if (!c.found) {
            EXPECT_EQ(picture, nullptr);
            continue;
        }
        ASSERT_NE(picture, nullptr);
        const auto* bitmap = static_cast<const std::uint8_t*>(platform::GlobalLock(picture));
        ASSERT_NE(bitmap, nullptr);
        for (std::size_t i = 0; i + 14 < c.size; i += 997)
            ASSERT_EQ(bitmap[i], static_cast<std::uint8_t>((i + 14) * 7)) << i;
        // Behind leading bytes the block keeps its size and the rest is zero.
        if (c.lead) {
            EXPECT_EQ(bitmap[c.size - 14], 0);
        }
        platform::GlobalUnlock(picture);
        platform::GlobalFree(picture);
    }
    Close("pictures", created);
}

// The later server types, served by the test server's script in their own
// forms from the protocol that has them (`since`) and downgraded as SQL Server
// downgrades them before it: each column's literal, and the field kind and
// value it is saved as in either form (hundredths for numbers, the text of
// text fields and memos).
struct TypeCase {
    const char* column;
    const char* type;
    std::string literal;
    const char* since;  // the protocol from which the type comes in its own form
    std::uint16_t kind;
    std::string saved;
    std::uint16_t olderKind = 0;  // before `since`; for types of one form, unused
    std::string olderSaved = {};
};

const std::string kLongText(100000, 'x');

const TypeCase kTypeCases[] = {
    {"big", "bigint", "5000000000", "7.1", kFieldDouble, "500000000000"},
    {"small_big", "bigint", "42", "7.1", kFieldDouble, "4200"},
    {"neg_big", "bigint", "-5", "7.1", kFieldDouble, "-500"},
    {"guid", "uniqueidentifier", "'6F9619FF-8B86-D011-B42D-00C04FC964FF'", "7.1", kFieldText,
     "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
    {"day", "date", "'2001-02-03'", "7.3", kFieldText, "2001/02/03 00:00:00", kFieldText,
     "2001-02-03"},
    {"first_day", "date", "'0001-01-01'", "7.3", kFieldText, "0001/01/01 00:00:00", kFieldText,
     "0001-01-01"},
    {"clock", "time(7)", "'10:11:12.1234567'", "7.3", kFieldText, "10:11:12", kFieldText,
     "10:11:12.1234567"},
    {"moment", "datetime2(7)", "'2001-02-03 10:11:12.1234567'", "7.3", kFieldText,
     "2001/02/03 10:11:12", kFieldText, "2001-02-03 10:11:12.1234567"},
    {"last", "datetime2(7)", "'9999-12-31 23:59:59.9999999'", "7.3", kFieldText,
     "9999/12/31 23:59:59", kFieldText, "9999-12-31 23:59:59.9999999"},
    {"offset", "datetimeoffset(7)", "'2001-02-03 10:11:12.1234567 +02:00'", "7.3", kFieldText,
     "2001/02/03 10:11:12", kFieldText, "2001-02-03 10:11:12.1234567 +02:00"},
    {"west", "datetimeoffset(0)", "'2001-02-03 23:30:00 -05:00'", "7.3", kFieldText,
     "2001/02/03 23:30:00", kFieldText, "2001-02-03 23:30:00 -05:00"},
    {"small_dt", "smalldatetime", "'2001-06-15 08:30:00'", "7.1", kFieldText,
     "2001/06/15 08:30:00"},
    {"long_text", "varchar(max)", "'" + kLongText + "'", "7.1", kFieldMemo, kLongText},
    {"national", "nvarchar(max)", "'K\xC3\xB6ln'", "7.1", kFieldMemo, "K\xF6ln"},
    // Below 7.2 varbinary(max) arrives as image, a picture.
    {"bytes", "varbinary(max)", "0x414243", "7.2", kFieldMemo, "ABC", kFieldPicture, ""},
    {"document", "xml", "'<a>x</a>'", "7.1", kFieldMemo, "<a>x</a>"},
};

class LaterTypesTest : public TransferTest, public testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        std::string columns, values, nulls;
        for (const TypeCase& c : kTypeCases) {
            std::string sep = columns.empty() ? "" : ", ";
            columns += sep + c.column + " " + c.type;
            values += sep + c.literal;
            nulls += sep + "NULL";
        }
        serverScript =
            "query later types\nresult " + columns + "\nrow " + values + "\nrow " + nulls + "\n";
        serverOptions.tdsVersion = GetParam();
        TransferTest::SetUp();
    }
};

TEST_P(LaterTypesTest, EveryTypeIsSavedInItsValueForm) {
#ifdef _WIN32
    if (std::string(GetParam()) != "7.1") GTEST_SKIP() << "under Wine the client speaks 7.1";
#endif
    const std::string version = GetParam();
    SavedDataHandle* created = nullptr;
    ASSERT_EQ(Transfer("SELECT later types", "later", &created), 2);
    std::vector<SavedRecord> records = ReadBack(created);
    ASSERT_EQ(records.size(), 2u);
    for (const TypeCase& c : kTypeCases) {
        SCOPED_TRACE(c.column);
        SavedField& saved = records[0][c.column];
        SavedField& null = records[1][c.column];
        const bool ownForm = version >= c.since;
        const std::uint16_t kind = ownForm ? c.kind : c.olderKind;
        const std::string& expected = ownForm ? c.saved : c.olderSaved;
        ASSERT_EQ(saved.kind, kind);
        switch (kind) {
            case kFieldDouble:
                EXPECT_EQ(saved.number, std::stod(expected));
                EXPECT_EQ(null.number, 0);
                break;
            case kFieldText:
                EXPECT_EQ(saved.text, expected);
                EXPECT_EQ(null.text, "");
                break;
            case kFieldMemo:
                EXPECT_EQ(MemoText(created, saved.reference), expected);
                EXPECT_EQ(MemoText(created, null.reference), " ");
                break;
            default:
                EXPECT_LT(saved.reference, 0);
        }
    }
    Close("later", created);
}

INSTANTIATE_TEST_SUITE_P(Protocols, LaterTypesTest, testing::Values("7.4", "7.3", "7.2", "7.1"));

// Every number type at and near its limits: the saved hundredths, read back
// by the host and by perl's XBase. Those that fixed notation cannot hold in
// the F field's 20 characters are in exponent form, 12 to 15 significant
// digits; a float whose hundredths no double holds reads back as infinity.
struct LimitCase {
    const char* column;
    const char* type;
    const char* literal;
    double hundredths;
};

const LimitCase kLimits[] = {
    {"money_max", "money", "'922337203685477.5807'", 92233720368547758.07},
    {"money_min", "money", "'-922337203685477.5808'", -92233720368547758.08},
    {"small_max", "smallmoney", "'214748.3647'", 21474836.47},
    {"float_big", "float", "1e300", 1e302},
    {"float_max", "float", "1.79E+308", HUGE_VAL},
    {"float_min", "float", "-1.79E+308", -HUGE_VAL},
    {"float_tiny", "float", "2.2250738585072014e-308", 0},
    {"dec_max", "decimal(38,0)", "'99999999999999999999999999999999999999'", 1e40},
    {"dec_neg", "decimal(38,10)", "'-9999999999999999999999999999.9999999999'", -1e30},
    {"big_max", "bigint", "9223372036854775807", 922337203685477580700.0},
    {"big_min", "bigint", "-9223372036854775808", -922337203685477580800.0},
};

// Equal to 12 significant digits, the fewest a saved number keeps.
void ExpectSavedNumber(double saved, double expected) {
    if (std::isinf(expected) || expected == 0) {
        EXPECT_EQ(saved, expected);
        return;
    }
    EXPECT_NEAR(saved, expected, std::fabs(expected) * 1e-12);
}

class NumberLimitsTest : public TransferTest {
  protected:
    void SetUp() override {
        std::string columns, values;
        for (const LimitCase& c : kLimits) {
            std::string sep = columns.empty() ? "" : ", ";
            columns += sep + c.column + " " + c.type;
            values += sep + c.literal;
        }
        serverScript = "query limits\nresult " + columns + "\nrow " + values + "\n";
        TransferTest::SetUp();
    }
};

TEST_F(NumberLimitsTest, NoValueOfANumberTypeFailsTheTransfer) {
    SavedDataHandle* created = nullptr;
    ASSERT_EQ(Transfer("SELECT limits", "limits", &created), 1);
    std::vector<SavedRecord> records = ReadBack(created);
    ASSERT_EQ(records.size(), 1u);
    for (const LimitCase& c : kLimits) {
        SCOPED_TRACE(c.column);
        ASSERT_EQ(records[0][c.column].kind, kFieldDouble);
        ExpectSavedNumber(records[0][c.column].number, c.hundredths);
    }
    ASSERT_EQ(DisconnectDataSource(created, errorText), 0) << errorText;
#ifndef _WIN32
    // The independent reader reads the same numbers, RecordNum first.
    std::vector<std::string> lines = vodrix_test::XBaseValues(TablePath("limits"));
    ASSERT_EQ(lines.size(), 1u);
    std::vector<std::string> values;
    std::size_t start = 0;
    for (std::size_t bar; (bar = lines[0].find('|', start)) != std::string::npos; start = bar + 1)
        values.push_back(lines[0].substr(start, bar - start));
    values.push_back(lines[0].substr(start));
    ASSERT_EQ(values.size(), std::size(kLimits) + 1);
    for (std::size_t i = 0; i < std::size(kLimits); ++i) {
        SCOPED_TRACE(kLimits[i].column);
        ExpectSavedNumber(std::strtod(values[i + 1].c_str(), nullptr), kLimits[i].hundredths);
    }
#endif
    Close("limits", created);
}

// Values that contradict their column, sent by the script as raw bytes: a
// fixed-width value of another length, a date outside the calendar; and a
// value without a text form. Each is an error naming the column and its
// type, and nothing is appended. (FreeTDS
// cuts a value longer than its column's declared size to that size before
// DB-Library hands it over, so the lengths here are the shorter ones.)
struct ContradictionCase {
    const char* type;  // the script's declaration
    const char* bytes;
    const char* message;
};

const ContradictionCase kContradictions[] = {
    {"int raw", "0x0101", "Column odd holds a value that is not a valid int."},
    {"smallint raw", "0x01", "Column odd holds a value that is not a valid smallint."},
    {"bigint raw", "0x0101", "Column odd holds a value that is not a valid bigint."},
    {"float raw", "0x0000C03F", "Column odd holds a value that is not a valid float."},
    {"money raw", "0x01000000", "Column odd holds a value that is not a valid money."},
    {"uniqueidentifier raw", "0x0102030405060708",
     "Column odd holds a value that is not a valid uniqueidentifier."},
    // Day -2147483646; the first tick of the day after 9999-12-31; a tick count
    // far beyond one day; a smalldatetime of minute 1440.
    {"datetime raw", "0x0200008000000000",
     "Column odd holds a value that is not a valid datetime."},
    {"datetime raw", "0x7F242D0000828B01",
     "Column odd holds a value that is not a valid datetime."},
    {"datetime raw", "0x00000000FFFFFF7F",
     "Column odd holds a value that is not a valid datetime."},
    {"smalldatetime raw", "0x0000A005",
     "Column odd holds a value that is not a valid smalldatetime."},
    // FreeTDS hands over a sql_variant's value without its base type, and
    // dbconvert has no conversion for it: never its bytes as characters.
    {"sql_variant", "0x414243",
     "Column odd is of type sql_variant, whose values cannot be converted to text."},
};

class ContradictionTest : public TransferTest {
  protected:
    void SetUp() override {
        int number = 0;
        for (const ContradictionCase& c : kContradictions)
            serverScript += "query odd " + std::to_string(++number) +
                            "$\nresult n int not null, odd " + c.type + "\nrow 1, " + c.bytes +
                            "\n";
        TransferTest::SetUp();
    }
};

TEST_F(ContradictionTest, AValueThatContradictsItsColumnIsAnErrorNamingIt) {
    int number = 0;
    for (const ContradictionCase& c : kContradictions) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.bytes);
        QueryHandle* query = Execute("SELECT odd " + std::to_string(++number));
        ASSERT_NE(query, nullptr);
        std::string table = "odd" + std::to_string(number);
        SavedDataHandle* created = nullptr;
        ASSERT_EQ(CreateSavedData(query, Location(TablePath(table)), &created, errorText), 0)
            << errorText;
        int16_t recordWritten = -1;
        EXPECT_EQ(ReadNextDynaSetRecord(query, created, &recordWritten, errorText), 1);
        EXPECT_STREQ(errorText, c.message);
        EXPECT_EQ(recordWritten, 0);
        int32_t count = -1;
        EXPECT_EQ(GetNRecordsInSavedData(nullptr, created, &count, errorText), 0);
        EXPECT_EQ(count, 0);
        CloseSQLQuery(&query, nullptr);
        Close(table, created);
    }
}

}  // namespace
}  // namespace transfer_test

namespace transfer_test {
namespace {

// A server that sends two rows and then drops the connection in the middle
// of the result: the transfer reports it, and the table keeps both records.
class DroppedConnectionTest : public execution_test::ExecutionTest {
  protected:
    void SetUp() override {
        serverScript =
            "query select\nresult n int not null, name varchar(10) not null\n"
            "row 1, 'one'\nrow 2, 'two'\ndrop\n"
            "query .\ndone 0\n";
        ExecutionTest::SetUp();
    }
};

// A server that sends 100 rows and then breaks the result off with an
// error (severity 16) and DONE's error bit, as SQL Server does when a value
// of a later row fails: the transfer fails with the server's text.
class ServerErrorTest : public execution_test::ExecutionTest {
  protected:
    void SetUp() override {
        serverScript =
            "query select\nresult n int not null, name varchar(10) not null\n"
            "row 1, 'one'\nrepeat 99\n"
            "fail 8115 16 Arithmetic overflow error converting expression to data type int.\n"
            "query .\ndone 0\n";
        ExecutionTest::SetUp();
    }
};

TEST_F(ServerErrorTest, AnErrorAfterTheRowsFailsTheTransferWithTheServersText) {
    QueryHandle* query = Execute("SELECT n, name FROM numbers");
    ASSERT_NE(query, nullptr);
    SavedDataHandle* created = nullptr;
    ASSERT_EQ(CreateSavedData(query, Location(TablePath("failed")), &created, errorText), 0)
        << errorText;
    int written = 0;
    ReturnCode code = 0;
    for (int call = 0; call < 200; ++call) {
        int16_t recordWritten = 0;
        code = ReadNextDynaSetRecord(query, created, &recordWritten, errorText);
        if (code != 0 || recordWritten == 0) break;
        ++written;
    }
    EXPECT_EQ(written, 100);
    EXPECT_EQ(code, 1);
    EXPECT_STREQ(errorText, "Arithmetic overflow error converting expression to data type int.");
    // The host's own message handler still heard the server.
    bool heard = false;
    for (const std::string& message : vodrix_test::TdsServerFixture::Messages())
        heard = heard || message.find("8115") != std::string::npos;
    EXPECT_TRUE(heard);
    // The connection serves the next statement.
    CloseSQLQuery(&query, nullptr);
    QueryHandle* next = Execute("SELECT n, name FROM numbers");
    EXPECT_NE(next, nullptr);
    CloseSQLQuery(&next, nullptr);
    EXPECT_EQ(CloseSavedData(Location(TablePath("failed")), &created, errorText), 0) << errorText;
}

TEST_F(DroppedConnectionTest, TheTransferReportsTheBrokenConnection) {
    QueryHandle* query = Execute("SELECT n, name FROM numbers");
    ASSERT_NE(query, nullptr);
    std::string table = TablePath("dropped");
    SavedDataHandle* created = nullptr;
    ASSERT_EQ(CreateSavedData(query, Location(table), &created, errorText), 0) << errorText;
    int written = 0;
    ReturnCode code = 0;
    for (int call = 0; call < 10; ++call) {
        int16_t recordWritten = 0;
        code = ReadNextDynaSetRecord(query, created, &recordWritten, errorText);
        if (code != 0 || recordWritten == 0) break;
        ++written;
    }
    EXPECT_EQ(written, 2);
    EXPECT_EQ(code, 1);
    EXPECT_STREQ(errorText, "Failure on fetching record.");
    CloseSQLQuery(&query, nullptr);
    EXPECT_EQ(DisconnectDataSource(created, errorText), 0) << errorText;
    // An independent reader opens the table with both records.
    EXPECT_EQ(vodrix_test::XBaseRecordCount(table), 2);
    EXPECT_EQ(CloseSavedData(Location(table), &created, errorText), 0) << errorText;
}

}  // namespace
}  // namespace transfer_test
