// Reading the host's records: its texts may be null and its arrays are a
// pointer and a 16-bit count, taken as they stand.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace sqlbuild {

// The host's text; a null text reads as the empty one.
inline std::string_view TextOf(const char* text) {
    return text ? std::string_view(text) : "";
}

// The pointers of a host array; a null array has no elements.
template <class T>
std::span<T* const> Items(T* const* array, std::uint16_t count) {
    if (!array) return {};
    return {array, count};
}

}  // namespace sqlbuild
