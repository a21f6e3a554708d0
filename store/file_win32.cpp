// File access on Windows: CreateFileA, ReadFile and WriteFile at offsets,
// GetFileSizeEx, SetEndOfFile, DeleteFileA, MoveFileExA, LockFileEx. No space
// is reserved here, so every write goes straight to the file. Files are
// shared for deletion too, so that a replacement can rename over a table
// that a reader still has open.
#include <windows.h>
#include <cstdint>

#include <algorithm>

#include "store/file.h"

namespace vodstor {
namespace {

// GetLastError holds the thread's last error until another API call overwrites it, so this has to
// run straight after the call that failed, before any other system call.
std::string SystemReason() {
    DWORD code = GetLastError();
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
            return "no such file";
        case ERROR_PATH_NOT_FOUND:
            return "no such directory";
        case ERROR_ACCESS_DENIED:
            return "access denied";
        case ERROR_SHARING_VIOLATION:
            return "the file is in use";
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "the disk is full";
        case ERROR_WRITE_PROTECT:
            return "the disk is write-protected";
        default:
            return "Windows error " + std::to_string(code);
    }
}

HANDLE Native(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// ReadFile, WriteFile and the lock calls take a 64-bit offset as two 32-bit halves: 0x100000200
// becomes OffsetHigh 1 and Offset 0x200. The braces zero the event handle, which must not hold a
// stray value.
OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return where;
}

}  // namespace

// Closes what was open before, so a failed Open does not leave the earlier file in use. kRead and
// the plain writing mode need an existing file, kCreate empties one that is there, and kLock
// creates the file if it is missing but keeps its contents.
bool File::Open(const std::string& path, Mode mode, std::string& reason) {
    Close();
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    if (mode != Mode::kRead) access |= GENERIC_WRITE;
    if (mode == Mode::kCreate) disposition = CREATE_ALWAYS;
    if (mode == Mode::kLock) disposition = OPEN_ALWAYS;
    HANDLE h =
        CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        reason = SystemReason();
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(h);
    // A file opened with kLock has GENERIC_WRITE from above, yet does not count as writable.
    writable_ = mode != Mode::kRead && mode != Mode::kLock;
    std::string ignored;
    if (!PhysicalSize(logicalSize_, ignored)) logicalSize_ = 0;
    return true;
}

// Reaching the end of the file is a success with a short count, so callers must compare got with
// size: 100 bytes asked for at offset 50 of a 120-byte file give true and got 70.
bool File::ReadPhysicalAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got,
                          std::string& reason) {
    got = 0;
    auto* bytes = static_cast<char*>(data);
    while (got < size) {
        OVERLAPPED where = At(offset + got);
        DWORD n = 0;
        // ReadFile takes a 32-bit length, so a request is cut into pieces of at most 1 GiB; 2.5
        // GiB takes at least three rounds.
        DWORD want = static_cast<DWORD>(size - got > 0x40000000 ? 0x40000000 : size - got);
        if (!ReadFile(Native(handle_), bytes + got, want, &n, &where)) {
            // With an explicit offset at or past the end, ReadFile fails with this code instead of
            // returning zero bytes.
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            reason = SystemReason();
            return false;
        }
        if (n == 0) break;
        got += n;
    }
    return true;
}

// Succeeds when the whole range is written. After a failure the first part of the range may
// already be in the file.
bool File::DirectWriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size,
                         std::string& reason) {
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED where = At(offset + done);
        DWORD n = 0;
        DWORD want = static_cast<DWORD>(size - done > 0x40000000 ? 0x40000000 : size - done);
        if (!WriteFile(Native(handle_), bytes + done, want, &n, &where)) {
            reason = SystemReason();
            return false;
        }
        // Without this check a write that makes no progress would repeat forever.
        if (n == 0) {
            reason = "nothing was written";
            return false;
        }
        done += n;
    }
    return true;
}

bool File::PhysicalSize(std::uint64_t& size, std::string& reason) {
    LARGE_INTEGER value;
    if (!GetFileSizeEx(Native(handle_), &value)) {
        reason = SystemReason();
        return false;
    }
    size = static_cast<std::uint64_t>(value.QuadPart);
    return true;
}

bool File::Sync(std::string& reason) {
    if (FixtureFileFaultDue()) {
        reason = "the flush failed (a test's fault)";
        return false;
    }
    if (!FlushFileBuffers(Native(handle_))) {
        reason = SystemReason();
        return false;
    }
    return true;
}

// Moves the handle's file pointer, which the reads and writes here do not depend on because they
// pass their own offsets. A size beyond the current end makes the file longer.
bool File::Truncate(std::uint64_t size, std::string& reason) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(Native(handle_), at, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(Native(handle_))) {
        reason = SystemReason();
        return false;
    }
    return true;
}

bool File::ReserveSpace(std::uint64_t, std::uint64_t) {
    return false;
}

// No view is handed out here, so UnmapView has nothing to release.
std::uint8_t* File::MapView(std::uint64_t) {
    return nullptr;
}

void File::UnmapView(std::uint8_t*) {}

// Locks the single byte at offset, which may lie past the end of the file. It does not wait: a
// lock held elsewhere gives false, and so does any other failure.
bool File::TryLock(std::uint64_t offset, bool exclusive) {
    OVERLAPPED where = At(offset);
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return LockFileEx(Native(handle_), flags, 0, 1, 0, &where) != 0;
}

// The range must match the one TryLock took, one byte at the same offset, or nothing is released.
void File::Unlock(std::uint64_t offset) {
    OVERLAPPED where = At(offset);
    UnlockFileEx(Native(handle_), 0, 1, 0, &where);
}

// Tells whether path still leads to the open file by comparing volume serial number and file
// index; a file renamed into its place has another index.
bool File::StillAt(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION mine;
    BY_HANDLE_FILE_INFORMATION named;
    if (!GetFileInformationByHandle(Native(handle_), &mine)) return false;
    // Access 0 is enough to query attributes and asks for neither reading nor writing, so it does
    // not clash with how others opened the file.
    HANDLE other =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    bool known = GetFileInformationByHandle(other, &named) != 0;
    CloseHandle(other);
    return known && mine.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           mine.nFileIndexHigh == named.nFileIndexHigh && mine.nFileIndexLow == named.nFileIndexLow;
}

void File::CloseNative() {
    CloseHandle(Native(handle_));
}

bool File::Remove(const std::string& path, std::string& reason) {
    if (FixtureFileFaultDue()) {
        reason = "the removal failed (a test's fault)";
        return false;
    }
    if (!DeleteFileA(path.c_str())) {
        DWORD code = GetLastError();
        // A file that is already gone counts as removed, so a removal can be repeated.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
        reason = SystemReason();
        return false;
    }
    return true;
}

// True for a directory as well, since any attributes count.
bool File::Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool File::Rename(const std::string& from, const std::string& to, std::string& reason) {
    if (FixtureFileFaultDue()) {
        reason = "the rename failed (a test's fault)";
        return false;
    }
    if (!MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        reason = SystemReason();
        return false;
    }
    return true;
}

// Renames are written through (MoveFileExA above); there is no folder to flush.
bool File::SyncFolderOf(const std::string&, std::string&) {
    return true;
}

// A file that is open, even for sharing its deletion, keeps its name taken.
bool File::ReplacesOpenFiles() {
    return false;
}

bool File::ReadOnly(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all its bits set, so without the first test a missing file would
    // look read-only.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace vodstor
