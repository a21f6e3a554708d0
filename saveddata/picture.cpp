// Locating the bitmap in a picture memo.
#include "saveddata/picture.h"

namespace vodrix {

std::int64_t FindBitmap(const std::uint8_t* bytes, std::uint32_t count) {
    for (std::uint32_t position = 0; position < kSignatureSearch && position + 1 < count;
         ++position) {
        if (bytes[position] != 'B' || bytes[position + 1] != 'M') continue;
        // A header that runs past the end holds no bitmap.
        if (position + kBitmapFileHeaderBytes > count) return -1;
        return position;
    }
    return -1;
}

std::uint32_t PictureBlockSize(std::uint32_t count) {
    return count < kBitmapFileHeaderBytes ? kBitmapFileHeaderBytes : count - kBitmapFileHeaderBytes;
}

}  // namespace vodrix
