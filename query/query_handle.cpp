// QueryHandle: owned copies of the host's session records beside the statement.
#include "query/query_handle.h"

void QueryHandle::CopySession(const SessionRecord& session) {
    Session.reset();
    sessionOptions_.reset();
    Session = std::make_unique<SessionRecord>(session);
    // Never the caller's pointer, also when the copy below fails.
    Session->Options = nullptr;
    if (!session.Options) return;
    sessionOptions_ = std::make_unique<SessionOptions>(*session.Options);
    Session->Options = sessionOptions_.get();
}

namespace vodrix {

ReturnCode TakeMessage(const QueryHandle& query, char* errorText) {
    return TakeMessage(query.Statement, errorText);
}

}  // namespace vodrix
