// Picture memos: the bitmap inside a stored picture handed to the host as a
// movable global memory block that holds the packed bitmap, that is, what
// follows the 14-byte bitmap file header.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "saveddata/handle.h"
#include "vodrix.h"

namespace vodrix {

inline constexpr std::uint32_t kBitmapFileHeaderBytes = 14;
// The signature "BM" is looked for among the first positions of a picture.
inline constexpr std::uint32_t kSignatureSearch = 100;

// The position of the bitmap file header among the first 100 bytes, or -1
// when there is none or it would end past the picture's bytes.
std::int64_t FindBitmap(const std::uint8_t* bytes, std::uint32_t count);

// The size of the block a picture of `count` bytes is handed over in.
std::uint32_t PictureBlockSize(std::uint32_t count);

// Fetches picture memo `reference` (below 0) of the handle's table and stores
// in *memo the global memory block holding its packed bitmap, or null when
// the picture holds none. The store's bytes are released on every path.
// Answers 0, 1 with the store's text, or 2.
ReturnCode FetchPicture(const SavedDataHandle& handle, std::int32_t reference, void** memo,
                        char* errorText);

}  // namespace vodrix
