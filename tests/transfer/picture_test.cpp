// Where the bitmap of a picture memo is found, and the block it is handed in.
#include <gtest/gtest.h>

#include <vector>

#include "saveddata/picture.h"

namespace {

using vodrix::FindBitmap;
using vodrix::PictureBlockSize;

std::vector<std::uint8_t> PictureWithSignatureAt(std::uint32_t position, std::uint32_t size) {
    std::vector<std::uint8_t> bytes(size, 0);
    if (position + 1 < size) {
        bytes[position] = 'B';
        bytes[position + 1] = 'M';
    }
    return bytes;
}

struct BitmapCase {
    std::uint32_t signature;
    std::uint32_t size;
    std::int64_t found;
};

TEST(PictureTest, FindsTheBitmapHeaderAmongTheFirstHundredBytes) {
    const BitmapCase cases[] = {
        {0, 200, 0},     // directly at the start
        {30, 200, 30},   // behind leading bytes
        {99, 200, 99},   // the last position searched
        {100, 200, -1},  // too late
        {0, 14, 0},      // a header and nothing else
        {0, 13, -1},     // the header runs past the end
        {40, 50, -1},    // the header runs past the end behind leading bytes
        {0, 1, -1},      // one byte holds no signature
    };
    for (const BitmapCase& c : cases) {
        std::vector<std::uint8_t> bytes = PictureWithSignatureAt(c.signature, c.size);
        EXPECT_EQ(FindBitmap(bytes.data(), c.size), c.found)
            << "signature at " << c.signature << " of " << c.size;
    }
}

TEST(PictureTest, BlockIsTheByteCountLessTheFileHeader) {
    EXPECT_EQ(PictureBlockSize(200), 186u);
    EXPECT_EQ(PictureBlockSize(14), 0u);
    EXPECT_EQ(PictureBlockSize(13), 14u);
    EXPECT_EQ(PictureBlockSize(0), 14u);
}

}  // namespace
