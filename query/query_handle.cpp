// QueryHandle: owned copies of the host's session records beside the statement.
#include "query/query_handle.h"

#include <new>

QueryHandle::~QueryHandle() {
    ReleaseSession();
}

void QueryHandle::ReleaseSession() {
    if (!Session) return;
    delete Session->Options;
    delete Session;
    Session = nullptr;
}

bool QueryHandle::CopySession(const SessionRecord& session) {
    ReleaseSession();
    Session = new (std::nothrow) SessionRecord(session);
    if (!Session) return false;
    Session->Options = nullptr;
    if (!session.Options) return true;
    Session->Options = new (std::nothrow) SessionOptions(*session.Options);
    return Session->Options != nullptr;
}

namespace vodrix {

ReturnCode TakeMessage(const QueryHandle& query, char* errorText) {
    return TakeMessage(query.Statement, errorText);
}

}  // namespace vodrix
