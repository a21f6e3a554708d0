// Opening the DB-Library connection with FreeTDS the way a report engine
// does, with handlers that print what the client and the server report.
#include "session.h"

#include <sybdb.h>
#include <sybfront.h>

#include <cstdio>
#include <cstring>

#include "cp1252.h"
#include "host_error.h"

namespace report {
namespace {

int ClientError(DBPROCESS*, int severity, int dberr, int, char* dberrstr, char* oserrstr) {
    std::fprintf(stderr, "vodrix-report: client library: %s (error %d, severity %d)%s%s\n",
                 dberrstr ? Cp1252ToUtf8(dberrstr).c_str() : "", dberr, severity,
                 oserrstr ? ": " : "", oserrstr ? oserrstr : "");
    return INT_CANCEL;
}

// Informational messages (severity 0 to 10, such as a change of database) are not shown.
int ServerMessage(DBPROCESS*, DBINT number, int, int severity, char* text, char* server, char*,
                  int line) {
    if (severity > 10) {
        std::fprintf(stderr, "vodrix-report: server %s: message %d, severity %d, line %d: %s\n",
                     server ? server : "", static_cast<int>(number), severity, line,
                     text ? Cp1252ToUtf8(text).c_str() : "");
    }
    return 0;
}

class Login {
  public:
    Login() : login_(dblogin()) {
        if (login_ == nullptr) throw HostError(kExitConnection, "cannot make a login record");
    }
    ~Login() { dbloginfree(login_); }
    Login(const Login&) = delete;
    Login& operator=(const Login&) = delete;
    LOGINREC* Get() { return login_; }

  private:
    LOGINREC* login_;
};

}  // namespace

HostSession::HostSession(char quoteChar) {
    options_.QuoteChar = quoteChar;
    block_.Statement.Sink = &sink_;
    session_.Connection = &block_;
    session_.Options = &options_;
}

HostSession::HostSession(char quoteChar, const ServerLogin& login, std::string& password)
    : HostSession(quoteChar) {
    Connect(login, password);
    block_.Statement.Connection = connection_;
}

HostSession::~HostSession() {
    if (connection_ != nullptr) dbclose(static_cast<DBPROCESS*>(connection_));
    if (initialised_) dbexit();
}

void HostSession::Connect(const ServerLogin& login, std::string& password) {
    if (dbinit() == FAIL) throw HostError(kExitConnection, "cannot initialise the client library");
    initialised_ = true;
    dberrhandle(ClientError);
    dbmsghandle(ServerMessage);
    Login record;
    DBSETLUSER(record.Get(), login.user.c_str());
    DBSETLPWD(record.Get(), password.c_str());
    // The password is needed no longer than the login record holds it.
    explicit_bzero(password.data(), password.size());
    password.clear();
    // A single-byte client character set keeps lengths in bytes, as the driver expects.
    DBSETLCHARSET(record.Get(), "CP1252");
    DBSETLAPP(record.Get(), "vodrix-report");
    DBPROCESS* connection = dbopen(record.Get(), login.server.c_str());
    if (connection == nullptr) {
        throw HostError(kExitConnection, "cannot log in to " + login.server + " as " + login.user);
    }
    connection_ = connection;
    if (!login.database.empty() && dbuse(connection, login.database.c_str()) == FAIL) {
        throw HostError(kExitConnection, "cannot use the database " + login.database);
    }
    // Memo and picture columns come whole, not cut at the server's default text size.
    Execute("SET TEXTSIZE 2147483647");
}

void HostSession::Execute(const char* statement) {
    auto* connection = static_cast<DBPROCESS*>(connection_);
    if (dbcmd(connection, statement) == FAIL || dbsqlexec(connection) == FAIL) {
        throw HostError(kExitConnection, std::string("the server refused ") + statement);
    }
    while (dbresults(connection) == SUCCEED) {
        for (RETCODE row = dbnextrow(connection); row != NO_MORE_ROWS && row != FAIL;
             row = dbnextrow(connection)) {
        }
    }
}

std::string HostSession::TakeSinkMessage() {
    std::string text(sink_.Text, strnlen(sink_.Text, sizeof sink_.Text));
    sink_.Text[0] = '\0';
    return text;
}

}  // namespace report
