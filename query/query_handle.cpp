// QueryHandle: owned copies of the host's session records beside the statement.
#include "query/query_handle.h"

#include <new>

bool QueryHandle::CopySession(const SessionRecord& session) {
    sessionOptions_.reset();
    Session.reset(new (std::nothrow) SessionRecord(session));
    if (!Session) return false;
    Session->Options = nullptr;
    if (!session.Options) return true;
    sessionOptions_.reset(new (std::nothrow) SessionOptions(*session.Options));
    Session->Options = sessionOptions_.get();
    return sessionOptions_ != nullptr;
}

namespace vodrix {

ReturnCode TakeMessage(const QueryHandle& query, char* errorText) {
    return TakeMessage(query.Statement, errorText);
}

}  // namespace vodrix
