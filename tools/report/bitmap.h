// Pictures as the driver hands them out: a packed device-independent bitmap
// (information header, colour table, pixels) without the file header. This
// measures one from its header and writes it out as a .bmp file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace report {

struct BitmapInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int bitsPerPixel = 0;
    std::size_t pixelOffset = 0;  // from the start of the packed bitmap
    std::size_t size = 0;         // of the packed bitmap; 0: not a bitmap we understand
};

BitmapInfo MeasureBitmap(const unsigned char* packed);
// Writes the 14-byte file header and the packed bitmap; false when the file cannot be written.
bool WriteBitmapFile(const std::string& path, const unsigned char* packed, const BitmapInfo& info);

}  // namespace report
