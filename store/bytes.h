// Little-endian reads and writes at explicit offsets of byte buffers, used to
// decode and encode the table, memo and index files.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vodstor {

// The files are little-endian, as every machine the store is built for:
// their 32-bit numbers are read and written as single moves.
static_assert(std::endian::native == std::endian::little);

inline std::uint16_t Get16(const std::uint8_t* p, std::size_t at) {
    return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
}

inline std::uint32_t Get32(const std::uint8_t* p, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}

inline void Put16(std::uint8_t* p, std::size_t at, std::uint32_t v) {
    p[at] = static_cast<std::uint8_t>(v);
    p[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void Put32(std::uint8_t* p, std::size_t at, std::uint32_t v) {
    std::memcpy(p + at, &v, sizeof v);
}

// memcpy of a field's few bytes without a call: overlapping moves of 16, 8,
// 4 or single bytes, nothing outside the `count` bytes read or written.
[[gnu::always_inline]] inline void CopyShort(char* to, const char* from, std::size_t count) {
    if (count >= 16) {
        for (std::size_t at = 0; at + 16 < count; at += 16) std::memcpy(to + at, from + at, 16);
        std::memcpy(to + count - 16, from + count - 16, 16);
    } else if (count >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + count - 8, from + count - 8, 8);
    } else if (count >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + count - 4, from + count - 4, 4);
    } else if (count > 0) {
        to[0] = from[0];
        to[count / 2] = from[count / 2];
        to[count - 1] = from[count - 1];
    }
}

// The eight bytes of text at `p` as one little-endian word: field text is
// scanned a word at a time.
inline std::uint64_t LoadWord(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Runs of blanks in field text are skipped a word at a time: the eight bytes
// at `p` as one word with each blank byte made zero.
inline std::uint64_t WordWithoutBlanks(const char* p) {
    return LoadWord(p) ^ 0x2020202020202020u;
}

// The blanks that open the eight bytes at `p` (8 when all are blanks).
inline std::size_t LeadingBlanks(const char* p) {
    std::uint64_t word = WordWithoutBlanks(p);
    return word == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(word) / 8);
}

// The blanks and zero bytes that close the eight bytes at `p` (8 when all
// are): a byte is either exactly when setting its 0x20 bit makes it a blank.
inline std::size_t TrailingBlanksOrZeros(const char* p) {
    constexpr std::uint64_t kBlanks = 0x2020202020202020u;
    std::uint64_t others = (LoadWord(p) | kBlanks) ^ kBlanks;
    return others == 0 ? 8 : static_cast<std::size_t>(std::countl_zero(others) / 8);
}

#if defined(__SSE2__)
// The lanes of a vector that hold `byte`, one bit each.
inline std::uint32_t LanesOf(__m128i bytes, char byte) {
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte))));
}
#endif

}  // namespace vodstor
