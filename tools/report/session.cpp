// Opening the DB-Library connection with FreeTDS the way a report engine
// does. The handlers print nothing: they keep what the server and the client
// library said, so that a failure is told in one line with its cause.
#include "session.h"

#include <netdb.h>
#include <sybdb.h>
#include <sybfront.h>

#include <cstring>

#include "cp1252.h"
#include "host_error.h"
#include "stop_signal.h"

namespace report {
namespace {

// The first severe server message and the first client error of the
// process: the earliest is the cause, what follows are its consequences.
struct Diagnostics {
    std::string server;
    std::string client;
    bool timedOut = false;
};
Diagnostics diagnostics;

int ClientError(DBPROCESS*, int, int dberr, int oserr, char* dberrstr, char* oserrstr) {
    if (dberr == SYBETIME) diagnostics.timedOut = true;
    if (diagnostics.client.empty() && dberrstr != nullptr) {
        diagnostics.client = Cp1252ToUtf8(dberrstr);
        // The system's text only when the system reported an error.
        if (oserr != DBNOERR && oserr != 0 && oserrstr != nullptr && oserrstr[0] != '\0') {
            diagnostics.client += std::string(" (") + oserrstr + ")";
        }
    }
    return INT_CANCEL;
}

// Informational messages (severity 0 to 10, such as a change of database) are not kept.
int ServerMessage(DBPROCESS*, DBINT, int, int severity, char* text, char*, char*, int) {
    if (severity > 10 && diagnostics.server.empty() && text != nullptr) {
        diagnostics.server = Cp1252ToUtf8(text);
    }
    return 0;
}

// Asked by the client library while it waits for the server: a stop signal
// cancels the command in progress.
int InterruptRequested(void*) {
    return StopSignal() != 0 ? TRUE : FALSE;
}
int CancelOnInterrupt(void*) {
    return INT_CANCEL;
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

// host:port names a host that must be found first: the client library would
// say only that no server of that name is configured.
void RequireKnownHost(const ServerLogin& login) {
    const std::size_t colon = login.server.rfind(':');
    if (colon == std::string::npos) return;
    const std::string host = login.server.substr(0, colon);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (found != nullptr) freeaddrinfo(found);
    if (status == 0) return;
    throw HostError(kExitConnection, "cannot log in to " + login.server + " as " + login.user +
                                         ": the host " + host + " is not found (" +
                                         gai_strerror(status) + ")");
}

std::string WithCause(std::string message) {
    const std::string cause = HostSession::Cause();
    return cause.empty() ? message : message + ": " + cause;
}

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

std::string HostSession::Cause() {
    return diagnostics.server.empty() ? diagnostics.client : diagnostics.server;
}

bool HostSession::TimedOut() {
    return diagnostics.timedOut;
}

void HostSession::Connect(const ServerLogin& login, std::string& password) {
    if (dbinit() == FAIL) throw HostError(kExitConnection, "cannot initialise the client library");
    initialised_ = true;
    dberrhandle(ClientError);
    dbmsghandle(ServerMessage);
    dbsetlogintime(login.loginTimeout);
    Login record;
    DBSETLUSER(record.Get(), login.user.c_str());
    DBSETLPWD(record.Get(), password.c_str());
    // The password is needed no longer than the login record holds it.
    explicit_bzero(password.data(), password.size());
    password.clear();
    // A single-byte client character set keeps lengths in bytes, as the driver expects.
    DBSETLCHARSET(record.Get(), "CP1252");
    DBSETLAPP(record.Get(), "vodrix-report");
    // A protocol of SQL Server unless freetds.conf names one: left to try
    // versions by itself, the client library falls back to Sybase's after a
    // login that timed out, and that one's farewell waits for ever.
    DBSETLVERSION(record.Get(), DBVERSION_74);
    RequireKnownHost(login);
    DBPROCESS* connection = dbopen(record.Get(), login.server.c_str());
    StopIfSignalled();
    if (connection == nullptr && login.server.find(':') == std::string::npos &&
        diagnostics.server.empty() &&
        diagnostics.client.find("not found in configuration") != std::string::npos) {
        throw HostError(kExitConnection, "cannot log in to " + login.server +
                                             ": no server of that name is configured in "
                                             "freetds.conf (give host:port for another)");
    }
    if (connection == nullptr) {
        if (diagnostics.timedOut) {
            throw HostError(kExitConnection, "cannot log in to " + login.server + " as " +
                                                 login.user + ": no answer within " +
                                                 std::to_string(login.loginTimeout) + " s");
        }
        throw HostError(kExitConnection,
                        WithCause("cannot log in to " + login.server + " as " + login.user));
    }
    connection_ = connection;
    dbsetinterrupt(connection, InterruptRequested, CancelOnInterrupt);
    if (!login.database.empty() && dbuse(connection, login.database.c_str()) == FAIL) {
        throw HostError(kExitConnection, WithCause("cannot use the database " + login.database));
    }
    // Memo and picture columns come whole, not cut at the server's default text size.
    Execute("SET TEXTSIZE 2147483647");
    // The query's own wait starts after the login and the set-up.
    dbsettime(login.queryTimeout);
}

void HostSession::Execute(const char* statement) {
    auto* connection = static_cast<DBPROCESS*>(connection_);
    if (dbcmd(connection, statement) == FAIL || dbsqlexec(connection) == FAIL) {
        StopIfSignalled();
        throw HostError(kExitConnection, WithCause(std::string("the server refused ") + statement));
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
