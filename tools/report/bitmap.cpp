// Bitmap headers read with explicit little-endian offsets. Only the forms
// that image viewers open are accepted, within sane limits, so that a
// damaged header never makes the writer read far past the picture.
#include "bitmap.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace report {
namespace {

std::uint32_t U16(const unsigned char* p) {
    return p[0] | (p[1] << 8u);
}
// The top byte is widened before its shift because, promoted only to int, a value of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t U32(const unsigned char* p) {
    return p[0] | (p[1] << 8u) | (p[2] << 16u) | (static_cast<std::uint32_t>(p[3]) << 24u);
}
void Put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, std::uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

constexpr std::int64_t kMaxSide = 32768;
constexpr std::size_t kMaxBytes = 256u << 20;

}  // namespace

// The size stays 0 until every check has passed, so a caller judges the result by it alone;
// bitsPerPixel may already be set for a refused header.
BitmapInfo MeasureBitmap(const unsigned char* packed) {
    BitmapInfo info;
    if (packed == nullptr) return info;
    const std::uint32_t headerSize = U32(packed);
    std::uint32_t compression = 0, imageSize = 0, colours = 0;
    std::size_t entrySize = 4;
    std::int64_t width = 0, height = 0;
    // The 12-byte header has unsigned 16-bit sides, 3-byte colour entries and no compression
    // field, so compression and colours keep their zeros.
    if (headerSize == 12) {
        width = U16(packed + 4);
        height = U16(packed + 6);
        info.bitsPerPixel = static_cast<int>(U16(packed + 10));
        entrySize = 3;
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 ||
               headerSize == 124) {
        width = static_cast<std::int32_t>(U32(packed + 4));
        height = static_cast<std::int32_t>(U32(packed + 8));
        info.bitsPerPixel = static_cast<int>(U16(packed + 14));
        compression = U32(packed + 16);
        imageSize = U32(packed + 20);
        colours = U32(packed + 32);
    } else {
        return info;
    }
    const int bpp = info.bitsPerPixel;
    const bool knownDepth = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
    // A negative height marks rows stored top down. The 64-bit type lets even -2147483648 be
    // negated without overflow, before the limit refuses it.
    const std::int64_t rows = height < 0 ? -height : height;
    if (!knownDepth || width <= 0 || width > kMaxSide || rows == 0 || rows > kMaxSide ||
        compression > 3 || colours > 256) {
        return info;
    }
    // A count of 0 means a full table at these depths: 256 entries, or 1024 bytes, at 8 bits.
    if (colours == 0 && bpp <= 8) colours = 1u << bpp;
    // Only the 40-byte header is followed by three separate colour masks; the longer ones hold
    // them inside.
    std::size_t masks = headerSize == 40 && compression == 3 ? 12 : 0;
    info.pixelOffset = headerSize + masks + colours * entrySize;
    // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, which gives 32 bytes.
    const std::size_t stride = static_cast<std::size_t>((width * bpp + 31) / 32 * 4);
    // Run-length data has no computable length, so the header's own figure counts, and 0 is
    // refused.
    const std::size_t pixels =
        compression == 1 || compression == 2 ? imageSize : stride * static_cast<std::size_t>(rows);
    if (pixels == 0 || pixels > kMaxBytes) return info;
    info.width = static_cast<std::int32_t>(width);
    info.height = static_cast<std::int32_t>(height);
    info.size = info.pixelOffset + pixels;
    return info;
}

// Expects an info whose size is not 0. The flush brings out write errors that buffering would hide
// until the file closes, where the result is dropped.
bool WriteBitmapFile(const std::string& path, const unsigned char* packed, const BitmapInfo& info) {
    unsigned char header[14] = {'B', 'M'};
    Put32(header + 2, static_cast<std::uint32_t>(14 + info.size));
    Put32(header + 10, static_cast<std::uint32_t>(14 + info.pixelOffset));
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) return false;
    return std::fwrite(header, 1, sizeof header, file.get()) == sizeof header &&
           std::fwrite(packed, 1, info.size, file.get()) == info.size &&
           std::fflush(file.get()) == 0;
}

}  // namespace report
