// One pass of the statement generator: a measuring pass counts the pieces of
// the statement, a writing pass writes them into a text of exactly the
// measured length. Both walk the same clauses and take the same decisions.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "sqlbuild/join_form.h"

namespace sqlbuild {

// The longest statement: its length is kept in 16 bits.
inline constexpr std::size_t kMaxStatementLength = 65535;

// What a build reads once and each of its passes uses: the character that
// blanks and full stops of aliases fold to, and the join form.
struct BuildSettings {
    char folding = '_';
    JoinForm joinForm = JoinForm::Old;
};

class StatementPass {
  public:
    // A measuring pass.
    explicit StatementPass(const BuildSettings& settings);
    // A writing pass into a text of `length` characters and the terminator.
    StatementPass(const BuildSettings& settings, std::size_t length);

    bool Measuring() const { return !text_; }
    // Counts or writes a piece. A writing pass never writes past its text: a
    // piece that does not fit is left out whole and the pass is Overrun.
    void Write(std::string_view piece);
    // Writes an alias in its AliasName form; a writing pass folds it in place
    // first.
    void WriteAlias(char* alias);
    char Folding() const { return settings_.folding; }
    JoinForm Joins() const { return settings_.joinForm; }

    // A measuring pass that put new texts in place of the host's may have
    // counted a piece before a text it read was replaced.
    void NoteConversion() { converted_ = true; }
    bool Converted() const { return converted_; }
    bool Overrun() const { return overrun_; }

    // Characters counted or written so far; a measuring pass stops counting
    // one past the limit, so it never wraps.
    std::size_t Length() const { return length_; }
    bool TooLong() const { return length_ > kMaxStatementLength; }

    // The written text, zero-terminated.
    std::unique_ptr<char[]> TakeText() { return std::move(text_); }

    // Refuses the statement with message `id` (the first refusal stands): the
    // build reports the message instead of handing out a text. The pass goes
    // on counting or writing, so that both passes still agree.
    void Refuse(unsigned id) {
        if (refusal_ == 0) refusal_ = id;
    }
    unsigned Refusal() const { return refusal_; }

  private:
    std::unique_ptr<char[]> text_;
    std::size_t room_ = 0;
    std::size_t length_ = 0;
    BuildSettings settings_;
    unsigned refusal_ = 0;
    bool converted_ = false;
    bool overrun_ = false;
};

// Writes `separator` before every item but the first of a list.
class ListJoiner {
  public:
    explicit ListJoiner(std::string_view separator) : separator_(separator) {}
    void Next(StatementPass& pass) {
        if (count_++ > 0) pass.Write(separator_);
    }
    bool Empty() const { return count_ == 0; }

  private:
    std::string_view separator_;
    std::size_t count_ = 0;
};

}  // namespace sqlbuild
