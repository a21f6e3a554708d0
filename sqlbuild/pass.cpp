// Counting and writing the pieces of a statement.
#include "sqlbuild/pass.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "sqlbuild/names.h"
#include "sqlbuild/records.h"

namespace sqlbuild {

StatementPass::StatementPass(std::size_t length)
    : text_(new char[length + 1]), room_(length), folding_(FoldingCharacter()) {
    text_[0] = '\0';
}

void StatementPass::Write(std::string_view piece) {
    if (Measuring()) {
        length_ = std::min(length_ + piece.size(), kMaxStatementLength + 1);
        return;
    }
    assert(piece.size() <= room_ - length_ && "writing pass wrote more than it measured");
    std::size_t size = std::min(piece.size(), room_ - length_);
    if (size) std::memcpy(text_.get() + length_, piece.data(), size);
    length_ += size;
    text_[length_] = '\0';
}

void StatementPass::WriteAlias(char* alias) {
    if (!Measuring()) FoldAlias(alias, folding_);
    Write(TextOf(alias));
}

}  // namespace sqlbuild
