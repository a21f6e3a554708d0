// Picture memos: locating the bitmap in a stored picture and handing it to
// the host in a movable global memory block.
#include "saveddata/picture.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/store_binding.h"

namespace vodrix {

namespace {

// The byte count the store wrote as decimal text: leading blanks and a sign
// allowed, reading stops at the first other character.
std::int32_t ReadCount(const char* text) {
    return static_cast<std::int32_t>(std::strtol(text, nullptr, 10));
}

// The picture bytes the store handed out into the caller's memo slot, given
// back to the store once: by Release, or at the end of the scope.
class StoredPicture {
  public:
    StoredPicture(void** memo, char* errorText) : memo_(memo), errorText_(errorText) {}
    ~StoredPicture() { Release(); }
    StoredPicture(const StoredPicture&) = delete;
    StoredPicture& operator=(const StoredPicture&) = delete;

    // Releases the bytes now and answers the store's code; 0 once released.
    std::int32_t Release() {
        void** memo = std::exchange(memo_, nullptr);
        return memo ? store::FreeMemo(memo, errorText_, 1) : 0;
    }

  private:
    void** memo_;
    char* errorText_;
};

// A movable global memory block, freed unless it is handed over.
class GlobalBlock {
  public:
    explicit GlobalBlock(std::uint32_t size)
        : block_(platform::GlobalAlloc(platform::kGlobalMovableZeroShare, size)) {}
    ~GlobalBlock() {
        if (block_) platform::GlobalFree(block_);
    }
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;

    explicit operator bool() const { return block_ != nullptr; }
    void Fill(const std::uint8_t* bytes, std::uint32_t count) {
        std::memcpy(platform::GlobalLock(block_), bytes, count);
        platform::GlobalUnlock(block_);
    }
    platform::GlobalHandle HandOver() { return std::exchange(block_, nullptr); }

  private:
    platform::GlobalHandle block_;
};

}  // namespace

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

ReturnCode FetchPicture(const SavedDataHandle& handle, std::int32_t reference, void** memo,
                        char* errorText) {
    std::int32_t answer = store::FetchMemo(handle.TableState->Memo, reference, memo, errorText);
    if (answer < 0) return TranslateStoreError(answer, errorText);
    StoredPicture stored(memo, errorText);
    const auto* bytes = static_cast<const std::uint8_t*>(*memo);
    std::uint32_t count = bytes ? static_cast<std::uint32_t>(ReadCount(errorText)) : 0;

    GlobalBlock block(PictureBlockSize(count));
    std::int64_t position = block && bytes ? FindBitmap(bytes, count) : -1;
    if (position >= 0) {
        std::uint32_t start = static_cast<std::uint32_t>(position) + kBitmapFileHeaderBytes;
        block.Fill(bytes + start, count - start);
    }
    answer = stored.Release();
    if (!block) return answer < 0 ? TranslateStoreError(answer, errorText) : kReturnNoMemory;
    if (position < 0) {
        *memo = nullptr;  // a picture without a bitmap
        return StoreAnswer(answer, errorText);
    }
    if (answer < 0) return TranslateStoreError(answer, errorText);
    *memo = block.HandOver();
    return kReturnOk;
}

}  // namespace vodrix
