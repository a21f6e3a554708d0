// Playing a script entry's answers; see script_player.h.
#include "tools/tdsserver/script_player.h"

#include <string>
#include <vector>

#include "tools/tdsserver/row_writer.h"

namespace tds {

// Plays the answers of one entry into the reply in their order, and stops as soon as sending
// fails, a wait is cut short or the script drops the connection. Play first finds which answer
// ends the batch, then handles the simple kinds itself and hands result sets to Result, which
// writes metadata, rows and, unless a drop follows, the closing DONE.
Outcome ScriptPlayer::Play(const ScriptEntry& entry, std::int64_t textSize) {
    // Delay and Drop have no DONE of their own, so the last answer of another kind carries the
    // final one: for result, done, delay that is index 1.
    std::size_t lastDone = 0;
    for (std::size_t i = 0; i < entry.answers.size(); ++i) {
        auto k = entry.answers[i].kind;
        if (k == ScriptAnswer::Kind::Result || k == ScriptAnswer::Kind::Error ||
            k == ScriptAnswer::Kind::Done)
            lastDone = i;
    }
    bool answered = false;
    for (std::size_t i = 0; i < entry.answers.size(); ++i) {
        const ScriptAnswer& a = entry.answers[i];
        bool last = i >= lastDone;
        switch (a.kind) {
            case ScriptAnswer::Kind::Delay:
                // What is ready goes out before the wait, so the client gets the earlier answers
                // without the delay.
                if (!reply_.SendPending() || !channel_.WaitWatching(static_cast<int>(a.count)))
                    return Outcome::Stop;
                continue;
            case ScriptAnswer::Kind::Drop:
                reply_.SendPending();
                channel_.Drop();
                return Outcome::Stop;
            case ScriptAnswer::Kind::Error:
                reply_.Error(a.number, a.message, last, static_cast<std::uint8_t>(a.severity));
                break;
            case ScriptAnswer::Kind::Done:
                reply_.Done(static_cast<std::uint16_t>(kDoneCount | Reply::More(last)), 0,
                            static_cast<std::uint32_t>(a.count));
                break;
            case ScriptAnswer::Kind::Result: {
                // A drop that follows this result cuts it after its rows, before DONE.
                bool dropNext = i + 1 < entry.answers.size() &&
                                entry.answers[i + 1].kind == ScriptAnswer::Kind::Drop;
                if (Result(a, last, dropNext, textSize) == Outcome::Stop) return Outcome::Stop;
                // Goes on to the Drop itself, whose case sends what is waiting and closes the
                // connection.
                if (dropNext) continue;
                break;
            }
        }
        answered = true;
        if (!reply_.Flush()) return Outcome::Stop;
    }
    // An entry without answers, or with delays alone, still owes the client a DONE.
    if (!answered) reply_.Done(kDoneFinal, 0, 0);
    return Outcome::Next;
}

Outcome ScriptPlayer::Result(const ScriptAnswer& a, bool last, bool dropNext,
                             std::int64_t textSize) {
    std::string& out = reply_.Buffer();
    const std::vector<ColumnInfo> columns = ColumnsForVersion(a.columns, reply_.Version());
    PutColumnMetadata(out, reply_.Version(), columns);
    std::uint32_t rows = 0;
    std::string row;
    std::string problem;
    // RowWriter keeps a reference to columns, so the local copy must outlive it.
    const RowWriter rowWriter(columns);
    std::vector<ValueRef> refs(columns.size());
    // A row is encoded once and its bytes are appended as often as it repeats; rows counts each
    // copy. A failed conversion ends the rows, and its text reaches EndResult through problem.
    for (const auto& [values, times] : a.rows) {
        row.clear();
        for (std::size_t c = 0; c < columns.size(); ++c) refs[c] = values[c];
        if (!rowWriter.Write(row, refs.data(), textSize, problem)) break;
        for (std::int64_t n = 0; n < times; ++n) {
            out += row;
            ++rows;
            if (!reply_.Flush()) return Outcome::Stop;
        }
    }
    if (dropNext) return Outcome::Next;
    if (problem.empty() && a.fails)
        reply_.EndResult(rows, a.number, static_cast<std::uint8_t>(a.severity), a.message, last);
    else
        reply_.EndResult(rows, problem, last);
    return Outcome::Next;
}

}  // namespace tds
