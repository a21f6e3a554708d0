// The fuzzer's input read as a stream of small choices, one byte at a time,
// shared by the fuzz targets that build their cases from it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_support {

class FuzzBytes {
  public:
    FuzzBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // The next byte; zero once the input is used up.
    std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
    unsigned Below(unsigned bound) { return Next() % bound; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace fuzz_support
