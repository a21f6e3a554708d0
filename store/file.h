// A file opened by the store: positioned reads and writes, size, removal,
// byte locks. Writes go through a few shared mapped windows over space
// reserved ahead of the data; close gives the reserved space back. The only
// code of the store that calls the operating system (file_posix.cpp,
// file_win32.cpp).
#ifndef VODSTOR_FILE_H
#define VODSTOR_FILE_H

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
    bool ReadAt(uint64_t offset, void* data, size_t size, size_t& got, std::string& reason);
    // A write is in the system's cache when it returns, whether it went
    // through a mapped window or, where no space could be reserved, directly.
    // Four bytes at a multiple of 4 are stored at once: a killed writer
    // leaves the old number or the new one, never a mix.
    bool WriteAt(uint64_t offset, const void* data, size_t size, std::string& reason);
    // One system call, which a killed writer makes whole or not at all
    // where the bytes lie within one page of memory.
    bool WriteWhole(uint64_t offset, const void* data, size_t size, std::string& reason);
    // The bytes written or found, without the space reserved ahead.
    bool Size(uint64_t& size, std::string& reason);
    bool Sync(std::string& reason);
    // Drops the zero bytes at the end of the file that lie above `floor`,
    // keeping whole `unit`s counted from the start: the reserved space a
    // killed writer left. Only the holder of the table's writer lock calls it.
    bool TrimReservedTail(uint64_t floor, uint64_t unit, std::string& reason);
    // Cuts the file to `size` when it is longer; `cut` says whether it was
    // cut. Only the holder of the table's writer lock calls it.
    bool CutTo(uint64_t size, bool& cut, std::string& reason);
    // The offset of the last byte that is not zero at or above `floor`, plus
    // one; `floor` when there is none.
    bool EndOfData(uint64_t floor, uint64_t& end, std::string& reason);
    // A lock on one byte, held until unlocked or the handle is closed; it
    // excludes other processes and other handles of this one alike. Answers
    // false at once when another holds a lock in the way.
    bool TryLock(uint64_t offset, bool exclusive);
    void Unlock(uint64_t offset);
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
    static constexpr uint64_t kWindowSize = 512 * 1024;
    static constexpr uint64_t kReserveStep = kWindowSize;
    static constexpr size_t kWindows = 4;

    struct Window {
        uint64_t start = 0;
        uint8_t* base = nullptr;
        uint64_t used = 0;  // when it was last used, for choosing one to replace
    };

    // Space up to `end` is reserved, or false when none could be; a failed
    // reservation leaves nothing of itself in the file.
    bool Reserve(uint64_t end);
    // The window that holds `offset`, mapped if need be, or null.
    Window* WindowAt(uint64_t offset);
    void ReleaseWindows();
    void TakeFrom(File& other);

    // What each system provides (file_posix.cpp, file_win32.cpp).
    bool ReadPhysicalAt(uint64_t offset, void* data, size_t size, size_t& got, std::string& reason);
    bool DirectWriteAt(uint64_t offset, const uint8_t* data, size_t size, std::string& reason);
    bool PhysicalSize(uint64_t& size, std::string& reason);
    bool Truncate(uint64_t size, std::string& reason);
    // Fills [from, to) with zeros on space that is really there: a full disk
    // refuses it here, not when a mapped page is written. False, without
    // trying, where the file size limit or the free space is near.
    bool ReserveSpace(uint64_t from, uint64_t to);
    uint8_t* MapView(uint64_t start);
    void UnmapView(uint8_t* base);
    void CloseNative();

    intptr_t handle_ = kNone;
    bool writable_ = false;
    bool reserveFailed_ = false;
    uint64_t logicalSize_ = 0;
    uint64_t reserved_ = 0;
    uint64_t uses_ = 0;
    std::array<Window, kWindows> windows_{};
};

#ifdef VODSTOR_FIXTURE_HOOKS
// For tests of failing files: makes the `n`th file operation from now on
// fail (write, reservation, mapping, cutting, flushing, renaming, removing);
// 0 makes none fail. Answers how many operations were counted since the last call.
uint64_t FixtureFailFileOperation(uint64_t n);
// For tests of killed processes: the process ends at once, with exit status
// kFixtureKilledStatus, at the `n`th file operation from now on, as if killed there.
void FixtureEndAtFileOperation(uint64_t n);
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

#endif
