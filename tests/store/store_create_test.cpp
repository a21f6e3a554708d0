// Creating a table over an existing one: a create that fails leaves the old
// files exactly as they were, and one that succeeds leaves no temporary file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/store/fixture_table.h"

namespace {

namespace fs = std::filesystem;

const char* const kExtensions[] = {"dbf", "dbt", "mdx"};

std::vector<fixture::Field> TooLongRecord() {
    std::vector<fixture::Field> fields;
    for (int f = 0; f < 260; ++f) fields.push_back({"F" + std::to_string(f), 'C', 254, 0});
    return fields;
}

struct CreateCase {
    const char* name;
    const char* readOnly;  // the extension of the file made read-only, or null
    std::vector<fixture::Field> fields;
    bool memo;
    const char* failure;  // a part of the message, or null when the create succeeds
};

TEST(StoreCreate, FailureKeepsTheOldSetAndSuccessReplacesIt) {
    const CreateCase cases[] = {
        {"read-only table file", "dbf", {{"NAME", 'C', 10, 0}}, false, "read-only"},
        {"read-only memo file", "dbt", {{"NAME", 'C', 10, 0}}, true, "read-only"},
        {"read-only index", "mdx", {{"NAME", 'C', 10, 0}}, false, "read-only"},
        // Fails after the memo file and the index are made.
        {"record too long", nullptr, TooLongRecord(), true, "longer than 65535"},
        {"replaced by a table without memo", nullptr, {{"NAME", 'C', 10, 0}}, false, nullptr},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::TempDir dir;
        std::string path = dir.File("t.dbf");
        ASSERT_EQ(fixture::CreateTable(path, {{"AMOUNT", 'F', 20, 5}, {"NOTES", 'M', 10, 0}}, true),
                  0);
        std::vector<std::vector<uint8_t>> before;
        for (const char* extension : kExtensions)
            before.push_back(fixture::ReadFile(dir.File(std::string("t.") + extension)));
        std::string readOnly = c.readOnly ? dir.File(std::string("t.") + c.readOnly) : "";
        if (c.readOnly) fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read);

        int32_t code = fixture::CreateTable(path, c.fields, c.memo);
        if (c.readOnly) fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add);

        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        if (c.failure) {
            EXPECT_LT(code, 0);
            EXPECT_NE(fixture::Message(code).find(c.failure), std::string::npos)
                << fixture::Message(code);
            EXPECT_EQ(names, (std::vector<std::string>{"t.dbf", "t.dbt", "t.mdx"}));
            for (std::size_t f = 0; f < before.size(); ++f)
                EXPECT_EQ(fixture::ReadFile(dir.File(std::string("t.") + kExtensions[f])),
                          before[f])
                    << kExtensions[f];
        } else {
            EXPECT_EQ(code, 0) << fixture::Message(code);
            EXPECT_EQ(names, (std::vector<std::string>{"t.dbf", "t.mdx"}));
            fixture::Handles handles;
            ASSERT_EQ(fixture::OpenTable(path, handles, false), 0);
            fixture::Layout layout(handles.data);
            EXPECT_EQ(layout.Count(), 2);  // RecordNum and NAME
            EXPECT_EQ(fixture::CloseTable(handles), 0);
        }
    }
}

}  // namespace
