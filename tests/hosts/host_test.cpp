// A host program's refresh through the built driver library, loaded by path:
// the statement built from host records for the test server's table of every
// type, every row moved into a saved-data table, and the records read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/driver_library.h"
#include "platform/platform.h"
#include "tests/common/built_library.h"
#include "tests/support/tds_server_fixture.h"
#include "tests/support/windows_directory.h"
#include "vodrix.h"

namespace {

namespace fs = std::filesystem;

// The columns of type_samples in table order; the saved fields carry their names.
const char* const kColumns[] = {
    "id",         "c_int",      "c_smallint",  "c_tinyint",    "c_bit",
    "c_real",     "c_float",    "c_money",     "c_smallmoney", "c_decimal",
    "c_numeric",  "c_datetime", "c_smalldt",   "c_char",       "c_varchar",
    "c_nvarchar", "c_binary",   "c_varbinary", "n_int",        "n_money",
    "n_decimal",  "n_datetime", "n_varchar",   "c_text",       "c_image"};

// Each saved record as "NAME=value" fields joined by " | ": numbers as %.15g,
// texts as they stand, text memos by their contents, pictures by the size of
// their bitmap header.
std::vector<std::string> ReadRecords(const host::DriverExports& library, SavedDataHandle* handle,
                                     char* errorText) {
    auto fetchInfo = library.FetchSavedDataInfo;
    auto countRecords = library.GetNRecordsInSavedData;
    auto readRecord = library.ReadSavedData;
    auto fetchMemo = library.FetchSDPersistentMemoField;
    auto freeMemo = library.FreeSDPersistentMemoField;
    std::vector<std::string> records;
    TableDescription* description = nullptr;
    int32_t count = -1;
    // A failure here returns an empty list, which the caller's comparison with the expected
    // records then reports.
    if (fetchInfo(nullptr, handle, &description, errorText) != 0 || !description ||
        countRecords(nullptr, handle, &count, errorText) != 0)
        return records;
    std::vector<unsigned char> image(description->RecordLength + 1u);
    // Positions run from 1 to count inclusive. A read error or a flag of 0 ends the loop early,
    // and the records gathered so far are returned, so the gap shows as a short list.
    for (int32_t position = 1; position <= count; ++position) {
        int16_t flag = 0;
        if (readRecord(nullptr, handle, position, image.data(), description->Count, &flag,
                       errorText) != 0 ||
            flag == 0)
            break;
        std::string record;
        // The entry at index 0 is left out. The first field printed is therefore f == 1, which is
        // why the separator is added only from f == 2 on.
        for (uint16_t f = 1; f < description->Count; ++f) {
            const FieldDescription& field = *description->Fields[f];
            const unsigned char* at = image.data() + field.Offset;
            double number = 0;
            int32_t reference = 0;
            std::string value;
            switch (field.Kind) {
                case kFieldByte:
                case kFieldBit:
                    number = *at;
                    break;
                case kFieldShort: {
                    int16_t n;
                    // A field may start at any offset in the record, so the number is copied out;
                    // reading it through a cast pointer could be misaligned.
                    std::memcpy(&n, at, 2);
                    number = n;
                    break;
                }
                case kFieldLong: {
                    int32_t n;
                    std::memcpy(&n, at, 4);
                    number = n;
                    break;
                }
                case kFieldDouble:
                    std::memcpy(&number, at, 8);
                    break;
                case kFieldMemo:
                case kFieldPicture:
                    // Memos and pictures keep a 4-byte reference in the record, not their
                    // contents. A reference of 0 is not fetched and the value stays empty.
                    std::memcpy(&reference, at, 4);
                    break;
                default:
                    // A text that fills its field need not end in a zero byte, so the field width
                    // bounds the search for one.
                    value.assign(reinterpret_cast<const char*>(at),
                                 strnlen(reinterpret_cast<const char*>(at), field.Width));
            }
            // This relies on the numeric kinds having values up to kFieldDouble. A new kind
            // numbered below it needs its own case in the switch, or it would fall into the text
            // branch there and print as 0 here.
            if (field.Kind <= kFieldDouble) {
                char text[64];
                // Fifteen significant digits hide the binary rounding of a double, so 1234567.89
                // prints as written, and -1000000000000 with its 13 digits still prints without an
                // exponent.
                std::snprintf(text, sizeof text, "%.15g", number);
                value = text;
            } else if (field.Kind == kFieldMemo && reference != 0) {
                void* memo = nullptr;
                if (fetchMemo(handle, &reference, &memo, errorText) == 0 && memo) {
                    // The text is copied into `value` before freeMemo releases the block.
                    value = static_cast<const char*>(memo);
                    freeMemo(nullptr, &memo, nullptr);
                }
            } else if (field.Kind == kFieldPicture && reference != 0) {
                void* picture = nullptr;
                // Set ahead of the fetch, so a failed fetch or a null block leaves this text. Both
                // expected records end with it, which means that their references are not 0 and
                // yet yield no picture.
                value = "no bitmap";
                if (fetchMemo(handle, &reference, &picture, errorText) == 0 && picture) {
                    // The fetch returns a global memory handle, not a pointer: it must be locked
                    // to reach the bytes, and it is this code that unlocks and frees it. If the
                    // lock fails, headerSize stays 0.
                    auto* bytes = static_cast<const unsigned char*>(platform::GlobalLock(picture));
                    uint32_t headerSize = 0;
                    if (bytes) std::memcpy(&headerSize, bytes, 4);
                    platform::GlobalUnlock(picture);
                    platform::GlobalFree(picture);
                    value = "bitmap header " + std::to_string(headerSize);
                }
            }
            record += (f > 1 ? " | " : "") + std::string(field.Name) + "=" + value;
        }
        records.push_back(record);
    }
    return records;
}

// The host's side: its connection to the test server, the store library in
// place, the driver loaded and initialised, and the session records.
class HostTest : public testing::Test {
  protected:
    void SetUp() override {
        server = std::make_unique<vodrix_test::TdsServerFixture>();
        ASSERT_TRUE(server->Started()) << server->Error();
        connection = server->Open();
        ASSERT_NE(connection, nullptr) << testing::PrintToString(server->Messages());
        // Memos come whole only with the text size raised.
        ASSERT_EQ(dbcmd(connection, "SET TEXTSIZE 2147483647"), SUCCEED);
        ASSERT_EQ(dbsqlexec(connection), SUCCEED);
        // DB-Library wants the results of one command used up before the next is sent, so the loop
        // drains them although nothing is read.
        while (dbresults(connection) != NO_MORE_RESULTS) {
        }
        // The random suffix keeps runs at the same time apart.
        dir = fs::temp_directory_path() / ("vodrix-host-" + std::to_string(std::random_device{}()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // PlaceStoreLibrary answers with an error text, empty on success. The store has to be
        // there before InitInfoLib below looks for it.
        ASSERT_EQ(vodrix_test::PlaceStoreLibrary(dir), "");
        driver = std::make_unique<host::DriverLibrary>(
            test_support::BuiltLibraryFile("vodrix").string());
        ASSERT_TRUE(driver->Loaded()) << driver->LoadError();
        ASSERT_EQ(driver->Get().InitInfoLib(0), 0);
        // The records point at one another: session to block, block to the sink and the
        // connection. They are members of the fixture so that they stay alive for every call that
        // is given the session.
        block.Statement = {nullptr, &sink, connection};
        session.Connection = &block;
        session.Options = &options;
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when an ASSERT stopped SetUp, so the driver may be absent
        // or not loaded here.
        if (driver && driver->Loaded()) driver->Get().TermInfoLib(errorText);
        vodrix_test::SetLanguage(dir, "");
        // The driver is terminated and unloaded before the directory with its store library is
        // deleted, since Windows refuses to delete a loaded file. The server goes last, after
        // everything that used its connection.
        driver.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        server.reset();
    }

    std::unique_ptr<vodrix_test::TdsServerFixture> server;
    DBPROCESS* connection = nullptr;
    fs::path dir;
    std::unique_ptr<host::DriverLibrary> driver;
    MessageSink sink{};
    ConnectionBlock block{};
    SessionOptions options{};
    SessionRecord session{};
    char errorText[1024] = {};
};

// Follows a host's sequence: execute the query, create the saved table, move rows until none is
// left, close the query, disconnect, open the table again and read it. Each step works on the
// handle an earlier one returned.
TEST_F(HostTest, RefreshAndReadBackOfEveryTypeThroughTheLoadedLibrary) {
    const host::DriverExports& library = driver->Get();
    // The host records hold plain char pointers, hence the casts. The strings are literals, so
    // nothing may write through them.
    TableRef table{const_cast<char*>("type_samples"), const_cast<char*>("type_samples"), {}, 0};
    TableRef* tables[] = {&table};
    std::vector<ResultColumn> columns;
    for (const char* name : kColumns)
        columns.push_back({0, 0, 0, const_cast<char*>(name), table.Alias, nullptr});
    std::vector<ResultColumn*> columnList;
    // Pointers to the elements are taken only once `columns` is complete; another push_back could
    // move its storage and leave them dangling.
    for (ResultColumn& column : columns) columnList.push_back(&column);
    FieldRef id{0, 0, 0, const_cast<char*>("id"), 0};
    // Sorting by id fixes the order of the rows, on which the comparison with the expected list
    // depends.
    SortItem byId{&id, kSortAscending};
    SortEntry sort{table.Alias, &byId};
    SortEntry* sorts[] = {&sort};
    QueryDescription query{};
    query.TableCount = 1;
    query.Tables = tables;
    query.ColumnCount = static_cast<uint16_t>(columnList.size());
    query.Columns = columnList.data();
    query.SortCount = 1;
    query.SortEntries = sorts;

    QueryHandle* executed = nullptr;
    ASSERT_EQ(library.BuildAndExecuteSQLQuery(&session, &query, &executed, errorText), 0)
        << errorText << sink.Text;

    std::vector<unsigned char> locationBytes(sizeof(SavedDataLocation));
    auto* location = reinterpret_cast<SavedDataLocation*>(locationBytes.data());
    std::string path = (dir / "types.dbf").string();
    // Strictly less leaves room for the terminating zero, which the copy below includes through
    // size() + 1.
    ASSERT_LT(path.size(), sizeof location->Path);
    std::memcpy(location->Path, path.c_str(), path.size() + 1);
    SavedDataHandle* created = nullptr;
    ASSERT_EQ(library.CreateSavedData(executed, location, &created, errorText), 0) << errorText;
    auto transfer = library.ReadNextDynaSetRecord;
    int written = 0;
    // Starts at 1 only to enter the loop. Each call sets the flag to 1 for a record moved and to 0
    // at the end, and the flag itself is added up: two rows give 1 + 1 + 0 = 2.
    for (int16_t recordWritten = 1; recordWritten == 1; written += recordWritten)
        ASSERT_EQ(transfer(executed, created, &recordWritten, errorText), 0) << errorText;
    EXPECT_EQ(written, 2);
    library.CloseSQLQuery(&executed, nullptr);

    // Read back from the table as the store describes it, opened afresh.
    ASSERT_EQ(library.DisconnectDataSource(created, errorText), 0);
    SavedDataHandle* opened = nullptr;
    // `created` is disconnected but not yet closed, so the same location now has two handles, and
    // both are closed at the end of the test.
    ASSERT_EQ(library.OpenSavedData(location, &opened, errorText), 0) << errorText;
    std::vector<std::string> records = ReadRecords(library, opened, errorText);
    // Numbers with a fraction part (real, float, money, decimal, numeric) are
    // kept in hundredths; field names are cut to eight characters.
    const std::vector<std::string> expected = {
        "id=1 | c_int=123456 | c_smalli=-1234 | c_tinyin=200 | c_bit=1 | c_real=150 | "
        "c_float=325 | c_money=1234567.89 | c_smallm=-1250 | c_decima=123456 | "
        "c_numeri=9876543.21 | c_dateti=1999/01/31 13:45:30 | c_smalld=2001/06/15 08:30:00 | "
        "c_char=abc | c_varcha=Gr\xFC\xDF"
        "e | c_nvarch=\xDCn\xEF"
        "code | c_binary=DEADBEEF | "
        "c_varbin=\x01\x02 | n_int=42 | n_money=725 | n_decima=-5 | "
        "n_dateti=2000/02/29 00:00:00 | n_varcha=hello | c_text=Some text | c_image=no bitmap",
        "id=2 | c_int=-2147483648 | c_smalli=32767 | c_tinyin=0 | c_bit=0 | c_real=-25 | "
        "c_float=-1000000000000 | c_money=-98765432.1 | c_smallm=21474836.47 | "
        "c_decima=-9999999999 | c_numeri=0 | c_dateti=1753/01/01 00:00:00 | "
        "c_smalld=1900/01/01 00:00:00 | c_char=xyzxyz | c_varcha= | c_nvarch=x | "
        "c_binary=00000000 | c_varbin=  | n_int=0 | n_money=0 | n_decima=0 | n_dateti= | "
        "n_varcha= | c_text=  | c_image=no bitmap"};
    // Comparing whole lists also catches a missing or an extra record. In hundredths, c_real=150
    // stands for 1.5 and c_money=1234567.89 for 12345.6789.
    EXPECT_EQ(records, expected);

    auto closeSaved = library.CloseSavedData;
    EXPECT_EQ(closeSaved(location, &opened, errorText), 0) << errorText;
    EXPECT_EQ(closeSaved(location, &created, errorText), 0) << errorText;
}

// The language of the Windows directory chooses the resource library beside
// the driver: with deu, the messages come from VODRSdeu.
TEST_F(HostTest, MessagesInTheLanguageOfTheWindowsDirectory) {
    auto execute = driver->Get().QueryExecuteSQL;
    QueryHandle* query = nullptr;
    // The statement must fail on the server, and the text expected next is the driver's own
    // message, taken from its message module.
    EXPECT_EQ(execute(&session, &query, "SELECT nothing FROM nowhere", errorText), 1);
    EXPECT_STREQ(errorText, "Execute SQL statement error.");

    // The language takes effect when InitInfoLib chooses a resource library, and one already
    // chosen is kept, so the driver is terminated before the setting changes.
    driver->Get().TermInfoLib(errorText);
    vodrix_test::SetLanguage(dir, "deu");
    ASSERT_EQ(driver->Get().InitInfoLib(0), 0);
    EXPECT_EQ(execute(&session, &query, "SELECT nothing FROM nowhere", errorText), 1);
    // The escape \xFC ends at the h, which is no hexadecimal digit. Before a letter from a to f
    // the literal has to be split, as in the expected records above.
    EXPECT_STREQ(errorText, "Fehler beim Ausf\xFChren der SQL-Anweisung.");
    // Two failed executions must leave no query handle behind, since nothing here would close it.
    EXPECT_EQ(query, nullptr);
}

}  // namespace
