// SqlStatement: a statement text bound to the host's DB-Library connection and
// MessageSink, with the row-fetch state machine that the row transfer and the
// saved-data check drive.
#pragma once

#include <cstdint>
#include <memory>

#include "common/dblib.h"
#include "vodrix.h"

namespace vodrix {

// A private copy of `text`, sized by its whole length; null for a null text.
// Released with delete[]; throws std::bad_alloc when no memory is left.
char* DuplicateText(const char* text);

class SqlStatement {
  public:
    SqlStatement() = default;
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    const char* Text() const { return text_.get(); }
    MessageSink* Sink() const { return sink_; }
    dblib::Connection Connection() const { return connection_; }

    // Borrows the host statement's sink and connection and copies its text.
    // The host's record is only read.
    bool Bind(const SqlStatementRecord& host);
    // The same from another statement, as a saved-data handle's copy of a query does.
    bool Bind(const SqlStatement& other);
    // Replaces the text by a private copy; without one (a null text, or no
    // memory left) loads "Not enough memory." into the sink and answers false.
    bool SetText(const char* text);
    void ReleaseText();
    // Cancels whatever the connection still has pending.
    bool CancelPending();
    // Runs the text and takes the first result set.
    bool Execute();
    bool SetTextAndExecute(const char* text);
    // Moves to the next row. *rowFlag is 1 when a row is current, 0 at the
    // end of the data; failures load a message into the sink, an error the
    // server reports on the way its text.
    bool FetchRow(std::uint16_t* rowFlag);
    // Keeps the regular row the last FetchRow reached, so that the next
    // FetchRow hands it over instead of moving on. Execute forgets it.
    void KeepCurrentRow();

    // The column count of the current result set, moving on through result
    // sets without columns; 0 when none is left. False when dbresults fails.
    bool ColumnCount(int& count);
    // The Name, Type and MaxLength of regular column `column` (from 1).
    bool ColumnInfo(int column, dblib::ColumnInfo& info);

  private:
    bool Bind(const char* text, MessageSink* sink, dblib::Connection connection);
    // After NO_MORE_ROWS: the first row of a later result set, or the end.
    bool MoveToNextResultSet(std::uint16_t* rowFlag);
    bool Answer(int nextRow, std::uint16_t* rowFlag);
    void DrainResults();

    // The first three members keep the order of the host's SqlStatementRecord.
    std::unique_ptr<char[]> text_;  // null when the statement has no text
    MessageSink* sink_ = nullptr;
    dblib::Connection connection_ = nullptr;
    bool rowIsRegular_ = false;  // the last FetchRow reached a regular row
    bool rowPending_ = false;    // that row is still to be handed over
};

// Copies the statement's MessageSink text into errorText, empties the sink
// and answers 1.
ReturnCode TakeMessage(const SqlStatement& statement, char* errorText);

}  // namespace vodrix
