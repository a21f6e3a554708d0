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
    void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void u16(uint16_t v) { little(v, 2); }
    void u32(uint32_t v) { little(v, 4); }
    void u64(uint64_t v) { little(v, 8); }
    void u16be(uint16_t v) {
        const char b[2] = {static_cast<char>(v >> 8), static_cast<char>(v)};
        out_.append(b, 2);
    }
    void bytes(std::string_view b) { out_.append(b); }
    size_t size() const { return out_.size(); }
    // Overwrite a little-endian length reserved earlier at offset.
    void patch16(size_t offset, uint16_t v) {
        out_[offset] = static_cast<char>(v & 0xFF);
        out_[offset + 1] = static_cast<char>(v >> 8);
    }
    void patch32(size_t offset, uint32_t v) {
        patch16(offset, static_cast<uint16_t>(v));
        patch16(offset + 2, static_cast<uint16_t>(v >> 16));
    }

  private:
    // Appends the low n bytes of v, least significant first, in one append.
    void little(uint64_t v, int n) {
        char b[8];
        for (int i = 0; i < n; ++i) b[i] = static_cast<char>(v >> (8 * i));
        out_.append(b, static_cast<size_t>(n));
    }
    std::string& out_;
};

class ByteReader {
  public:
    explicit ByteReader(std::string_view data) : data_(data) {}
    bool has(size_t n) const { return pos_ + n <= data_.size(); }
    uint8_t u8() { return has(1) ? static_cast<uint8_t>(data_[pos_++]) : fail(); }
    uint16_t u16() {
        uint16_t lo = u8();
        return static_cast<uint16_t>(lo | (u8() << 8));
    }
    uint32_t u32() {
        uint32_t lo = u16();
        return lo | (static_cast<uint32_t>(u16()) << 16);
    }
    std::string_view take(size_t n) {
        if (!has(n)) {
            fail();
            return {};
        }
        auto s = data_.substr(pos_, n);
        pos_ += n;
        return s;
    }
    bool ok() const { return ok_; }

  private:
    uint8_t fail() {
        ok_ = false;
        pos_ = data_.size();
        return 0;
    }
    std::string_view data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace tds
