// The host side of the execution tests.
#include "execution_fixture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tests/common/built_library.h"
#include "tests/common/temp_dir.h"
#include "tests/support/windows_directory.h"
#include "tests/support/xbase_reader.h"

namespace execution_test {

namespace fs = std::filesystem;

// A failed ASSERT returns from this function only, so callers have to test HasFatalFailure before
// they use the connection.
void ExecutionTest::StartServer() {
    server = std::make_unique<vodrix_test::TdsServerFixture>(serverOptions);
    ASSERT_TRUE(server->Started()) << server->Error();
    connection = server->Open();
    ASSERT_NE(connection, nullptr);
}

void ExecutionTest::SetUp() {
    // Under Wine process ids repeat from run to run: the name is a random one.
    temp_ = std::make_unique<test_support::TempDir>();
    dir = temp_->Path();
    if (!serverScript.empty()) {
        const std::string script = temp_->File("server.script");
        std::ofstream file(script, std::ios::binary);
        file << serverScript;
        // Closed before the check, so that a failure while flushing counts too and the server
        // finds the whole script.
        file.close();
        ASSERT_FALSE(file.fail()) << script;
        serverOptions.script = script;
    }
    StartServer();
    if (HasFatalFailure()) return;

    ASSERT_EQ(vodrix_test::PlaceStoreLibrary(dir), "");
    ASSERT_EQ(InitInfoLib(0), 0);
    // Comes after InitInfoLib, so that this message module is the one that stays in force.
    test_support::UseBuiltLibraryMessages();

    block.Statement = {nullptr, &sink, connection};
    session.Connection = &block;
    session.Options = &options;
}

void ExecutionTest::TearDown() {
    TermInfoLib(errorText);
    // The server goes before the directory, since its script may lie in there.
    server.reset();
    temp_.reset();
}

void ExecutionTest::UseConnection(DBPROCESS* other) {
    block.Statement.Connection = other;
}

void ExecutionTest::ServeAtLevel(int compatibility) {
    // The old server is gone before the new one starts; queries made on the old connection must
    // not be used afterwards.
    server.reset();
    serverOptions.compatibility = compatibility;
    StartServer();
    if (!HasFatalFailure()) UseConnection(connection);
}

QueryHandle* ExecutionTest::Execute(const std::string& text) {
    QueryHandle* query = nullptr;
    EXPECT_EQ(QueryExecuteSQL(&session, &query, text.c_str(), errorText), 0)
        << errorText << ": " << testing::PrintToString(vodrix_test::TdsServerFixture::Messages());
    return query;
}

SavedDataLocation* ExecutionTest::Location(const std::string& path) {
    // The path starts at byte 256 and may run past the declared record. A path of 300 characters
    // needs 256 + 300 + 1 = 557 bytes; a short one still gets the full record size. The block
    // starts zeroed and stays in locations_, so the pointer is valid until the fixture is
    // destroyed.
    std::size_t size = std::max(sizeof(SavedDataLocation), 256 + path.size() + 1);
    locations_.push_back(std::make_unique<unsigned char[]>(size));
    unsigned char* bytes = locations_.back().get();
    std::memcpy(bytes + 256, path.c_str(), path.size() + 1);
    return reinterpret_cast<SavedDataLocation*>(bytes);
}

std::string ExecutionTest::TablePath(const std::string& name) const {
    return (dir / (name + ".dbf")).string();
}

std::vector<std::string> ExecutionTest::XBaseFields(const std::string& table) {
    return vodrix_test::XBaseFields(table);
}

}  // namespace execution_test
