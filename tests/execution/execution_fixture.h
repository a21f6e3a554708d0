// The host side of the execution tests: a test server with its DB-Library
// connection, the host records a report engine fills for it, and the store
// library in the Windows directory's brelloq folder for InitInfoLib (a
// temporary one on Linux, the Wine prefix's own under Wine).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"
#include "tests/support/tds_server_fixture.h"
#include "vodrix.h"

namespace execution_test {

class ExecutionTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Points the host's statement at another connection (DBBUFFER tests).
    void UseConnection(DBPROCESS* connection);
    // Replaces the test server by one at another compatibility level, with
    // the same options otherwise, and points the host's statement at it.
    void ServeAtLevel(int compatibility);
    // QueryExecuteSQL on the host's session; fails the test unless it answers 0.
    QueryHandle* Execute(const std::string& text);
    // A location whose Path is `path` (any length).
    SavedDataLocation* Location(const std::string& path);
    std::string TablePath(const std::string& name) const;
    // The field list of a .dbf as perl's XBase reads it: "NAME TYPE LENGTH DECIMALS".
    static std::vector<std::string> XBaseFields(const std::string& table);

    vodrix_test::TdsServerOptions serverOptions;  // set before SetUp to serve another database
    // Set before SetUp to have the server play this script (script mode); it
    // is written into `dir` and removed with it.
    std::string serverScript;
    std::unique_ptr<vodrix_test::TdsServerFixture> server;
    DBPROCESS* connection = nullptr;
    MessageSink sink{};
    ConnectionBlock block{};
    SessionOptions options{};
    SessionRecord session{};
    char errorText[1024] = {};
    std::filesystem::path dir;

  private:
    // Starts the server of serverOptions and opens its connection.
    void StartServer();

    std::unique_ptr<test_support::TempDir> temp_;  // dir
    std::vector<std::unique_ptr<unsigned char[]>> locations_;
};

}  // namespace execution_test
