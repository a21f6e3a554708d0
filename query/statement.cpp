// SqlStatement: statement text, execution and the row-status state machine
// over the DB-Library answers of the host's connection.
#include "query/statement.h"

#include <cstring>
#include <new>

#include "common/messages.h"

namespace vodrix {

char* DuplicateText(const char* text) {
    if (!text) return nullptr;
    std::size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

bool SqlStatement::Bind(const SqlStatementRecord& host) {
    return Bind(host.Text, host.Sink, host.Connection);
}

bool SqlStatement::Bind(const SqlStatement& other) {
    return Bind(other.Text(), other.sink_, other.connection_);
}

bool SqlStatement::Bind(const char* text, MessageSink* sink, dblib::Connection connection) {
    sink_ = sink;
    connection_ = connection;
    // A statement without text is no shortage: nothing to copy, no message.
    if (!text) {
        ReleaseText();
        return true;
    }
    return SetText(text);
}

bool SqlStatement::SetText(const char* text) {
    text_.reset();
    // A shortage here is the statement's own failure, told through the sink
    // like a missing text, not the export's answer 2.
    try {
        text_.reset(DuplicateText(text));
    } catch (const std::bad_alloc&) {
    }
    if (text_) return true;
    LoadMessage(sink_, messages::kNotEnoughMemory);
    return false;
}

void SqlStatement::ReleaseText() {
    text_.reset();
}

bool SqlStatement::CancelPending() {
    return !connection_ || dblib::Cancel(connection_) == dblib::kSucceed;
}

bool SqlStatement::Execute() {
    rowIsRegular_ = false;
    rowPending_ = false;
    if (!connection_ || !text_) return false;
    if (!CancelPending()) return false;
    if (dblib::Command(connection_, text_.get()) != dblib::kSucceed) return false;
    if (dblib::SqlExec(connection_) != dblib::kSucceed) {
        dblib::Results(connection_);
        return false;
    }
    int results = dblib::Results(connection_);
    return results == dblib::kSucceed || results == dblib::kNoMoreResults;
}

bool SqlStatement::SetTextAndExecute(const char* text) {
    return SetText(text) && Execute();
}

bool SqlStatement::FetchRow(std::uint16_t* rowFlag) {
    std::uint16_t ignored = 0;
    if (!rowFlag) rowFlag = &ignored;
    if (rowPending_) {
        rowPending_ = false;
        *rowFlag = 1;
        return true;
    }
    rowIsRegular_ = false;
    if (!connection_) return Answer(dblib::kFail, rowFlag);
    dblib::ServerErrorWatch watch(connection_);
    bool fetched = Answer(dblib::NextRow(connection_), rowFlag);
    if (!watch.Failed()) return fetched;
    // The server broke the result off: its text, not the end of the data.
    if (fetched && *rowFlag) CancelPending();
    *rowFlag = 0;
    rowIsRegular_ = false;
    LoadText(sink_, watch.Error().c_str());
    return false;
}

void SqlStatement::KeepCurrentRow() {
    rowPending_ = rowIsRegular_;
}

bool SqlStatement::Answer(int nextRow, std::uint16_t* rowFlag) {
    *rowFlag = 0;
    switch (nextRow) {
        case dblib::kMoreRows:
            *rowFlag = 1;
            rowIsRegular_ = true;
            return true;
        case dblib::kNoMoreRows:
            return MoveToNextResultSet(rowFlag);
        case dblib::kFail:
            LoadMessage(sink_, messages::kFetchFailed);
            return false;
        case dblib::kBufferFull:
            LoadMessage(sink_, messages::kBufferFull);
            DrainResults();
            return false;
        default:  // a compute row's id
            *rowFlag = dblib::MoreCommands(connection_);
            LoadMessage(sink_, messages::kComputeNotSupported);
            return *rowFlag != 0;
    }
}

bool SqlStatement::MoveToNextResultSet(std::uint16_t* rowFlag) {
    for (;;) {
        int results = dblib::Results(connection_);
        if (results == dblib::kNoMoreResults) return true;
        // A broken connection answers FAIL for ever: report it, do not loop.
        if (results == dblib::kFail) {
            LoadMessage(sink_, messages::kFetchFailed);
            return false;
        }
        int nextRow = dblib::NextRow(connection_);
        if (nextRow == dblib::kNoMoreRows) continue;
        // A failed or full fetch in a later result set is reported as such,
        // not as a row.
        if (nextRow == dblib::kFail || nextRow == dblib::kBufferFull)
            return Answer(nextRow, rowFlag);
        *rowFlag = 1;
        rowIsRegular_ = nextRow == dblib::kMoreRows;
        return true;
    }
}

void SqlStatement::DrainResults() {
    // A broken connection answers FAIL for ever; that ends the drain too.
    for (;;) {
        int results = dblib::Results(connection_);
        if (results == dblib::kNoMoreResults || results == dblib::kFail) return;
    }
}

bool SqlStatement::ColumnCount(int& count) {
    count = 0;
    if (!connection_) return false;
    for (;;) {
        count = dblib::NumColumns(connection_);
        if (count > 0) return true;
        count = 0;
        int results = dblib::Results(connection_);
        if (results == dblib::kNoMoreResults) return true;
        if (results == dblib::kFail) return false;
    }
}

bool SqlStatement::ColumnInfo(int column, dblib::ColumnInfo& info) {
    return connection_ && dblib::GetColumnInfo(connection_, column, info);
}

ReturnCode TakeMessage(const SqlStatement& statement, char* errorText) {
    return TakeMessage(statement.Sink(), errorText);
}

}  // namespace vodrix
