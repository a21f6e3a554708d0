// A saved-data table's files where an export fails or runs in an unusual
// order: no file is left behind by an invalidation, a failed description
// leaves the host's pointer alone, a refused create keeps the old table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "execution_fixture.h"
#include "saveddata/handle.h"

namespace execution_test {

namespace {

namespace fs = std::filesystem;

// Keeps one query with a memo column open for each test, from which CreateWithMemo makes tables of
// three files. The tests then invalidate, describe or overwrite such a table and look at the files
// on disk through Files and Contents, not only at the answers.
class FileSetFailuresTest : public ExecutionTest {
  protected:
    // Which of the table's three files exist: "dbf dbt mdx" with '-' for a missing one.
    static std::string Files(const std::string& table) {
        // Cuts the three letters of the extension and keeps the dot, so "open.dbf" becomes "open."
        // and each extension can be appended. The path must end in a three-letter extension.
        std::string stem = table.substr(0, table.size() - 3);
        return std::string(fs::exists(stem + "dbf") ? "dbf" : "-") + " " +
               (fs::exists(stem + "dbt") ? "dbt" : "-") + " " +
               (fs::exists(stem + "mdx") ? "mdx" : "-");
    }
    static std::string Contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    void SetUp() override {
        ExecutionTest::SetUp();
        // The notes column is what gives the table its .dbt file.
        query = Execute("SELECT customer_id, notes FROM customers");
        ASSERT_NE(query, nullptr);
    }
    void TearDown() override {
        // The query is closed first, while the library is still initialised and the server behind
        // its connection still runs.
        CloseSQLQuery(&query, nullptr);
        ExecutionTest::TearDown();
    }
    // A table with a memo file, made through CreateSavedData, and closed again
    // when `disconnected`.
    SavedDataHandle* CreateWithMemo(const std::string& path, bool disconnected) {
        SavedDataHandle* handle = nullptr;
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // The handle may thus be null further down, and callers check it.
        EXPECT_EQ(CreateSavedData(query, Location(path), &handle, errorText), 0) << errorText;
        EXPECT_EQ(Files(path), "dbf dbt mdx");
        if (handle && disconnected) {
            EXPECT_EQ(DisconnectDataSource(handle, errorText), 0) << errorText;
        }
        return handle;
    }

    QueryHandle* query = nullptr;
};

TEST_F(FileSetFailuresTest, InvalidationLeavesNoFileWhetherOpenOrDisconnected) {
    for (bool disconnected : {false, true}) {
        // Each round has its own table name, so files left by the first cannot be taken for those
        // of the second.
        std::string path = TablePath(disconnected ? "disconnected" : "open");
        SavedDataHandle* handle = CreateWithMemo(path, disconnected);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(InvalidSavedData(Location(path), handle, errorText), 0) << errorText;
        EXPECT_EQ(Files(path), "- - -") << (disconnected ? "disconnected" : "open");
    }
}

TEST_F(FileSetFailuresTest, FailedDescriptionLeavesTheOutArgumentAlone) {
    std::string path = TablePath("described");
    // A closed table without a field list: the store cannot describe it.
    SavedDataHandle* handle = CreateWithMemo(path, true);
    ASSERT_NE(handle, nullptr);
    TableDescription* description = nullptr;
    ASSERT_EQ(FreeSavedDataInfo(handle, &description, nullptr), 0);
    // Any address that no description can have will do; it is only compared, never followed.
    auto* untouched = reinterpret_cast<TableDescription*>(&block);
    description = untouched;
    EXPECT_EQ(FetchSavedDataInfo(nullptr, handle, &description, errorText), 1);
    EXPECT_STRNE(errorText, "");
    EXPECT_EQ(description, untouched);

    // With the table open again the same call succeeds, so the failure above came from the closed
    // table and not from the arguments.
    ASSERT_EQ(ReconnectDataSource(handle, errorText), 0) << errorText;
    ASSERT_EQ(FetchSavedDataInfo(nullptr, handle, &description, errorText), 0) << errorText;
    // The host receives the handle's own description and not a copy, so it must not free it by
    // itself.
    EXPECT_EQ(description, handle->Description.get());
    ASSERT_EQ(InvalidSavedData(Location(path), handle, errorText), 0) << errorText;
}

TEST_F(FileSetFailuresTest, CreateOverAReadOnlyTableFailsAndKeepsIt) {
    std::string path = TablePath("kept");
    // Disconnected, so the files are closed and their contents can be compared before and after.
    SavedDataHandle* first = CreateWithMemo(path, true);
    ASSERT_NE(first, nullptr);
    std::string stem = path.substr(0, path.size() - 3);
    std::string before[] = {Contents(stem + "dbf"), Contents(stem + "dbt"), Contents(stem + "mdx")};
    // Only the .dbf loses its write permission. The other two could still be overwritten, so their
    // unchanged contents show that the refusal came before any of the three was touched.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // Other columns and no memo, so a table written over the old one would differ from it.
    QueryHandle* other = Execute("SELECT customer_id, name FROM customers");
    ASSERT_NE(other, nullptr);
    SavedDataHandle* second = nullptr;
    EXPECT_EQ(CreateSavedData(other, Location(path), &second, errorText), 1);
    EXPECT_NE(std::string(errorText).find("read-only"), std::string::npos) << errorText;
    EXPECT_EQ(Contents(stem + "dbf"), before[0]);
    EXPECT_EQ(Contents(stem + "dbt"), before[1]);
    EXPECT_EQ(Contents(stem + "mdx"), before[2]);

    // Deleting null does nothing, so this holds whether or not the refused create set the pointer.
    delete second;
    // Write permission has to be back before the table is reopened and its files are deleted.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_EQ(ReconnectDataSource(first, errorText), 0) << errorText;
    ASSERT_EQ(InvalidSavedData(Location(path), first, errorText), 0) << errorText;
    CloseSQLQuery(&other, nullptr);
}

}  // namespace
}  // namespace execution_test
