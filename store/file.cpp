// The system-independent part of File: writes through mapped windows over
// reserved space, the logical size, cutting reserved space back.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "store/file.h"

namespace vodstor {

// Turns writes at an offset into memory copies where it can. WriteAt tries the recently used
// windows first, then WriteThroughWindows, which has Reserve put zeros ahead of the data, has
// WindowAt map windows over them and hands what is left to DirectWriteAt. While reserved_ is not 0
// the file on disk may be longer than its data, so ReadAt, Size and Close go by logicalSize_.
// TrimReservedTail and CutTo cut nothing in that state: they serve a writer that has not reserved
// space yet.
void File::TakeFrom(File& other) {
    handle_ = other.handle_;
    writable_ = other.writable_;
    reserveFailed_ = other.reserveFailed_;
    logicalSize_ = other.logicalSize_;
    reserved_ = other.reserved_;
    uses_ = other.uses_;
    windows_ = other.windows_;
    recentWindows_ = {};
    other.handle_ = kNone;
    other.reserved_ = 0;
    other.windows_ = {};
    other.recentWindows_ = {};
}

bool File::ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got,
                  std::string& reason) {
    // A writer's reserved zeros are not part of the file.
    if (writable_ && reserved_ != 0)
        size = offset >= logicalSize_
                   ? 0
                   : static_cast<std::size_t>(std::min<std::uint64_t>(size, logicalSize_ - offset));
    // With logicalSize_ 100, a read of 50 bytes at 80 asks for 20, and one at 100 or later asks
    // for none.
    return ReadPhysicalAt(offset, data, size, got, reason);
}

[[gnu::always_inline]] inline void File::StoreBytes(std::uint8_t* to, const std::uint8_t* bytes,
                                                    std::size_t size, std::uint64_t offset) {
    // Windows start at multiples of kWindowSize, so a file offset divisible by 4 is also an
    // aligned address, which atomic_ref needs. Relaxed order is enough: the store has to be
    // indivisible, not ordered against others.
    if (size == 4 && offset % 4 == 0) {
        std::uint32_t number;
        std::memcpy(&number, bytes, sizeof number);
        std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(to))
            .store(number, std::memory_order_relaxed);
    } else {
        std::memcpy(to, bytes, size);
    }
}

[[gnu::always_inline]] inline bool File::WriteInRecentWindow(std::uint64_t offset,
                                                             const std::uint8_t* bytes,
                                                             std::size_t size) {
    const std::uint64_t end = offset + size;
    // Past reserved_ the file may have no bytes behind the mapping, and touching such a page
    // raises SIGBUS on POSIX.
    if (end > reserved_) return false;
    for (Window*& recent : recentWindows_) {
        Window* window = recent;
        // The write must fit whole: 4 bytes at 524286 end at 524290, past the window that starts
        // at 0, and are left to WriteThroughWindows.
        if (window == nullptr || offset < window->start || end - window->start > kWindowSize)
            continue;
        window->used = ++uses_;
        // This swaps what `recent` refers to, so the store below goes through the copy in
        // `window`.
        std::swap(recent, recentWindows_[0]);
        StoreBytes(window->base + (offset - window->start), bytes, size, offset);
        logicalSize_ = std::max(logicalSize_, end);
        return true;
    }
    return false;
}

[[gnu::noinline]] bool File::WriteThroughWindows(std::uint64_t offset, const std::uint8_t* bytes,
                                                 std::size_t size, std::string& reason) {
    const std::uint64_t end = offset + size;
    if (Reserve(end)) {
        while (size > 0) {
            Window* window = WindowAt(offset);
            if (window == nullptr) break;
            // 4 bytes at 524286 go as 2 into this window and 2 into the next. A number at a
            // multiple of 4 is never split, since kWindowSize is itself a multiple of 4.
            std::size_t inside = static_cast<std::size_t>(
                std::min<std::uint64_t>(size, window->start + kWindowSize - offset));
            StoreBytes(window->base + (offset - window->start), bytes, inside, offset);
            offset += inside;
            bytes += inside;
            size -= inside;
        }
    }
    // Takes the whole write when Reserve refused, or just the rest when a later window could not
    // be mapped, as offset, bytes and size have moved on together.
    if (size > 0 && !DirectWriteAt(offset, bytes, size, reason)) return false;
    logicalSize_ = std::max(logicalSize_, end);
    return true;
}

bool File::WriteAt(std::uint64_t offset, const void* data, std::size_t size, std::string& reason) {
    if (FixtureFileFaultDue()) {
        FailedByFixture(reason);
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return WriteInRecentWindow(offset, bytes, size) ||
           WriteThroughWindows(offset, bytes, size, reason);
}

void File::FailedByFixture(std::string& reason) {
    reason = "the write failed (a test's fault)";
}

bool File::WriteWhole(std::uint64_t offset, const void* data, std::size_t size,
                      std::string& reason) {
    if (FixtureFileFaultDue()) {
        FailedByFixture(reason);
        return false;
    }
    if (!DirectWriteAt(offset, static_cast<const std::uint8_t*>(data), size, reason)) return false;
    logicalSize_ = std::max(logicalSize_, offset + size);
    return true;
}

bool File::Reserve(std::uint64_t end) {
    if (end <= reserved_) return true;
    // One failed reservation turns off further ones until Close clears the flag; space reserved
    // before it stays usable.
    if (!writable_ || reserveFailed_) return false;
    // Rounds up to whole steps: an end of 1 gives 524288, an end of 524289 gives 1048576.
    std::uint64_t wanted = (end + kReserveStep - 1) / kReserveStep * kReserveStep;
    // Zeros must start after existing data, or they would overwrite it. In a file of 3 MiB a first
    // write at 0 wants 524288, which lies below `from`, so nothing is filled and only reserved_
    // moves.
    std::uint64_t from = std::max(reserved_, logicalSize_);
    if (FixtureFileFaultDue() || (from < wanted && !ReserveSpace(from, wanted))) {
        // Writes from here on go straight to the file, which says when it is
        // full; the zeros of the failed reservation go at once.
        reserveFailed_ = true;
        std::string ignored;
        std::uint64_t physical = 0;
        if (PhysicalSize(physical, ignored) && physical > from) Truncate(from, ignored);
        return false;
    }
    reserved_ = wanted;
    return true;
}

File::Window* File::WindowAt(std::uint64_t offset) {
    ++uses_;
    Window* oldest = &windows_[0];
    for (Window& window : windows_) {
        // A free slot has start 0 and would seem to hold the first offsets, hence the test of
        // base.
        if (window.base != nullptr && offset >= window.start &&
            offset - window.start < kWindowSize) {
            window.used = uses_;
            Recent(&window);
            return &window;
        }
        // Free slots have used 0, below any count given out here, so they are taken before a
        // mapped window is replaced.
        if (window.used < oldest->used) oldest = &window;
    }
    // Offset 600000 falls in the window that starts at 524288.
    std::uint64_t start = offset / kWindowSize * kWindowSize;
    // A window reaches past the reserved space only where no write goes.
    std::uint8_t* base = FixtureFileFaultDue() ? nullptr : MapView(start);
    if (base == nullptr) return nullptr;
    // The old view goes only after the new one is mapped, so a failed mapping leaves the slot as
    // it was. The slot is refilled in place, which keeps pointers to it in recentWindows_ valid.
    if (oldest->base != nullptr) UnmapView(oldest->base);
    *oldest = {start, base, uses_};
    Recent(oldest);
    return oldest;
}

void File::Recent(Window* window) {
    // Without the test, a window used twice running would fill both places and push the other one
    // out.
    if (recentWindows_[0] != window) recentWindows_ = {window, recentWindows_[0]};
}

void File::ReleaseWindows() {
    recentWindows_ = {};
    for (Window& window : windows_) {
        if (window.base != nullptr) UnmapView(window.base);
        window = {};
    }
}

bool File::Size(std::uint64_t& size, std::string& reason) {
    // Without space reserved ahead the file is what it holds, grown by
    // another writer perhaps since it was opened.
    if (writable_ && reserved_ != 0) {
        size = logicalSize_;
        return true;
    }
    return PhysicalSize(size, reason);
}

bool File::EndOfData(std::uint64_t floor, std::uint64_t& end, std::string& reason) {
    std::uint64_t size = 0;
    if (!PhysicalSize(size, reason)) return false;
    // Read backwards in chunks: the zeros sit at the end.
    std::vector<std::uint8_t> chunk(64 * 1024);
    end = size;
    while (end > floor) {
        // With floor 0 and 100000 bytes, the first chunk covers 34464 to 100000 and the second 0
        // to 34464.
        std::uint64_t start =
            std::max(floor, end - std::min<std::uint64_t>(end - floor, chunk.size()));
        std::size_t got = 0;
        if (!ReadPhysicalAt(start, chunk.data(), static_cast<std::size_t>(end - start), got,
                            reason))
            return false;
        std::size_t n = got;
        while (n > 0 && chunk[n - 1] == 0) --n;
        // A chunk of nothing but zeros gives n = 0, so end drops to start and the next round reads
        // the chunk before it.
        end = start + n;
        if (n > 0) break;
    }
    // A file shorter than `floor` skips the loop with end at its size; the answer is still
    // `floor`.
    end = std::max(end, floor);
    return true;
}

bool File::TrimReservedTail(std::uint64_t floor, std::uint64_t unit, std::string& reason) {
    std::uint64_t size = 0;
    std::uint64_t end = 0;
    if (!writable_ || reserved_ != 0) return true;
    if (!PhysicalSize(size, reason)) return false;
    if (size <= floor) return true;
    if (!EndOfData(floor, end, reason)) return false;
    bool cut = false;
    // With unit 16 and floor 0, data ending at 35 keeps 48 bytes; if the file has only 40, the min
    // keeps it at 40.
    return CutTo(std::min(size, std::max(floor, (end + unit - 1) / unit * unit)), cut, reason);
}

bool File::CutTo(std::uint64_t size, bool& cut, std::string& reason) {
    cut = false;
    std::uint64_t physical = 0;
    // True with `cut` false means there was nothing to do; false means the cut failed.
    if (!writable_ || reserved_ != 0) return true;
    if (!PhysicalSize(physical, reason)) return false;
    if (physical <= size) return true;
    cut = !FixtureFileFaultDue() && Truncate(size, reason);
    if (!cut && reason.empty()) reason = "the file could not be cut (a test's fault)";
    if (cut) logicalSize_ = size;
    return cut;
}

void File::Close() {
    // Lets the destructor, Open and move assignment call this on a file that is closed or moved
    // from.
    if (handle_ == kNone) return;
    // Views go before the cut: Windows refuses to shorten a file below a mapped view, and on POSIX
    // pages past the new end could not be touched.
    ReleaseWindows();
    std::uint64_t size = 0;
    std::string ignored;
    // Reserved space left here is cut by the next writer.
    if (reserved_ != 0 && PhysicalSize(size, ignored) && size > logicalSize_) {
        if (!FixtureFileFaultDue()) Truncate(logicalSize_, ignored);
    }
    CloseNative();
    handle_ = kNone;
    writable_ = false;
    reserveFailed_ = false;
    logicalSize_ = 0;
    reserved_ = 0;
}

}  // namespace vodstor
