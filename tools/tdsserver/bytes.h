// Little- and big-endian byte building and reading for the wire format.
// ByteWriter appends to a std::string, each number in one append; ByteReader walks a buffer with
// bounds checks so a malformed client packet never reads past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tds {

class ByteWriter {
  public:
    explicit ByteWriter(std::string& out) : out_(out) {}
    void U8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void U16(std::uint16_t v) { Little(v, 2); }
    void U32(std::uint32_t v) { Little(v, 4); }
    void U64(std::uint64_t v) { Little(v, 8); }
    void U16be(std::uint16_t v) {
        const char b[2] = {static_cast<char>(v >> 8), static_cast<char>(v)};
        out_.append(b, 2);
    }
    void Bytes(std::string_view b) { out_.append(b); }
    std::size_t Size() const { return out_.size(); }
    // Overwrite a little-endian length reserved earlier at offset.
    void Patch16(std::size_t offset, std::uint16_t v) {
        out_[offset] = static_cast<char>(v & 0xFF);
        out_[offset + 1] = static_cast<char>(v >> 8);
    }
    void Patch32(std::size_t offset, std::uint32_t v) {
        Patch16(offset, static_cast<std::uint16_t>(v));
        Patch16(offset + 2, static_cast<std::uint16_t>(v >> 16));
    }

  private:
    // Appends the low n bytes of v, least significant first, in one append.
    void Little(std::uint64_t v, int n) {
        char b[8];
        for (int i = 0; i < n; ++i) b[i] = static_cast<char>(v >> (8 * i));
        out_.append(b, static_cast<std::size_t>(n));
    }
    std::string& out_;
};

class ByteReader {
  public:
    explicit ByteReader(std::string_view data) : data_(data) {}
    bool Has(std::size_t n) const { return pos_ + n <= data_.size(); }
    std::uint8_t U8() { return Has(1) ? static_cast<std::uint8_t>(data_[pos_++]) : Fail(); }
    std::uint16_t U16() {
        std::uint16_t lo = U8();
        return static_cast<std::uint16_t>(lo | (U8() << 8));
    }
    std::uint32_t U32() {
        std::uint32_t lo = U16();
        return lo | (static_cast<std::uint32_t>(U16()) << 16);
    }
    std::string_view Take(std::size_t n) {
        if (!Has(n)) {
            Fail();
            return {};
        }
        auto s = data_.substr(pos_, n);
        pos_ += n;
        return s;
    }
    bool Ok() const { return ok_; }

  private:
    std::uint8_t Fail() {
        ok_ = false;
        pos_ = data_.size();
        return 0;
    }
    std::string_view data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace tds
