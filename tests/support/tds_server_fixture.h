// TdsServerFixture: runs vodrix-tdsserver for one test on a free loopback port
// with a fresh copy of a database (the sample database unless told otherwise)
// or a script of answers, and points FreeTDS at it.
//
//   TdsServerFixture server;                     // sample database
//   TdsServerOptions options;
//   options.database = path;                     // a copy of another .sqlite, or
//   options.script = path;                       // script mode (see tools/tdsserver/script.h)
//   TdsServerFixture server(options);
//   ASSERT_TRUE(server.Started()) << server.Error();
//   DBPROCESS* db = server.Open();               // logged in, database in use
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

    bool Started() const { return port_ != 0; }
    const std::string& Error() const { return error_; }
    std::string Host() const { return "127.0.0.1"; }
    uint16_t Port() const { return port_; }
    const std::string& User() const { return options_.user; }
    const std::string& Password() const { return password_; }
    const std::string& ServerName() const { return serverName_; }      // section of freetds.conf
    const std::string& DatabaseName() const { return databaseName_; }  // for dbuse / USE
    const std::string& TempDir() const { return dir_; }
    const std::string& ConfPath() const { return conf_; }
    const std::string& DatabasePath() const { return dbCopy_; }  // the served copy
    long ServerPid() const { return pid_; }  // the server process (Linux); -1 under Wine

    // dbinit, dblogin (user, password, DBSETLCHARSET CP1252), dbopen and dbuse
    // of DatabaseName(); null on failure (Messages()). The fixture closes it.
    DBPROCESS* Open(const std::string& password = {});
    // Server messages and client errors received through the fixture's
    // handlers since the last ClearMessages(), "number: text" each.
    static std::vector<std::string> Messages();
    // The server messages alone since the last ClearMessages(), "number/class" each.
    static std::vector<std::string> MessageClasses();
    static void ClearMessages();
    // The path of the program vodrix-tdsserver and of the built sample database.
    static std::string ServerProgram();
    static std::string SampleDatabase();

  private:
    bool Start();

    TdsServerOptions options_;
    std::string error_, password_, databaseName_, dir_, conf_, dbCopy_;
    std::string serverName_ = "vodrix";
    long pid_ = -1;          // the server process (Linux)
    std::string requestId_;  // the request to with_tds_server.sh (Win32)
    uint16_t port_ = 0;
    std::vector<DBPROCESS*> opened_;
};

}  // namespace vodrix_test
