// The host's side of a session: the DB-Library connection it opens itself
// (FreeTDS), and the records the driver borrows from it: SessionRecord,
// SessionOptions, and the ConnectionBlock whose Statement holds the
// MessageSink and the DBPROCESS.
#pragma once

#include <string>

#include "vodrix.h"

namespace report {

struct ServerLogin {
    std::string server;  // host:port, or a server name from freetds.conf
    std::string user;
    std::string database;
    int loginTimeout = 30;  // seconds
    int queryTimeout = 0;   // seconds; 0 waits as long as the server takes
};

class HostSession {
  public:
    // Without a login the session has no connection: enough to build statements.
    explicit HostSession(char quoteChar);
    HostSession(char quoteChar, const ServerLogin& login, std::string& password);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    SessionRecord* Record() { return &session_; }
    // Takes what the driver left in the MessageSink (CP1252), emptying it.
    std::string TakeSinkMessage();
    // Why the last call failed, in UTF-8: the server's own text when it sent
    // one, else the client library's; empty when neither said anything.
    static std::string Cause();
    // Whether the client library gave up waiting for the server.
    static bool TimedOut();

  private:
    void Connect(const ServerLogin& login, std::string& password);
    void Execute(const char* statement);

    MessageSink sink_{};
    ConnectionBlock block_{};
    SessionOptions options_{};
    SessionRecord session_{};
    void* connection_ = nullptr;  // DBPROCESS*
    bool initialised_ = false;
};

}  // namespace report
