// A file opened by the store: positioned reads and writes, size, removal,
// byte locks. Writes go through a few shared mapped windows over space
// reserved ahead of the data; close gives the reserved space back. The only
// code of the store that calls the operating system (file_posix.cpp,
// file_win32.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vodstor {

class File {
  public:
    // kLock: read and write, made when missing, never cut; for lock files.
    enum class Mode { kRead, kReadWrite, kCreate, kLock };

    File() = default;
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept { TakeFrom(other); }
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            Close();
            TakeFrom(other);
        }
        return *this;
    }

    // Each answers false with the system's reason in `reason` on failure.
    bool Open(const std::string& path, Mode mode, std::string& reason);
    // Reads up to `size` bytes; `got` says how many there were before the end.
    bool ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got,
                std::string& reason);
    // A write is in the system's cache when it returns, whether it went
    // through a mapped window or, where no space could be reserved, directly.
    // Four bytes at a multiple of 4 are stored at once: a killed writer
    // leaves the old number or the new one, never a mix.
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size, std::string& reason);
    // One system call, which a killed writer makes whole or not at all
    // where the bytes lie within one page of memory.
    bool WriteWhole(std::uint64_t offset, const void* data, std::size_t size, std::string& reason);
    // The bytes written or found, without the space reserved ahead.
    bool Size(std::uint64_t& size, std::string& reason);
    bool Sync(std::string& reason);
    // Drops the zero bytes at the end of the file that lie above `floor`,
    // keeping whole `unit`s counted from the start: the reserved space a
    // killed writer left. Only the holder of the table's writer lock calls it.
    bool TrimReservedTail(std::uint64_t floor, std::uint64_t unit, std::string& reason);
    // Cuts the file to `size` when it is longer; `cut` says whether it was
    // cut. Only the holder of the table's writer lock calls it.
    bool CutTo(std::uint64_t size, bool& cut, std::string& reason);
    // The offset of the last byte that is not zero at or above `floor`, plus
    // one; `floor` when there is none.
    bool EndOfData(std::uint64_t floor, std::uint64_t& end, std::string& reason);
    // A lock on one byte, held until unlocked or the handle is closed; it
    // excludes other processes and other handles of this one alike. Answers
    // false at once when another holds a lock in the way.
    bool TryLock(std::uint64_t offset, bool exclusive);
    void Unlock(std::uint64_t offset);
    // Whether `path` still names this open file: it was neither replaced nor removed.
    bool StillAt(const std::string& path);
    bool IsOpen() const { return handle_ != kNone; }
    // Releases the windows and cuts the file to its size.
    void Close();

    static bool Remove(const std::string& path, std::string& reason);
    static bool Exists(const std::string& path);
    // Puts `from` in the place of `to`, replacing a file there in one step.
    static bool Rename(const std::string& from, const std::string& to, std::string& reason);
    // Makes the names in the folder of `path` (made, renamed, removed) durable.
    static bool SyncFolderOf(const std::string& path, std::string& reason);
    // Whether a file may be renamed over while another handle has it open:
    // where not, a set is replaced only while no one has it open.
    static bool ReplacesOpenFiles();
    // Whether an existing file is marked read-only: no write permission for
    // anyone on POSIX (respected here by privileged processes too), the
    // read-only attribute on Windows.
    static bool ReadOnly(const std::string& path);

  private:
    static constexpr intptr_t kNone = -1;
    static constexpr std::uint64_t kWindowSize = 512 * 1024;
    static constexpr std::uint64_t kReserveStep = kWindowSize;
    static constexpr std::size_t kWindows = 4;

    struct Window {
        std::uint64_t start = 0;
        std::uint8_t* base = nullptr;
        std::uint64_t used = 0;  // when it was last used, for choosing one to replace
    };

    // Space up to `end` is reserved, or false when none could be; a failed
    // reservation leaves nothing of itself in the file.
    bool Reserve(std::uint64_t end);
    // The window that holds `offset`, mapped if need be, or null.
    Window* WindowAt(std::uint64_t offset);
    // `window` becomes the latest of the recent windows.
    void Recent(Window* window);
    void ReleaseWindows();
    // Copies bytes into a window; four bytes at a multiple of 4 in one store.
    static void StoreBytes(std::uint8_t* to, const std::uint8_t* bytes, std::size_t size,
                           std::uint64_t offset);
    // Appends mostly land in reserved space of one of the two windows written
    // last (the records' and the header's): there a write needs no search
    // for its window. False, writing nothing, elsewhere.
    bool WriteInRecentWindow(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size);
    // The rest of WriteAt: the space reserved, the windows mapped, or the
    // bytes written directly.
    bool WriteThroughWindows(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size,
                             std::string& reason);
    static void FailedByFixture(std::string& reason);
    void TakeFrom(File& other);

    // What each system provides (file_posix.cpp, file_win32.cpp).
    bool ReadPhysicalAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got,
                        std::string& reason);
    bool DirectWriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size,
                       std::string& reason);
    bool PhysicalSize(std::uint64_t& size, std::string& reason);
    bool Truncate(std::uint64_t size, std::string& reason);
    // Fills [from, to) with zeros on space that is really there: a full disk
    // refuses it here, not when a mapped page is written. False, without
    // trying, where the file size limit or the free space is near.
    bool ReserveSpace(std::uint64_t from, std::uint64_t to);
    std::uint8_t* MapView(std::uint64_t start);
    void UnmapView(std::uint8_t* base);
    void CloseNative();

    intptr_t handle_ = kNone;
    bool writable_ = false;
    bool reserveFailed_ = false;
    std::uint64_t logicalSize_ = 0;
    std::uint64_t reserved_ = 0;
    std::uint64_t uses_ = 0;
    std::array<Window, kWindows> windows_{};
    // The windows WindowAt answered last, the latest first.
    std::array<Window*, 2> recentWindows_{};
};

#ifdef VODSTOR_FIXTURE_HOOKS
// For tests of failing files: makes the `n`th file operation from now on
// fail (write, reservation, mapping, cutting, flushing, renaming, removing);
// 0 makes none fail. Answers how many operations were counted since the last call.
std::uint64_t FixtureFailFileOperation(std::uint64_t n);
// For tests of killed processes: the process ends at once, with exit status
// kFixtureKilledStatus, at the `n`th file operation from now on, as if killed there.
void FixtureEndAtFileOperation(std::uint64_t n);
constexpr int kFixtureKilledStatus = 86;
// Counts one file operation; true when it is the one that must fail.
bool FixtureFileFaultDue();
#else
// Only test builds count file operations: here every one is carried out.
constexpr bool FixtureFileFaultDue() {
    return false;
}
#endif

}  // namespace vodstor
