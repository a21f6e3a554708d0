// QueryHandle: what QueryExecuteSQL hands to the host, and what a saved-data
// handle keeps of its query: private copies of the session records and the
// statement being read. Hosts see it only as an opaque pointer.
#pragma once

#include <memory>

#include "query/statement.h"
#include "vodrix.h"

struct QueryHandle {
    // Replaces the session copy by a copy of `session` whose Options points
    // to an owned copy of the caller's SessionOptions (null when the caller
    // has none). The caller's records are never kept or released.
    void CopySession(const SessionRecord& session);
    // Borrows the host statement's sink and connection and copies its text.
    bool Bind(const SqlStatementRecord& host) { return Statement.Bind(host); }
    bool Bind(const QueryHandle& other) { return Statement.Bind(other.Statement); }

    std::unique_ptr<SessionRecord> Session;  // its Options points to the owned copy below
    vodrix::SqlStatement Statement;

  private:
    std::unique_ptr<SessionOptions> sessionOptions_;  // null when the caller had none
};

namespace vodrix {

// Copies the MessageSink text of the query's statement into errorText,
// empties the sink and answers 1.
ReturnCode TakeMessage(const QueryHandle& query, char* errorText);

}  // namespace vodrix
