// ROW token writing; see row_writer.h.
#include "tools/tdsserver/row_writer.h"

namespace tds {
namespace {
// Writes a row in one of two ways, chosen once from the column types. If every column has a size
// limit, the buffer grows once and cells are encoded through a raw pointer; otherwise cells are
// appended one by one. Either way a failed row leaves the buffer at its old length.
constexpr char kRowToken = static_cast<char>(0xD1);
}  // namespace

RowWriter::RowWriter(const std::vector<ColumnInfo>& columns) : columns_(columns) {
    std::size_t bound = 1;
    for (const auto& c : columns) {
        const std::size_t n = MaxValueBytes(c.type);
        // One column without a limit rules out the single-growth path for the whole row.
        if (n == 0) return;
        bound += n;
    }
    bound_ = bound;
}

bool RowWriter::Write(std::string& out, const ValueRef* values, std::int64_t textSize,
                      std::string& error) const {
    const std::size_t at = out.size();
    if (bound_ == 0) {
        out.push_back(kRowToken);
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (!WriteValue(out, columns_[i], values[i], textSize, error)) {
                out.resize(at);
                return false;
            }
        }
        return true;
    }
    out.resize(at + bound_);
    char* p = out.data() + at;
    *p++ = kRowToken;
    for (std::size_t i = 0; i < columns_.size() && p; ++i)
        p = EncodeValue(p, columns_[i], values[i], error);
    // Trims the unused reserve: with at 100, bound_ 20 and 12 bytes written, the size ends at 112.
    out.resize(p ? static_cast<std::size_t>(p - out.data()) : at);
    return p != nullptr;
}

}  // namespace tds
