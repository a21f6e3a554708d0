// TdsServerFixture: runs vodrix-tdsserver for one test on a free loopback port
// with a fresh copy of a database (the sample database unless told otherwise)
// or a script of answers, and points FreeTDS at it.
//
//   TdsServerFixture server;                     // sample database
//   TdsServerOptions options;
//   options.database = path;                     // a copy of another .sqlite, or
//   options.script = path;                       // script mode (see tools/tdsserver/script.h)
//   TdsServerFixture server(options);
//   ASSERT_TRUE(server.started()) << server.error();
//   DBPROCESS* db = server.open();               // logged in, database in use
//
// On start it writes freetds.conf (tds version = 7.1 or the options', client charset = CP1252,
// section serverName() = host 127.0.0.1 and the port) into its own temporary
// directory and sets FREETDSCONF to it; it also sets the environment variable
// kPasswordEnv to a password made for this run, which the server checks and
// command-line tools can take (tsql -P "$VODRIX_TEST_PASSWORD"). The destructor
// closes the connections it opened, stops the server and removes the directory.
// One fixture at a time per process: FREETDSCONF is process-wide.
//
// A Win32 test under Wine cannot start the Linux server itself: there the
// fixture asks tests/support/with_tds_server.sh, which runs the program, to
// start and stop it (same options; tempDir() is the script's request folder).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/client_library.h"

namespace vodrix_test {

struct TdsServerOptions {
    std::string database;  // .sqlite to copy; empty: the sample database
    std::string script;    // script file; with an empty database no database is served
    std::string user = "vodrix";
    bool verbose = false;    // the server logs each batch on standard error
    int compatibility = 80;  // the database's compatibility level (--compatibility)
    // The protocol FreeTDS asks for (Linux; under Wine the script's 7.1 holds).
    std::string tdsVersion = "7.1";
};

class TdsServerFixture {
  public:
    static constexpr const char* kPasswordEnv = "VODRIX_TEST_PASSWORD";

    explicit TdsServerFixture(TdsServerOptions options = {});
    ~TdsServerFixture();
    TdsServerFixture(const TdsServerFixture&) = delete;
    TdsServerFixture& operator=(const TdsServerFixture&) = delete;

    bool started() const { return port_ != 0; }
    const std::string& error() const { return error_; }
    std::string host() const { return "127.0.0.1"; }
    uint16_t port() const { return port_; }
    const std::string& user() const { return options_.user; }
    const std::string& password() const { return password_; }
    const std::string& serverName() const { return serverName_; }      // section of freetds.conf
    const std::string& databaseName() const { return databaseName_; }  // for dbuse / USE
    const std::string& tempDir() const { return dir_; }
    const std::string& confPath() const { return conf_; }
    const std::string& databasePath() const { return dbCopy_; }  // the served copy
    long serverPid() const { return pid_; }  // the server process (Linux); -1 under Wine

    // dbinit, dblogin (user, password, DBSETLCHARSET CP1252), dbopen and dbuse
    // of databaseName(); null on failure (messages()). The fixture closes it.
    DBPROCESS* open(const std::string& password = {});
    // Server messages and client errors received through the fixture's
    // handlers since the last clearMessages(), "number: text" each.
    static std::vector<std::string> messages();
    // The server messages alone since the last clearMessages(), "number/class" each.
    static std::vector<std::string> messageClasses();
    static void clearMessages();
    // The path of the program vodrix-tdsserver and of the built sample database.
    static std::string serverProgram();
    static std::string sampleDatabase();

  private:
    bool start();

    TdsServerOptions options_;
    std::string error_, password_, databaseName_, dir_, conf_, dbCopy_;
    std::string serverName_ = "vodrix";
    long pid_ = -1;          // the server process (Linux)
    std::string requestId_;  // the request to with_tds_server.sh (Win32)
    uint16_t port_ = 0;
    std::vector<DBPROCESS*> opened_;
};

}  // namespace vodrix_test
