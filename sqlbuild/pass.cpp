// Counting and writing the pieces of a statement.
#include "sqlbuild/pass.h"

#include <algorithm>
#include <cstring>

#include "sqlbuild/names.h"
#include "sqlbuild/records.h"

namespace sqlbuild {

// Adds up piece sizes when the pass has no text, and copies the pieces into its buffer when it was
// given a length; Measuring tells the two apart.
StatementPass::StatementPass(const BuildSettings& settings) : settings_(settings) {}

StatementPass::StatementPass(const BuildSettings& settings, std::size_t length)
    : text_(new char[length + 1]), room_(length), settings_(settings) {
    text_[0] = '\0';
}

void StatementPass::Write(std::string_view piece) {
    if (Measuring()) {
        length_ = std::min(length_ + piece.size(), kMaxStatementLength + 1);
        return;
    }
    // The written length never exceeds room_, so the subtraction cannot wrap. With room 10 and
    // length 7, a piece of 4 is dropped whole.
    if (piece.size() > room_ - length_) {
        overrun_ = true;
        return;
    }
    if (!piece.empty()) std::memcpy(text_.get() + length_, piece.data(), piece.size());
    length_ += piece.size();
    text_[length_] = '\0';
}

void StatementPass::WriteAlias(char* alias) {
    if (!Measuring()) FoldAlias(alias, Folding());
    Write(AliasName(TextOf(alias), Folding()));
}

}  // namespace sqlbuild
