// Little- and big-endian byte building and reading for the wire format.
// ByteWriter appends to a std::string; ByteReader walks a buffer with bounds
// checks so a malformed client packet never reads past its end.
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
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void u64(uint64_t v) {
        u32(static_cast<uint32_t>(v));
        u32(static_cast<uint32_t>(v >> 32));
    }
    void u16be(uint16_t v) {
        u8(static_cast<uint8_t>(v >> 8));
        u8(static_cast<uint8_t>(v));
    }
    void bytes(std::string_view b) { out_.append(b); }
    size_t size() const { return out_.size(); }
    // Overwrites a 16-bit little-endian length reserved earlier at offset.
    void patch16(size_t offset, uint16_t v) {
        out_[offset] = static_cast<char>(v & 0xFF);
        out_[offset + 1] = static_cast<char>(v >> 8);
    }

  private:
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
