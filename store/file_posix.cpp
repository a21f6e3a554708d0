// File access on POSIX systems: open, pread, pwrite, fstat, unlink, rename;
// space reserved by writing zeros and then written through shared mappings;
// open-file-description locks, which die with their file and conflict
// between handles of one process too.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cstdint>

#include <algorithm>
#include <cstring>

#include "store/file.h"

namespace vodstor {
namespace {

// Carries out the store's file operations as system calls on the descriptor that Open puts in
// handle_. ReserveSpace checks the size limit and the free space, fills the range through
// DirectWriteAt, and MapView then maps windows over it for the shared write code. Reads and writes
// loop until all bytes are moved, since one call may move fewer. SystemReason reads errno, so it
// has to run before another call can change it.
std::string SystemReason() {
    return std::strerror(errno);
}

// The size a file of this process may reach: past it a write raises SIGXFSZ,
// which would end the host, so the store stops short of it itself.
std::uint64_t FileSizeLimit() {
    struct rlimit limit;
    // A limit that cannot be read counts as no limit.
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

// Reservations leave this much of the disk free, so that a nearly full disk
// fails at the write that really does not fit, not at a reservation ahead.
constexpr std::uint64_t kFreeSpaceKept = 4 * 1024 * 1024;

bool RoomOnDisk(int fd, std::uint64_t bytes) {
    struct statvfs disk;
    // When the free space is unknown there is no reservation, and writes go directly to the file.
    if (::fstatvfs(fd, &disk) != 0) return false;
    std::uint64_t free = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
    // The first test keeps the unsigned subtraction from wrapping when less than 4 MiB is free.
    // With 5 MiB free, up to 1 MiB may be reserved.
    return free > kFreeSpaceKept && free - kFreeSpaceKept >= bytes;
}

// Inode numbers are unique only within one device, so both must match.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool File::Open(const std::string& path, Mode mode, std::string& reason) {
    // Gives back the reserved space and the descriptor of a file this object still holds.
    Close();
    int flags = O_RDONLY;
    if (mode == Mode::kReadWrite) flags = O_RDWR;
    if (mode == Mode::kCreate) flags = O_RDWR | O_CREAT | O_TRUNC;
    if (mode == Mode::kLock) flags = O_RDWR | O_CREAT;
    int fd;
    do {
        // Without O_CLOEXEC a program started by the host would inherit the descriptor, and with
        // it the locks, which last as long as any copy is open.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        reason = SystemReason();
        return false;
    }
    struct stat info;
    // A directory opens for reading without an error, so the type is checked here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        ::close(fd);
        return false;
    }
    handle_ = fd;
    // A lock file is opened for reading and writing but counts as not writable here, which keeps
    // Reserve, TrimReservedTail and CutTo from changing its length.
    writable_ = mode != Mode::kRead && mode != Mode::kLock;
    // The first reservation starts its zeros no earlier than this size.
    logicalSize_ = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool File::ReadPhysicalAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got,
                          std::string& reason) {
    got = 0;
    auto* bytes = static_cast<char*>(data);
    while (got < size) {
        ssize_t n = ::pread(static_cast<int>(handle_), bytes + got, size - got,
                            static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = SystemReason();
            return false;
        }
        // The end of the file is no failure: the caller sees it as `got` below `size`.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool File::DirectWriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size,
                         std::string& reason) {
    // Checked for the whole range before the first byte, so a write over the limit leaves nothing
    // behind.
    if (offset + size > FileSizeLimit()) {
        reason = "the file would grow past this process's file size limit";
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(static_cast<int>(handle_), bytes + done, size - done,
                             static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 sets no errno and would repeat forever, so it ends the loop with a reason
        // of its own.
        if (n <= 0) {
            reason = n < 0 ? SystemReason() : "nothing was written";
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool File::PhysicalSize(std::uint64_t& size, std::string& reason) {
    struct stat info;
    if (::fstat(static_cast<int>(handle_), &info) != 0) {
        reason = SystemReason();
        return false;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool File::Sync(std::string& reason) {
    if (FixtureFileFaultDue()) {
        reason = "the flush failed (a test's fault)";
        return false;
    }
    // On Linux this also flushes bytes stored through the mapped windows, which are shared pages
    // of the same file.
    if (::fsync(static_cast<int>(handle_)) != 0) {
        reason = SystemReason();
        return false;
    }
    return true;
}

bool File::Truncate(std::uint64_t size, std::string& reason) {
    int status;
    do {
        status = ::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size));
    } while (status != 0 && errno == EINTR);
    if (status != 0) {
        reason = SystemReason();
        return false;
    }
    return true;
}

// Written zeros take their space at once (where posix_fallocate would leave
// extents that every first touch of a page must convert) and put the pages
// in the cache, so that mapping them costs little.
bool File::ReserveSpace(std::uint64_t from, std::uint64_t to) {
    static const std::uint8_t zeros[64 * 1024] = {};
    // Refusing here writes nothing; Reserve then sets reserveFailed_ and the bytes go through
    // DirectWriteAt.
    if (to > FileSizeLimit() || !RoomOnDisk(static_cast<int>(handle_), to - from)) return false;
    std::string ignored;
    // 100000 bytes take two writes, 65536 and 34464.
    for (std::uint64_t at = from; at < to; at += sizeof zeros) {
        std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof zeros, to - at));
        // Zeros already written stay in the file; Reserve cuts them off again.
        if (!DirectWriteAt(at, zeros, size, ignored)) return false;
    }
    return true;
}

std::uint8_t* File::MapView(std::uint64_t start) {
    // MAP_SHARED puts each store into the system's cache, where it outlives a killed process. The
    // mapping may reach past the end of the file, so Reserve must have covered the bytes before
    // they are written.
    void* base = ::mmap(nullptr, kWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED,
                        static_cast<int>(handle_), static_cast<off_t>(start));
    if (base == MAP_FAILED) return nullptr;
#ifdef MADV_POPULATE_WRITE
    // One call makes the window's pages writable, instead of a fault per page.
    ::madvise(base, static_cast<std::size_t>(std::min(kWindowSize, reserved_ - start)),
              MADV_POPULATE_WRITE);
#endif
    // The result of madvise is not needed: where the kernel refuses it, pages are faulted in at
    // first touch.
    return static_cast<std::uint8_t*>(base);
}

void File::UnmapView(std::uint8_t* base) {
    ::munmap(base, kWindowSize);
}

bool File::TryLock(std::uint64_t offset, bool exclusive) {
    // Zeroing matters: the F_OFD commands demand l_pid 0 and fail otherwise.
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = 1;
    int status;
    do {
        // F_OFD_SETLK does not wait. The system wants a descriptor open for writing for an
        // exclusive lock and one open for reading for a shared lock.
        status = ::fcntl(static_cast<int>(handle_), F_OFD_SETLK, &lock);
    } while (status != 0 && errno == EINTR);
    return status == 0;
}

void File::Unlock(std::uint64_t offset) {
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = 1;
    ::fcntl(static_cast<int>(handle_), F_OFD_SETLK, &lock);
}

bool File::StillAt(const std::string& path) {
    struct stat mine;
    struct stat named;
    // The open handle keeps its inode in use, so a new file at `path` cannot carry the same
    // number. A path that is gone fails stat and answers false.
    return ::fstat(static_cast<int>(handle_), &mine) == 0 && ::stat(path.c_str(), &named) == 0 &&
           SameFile(mine, named);
}

void File::CloseNative() {
    ::close(static_cast<int>(handle_));
}

bool File::Remove(const std::string& path, std::string& reason) {
    if (FixtureFileFaultDue()) {
        reason = "the removal failed (a test's fault)";
        return false;
    }
    // A file that is already missing counts as removed, so a removal can be repeated.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        reason = SystemReason();
        return false;
    }
    return true;
}

bool File::Exists(const std::string& path) {
    struct stat info;
    // stat follows links, so a link to nothing counts as missing, as does a path that may not be
    // searched.
    return ::stat(path.c_str(), &info) == 0;
}

bool File::Rename(const std::string& from, const std::string& to, std::string& reason) {
    if (FixtureFileFaultDue()) {
        reason = "the rename failed (a test's fault)";
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        reason = SystemReason();
        return false;
    }
    return true;
}

bool File::SyncFolderOf(const std::string& path, std::string& reason) {
    std::size_t slash = path.find_last_of('/');
    // "a/b" gives "a/", "b" gives "."; keeping the slash makes "/b" give "/" and not an empty
    // name.
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        reason = SystemReason();
        return false;
    }
    bool synced = ::fsync(fd) == 0;
    // The reason is taken before close, which may change errno.
    if (!synced) reason = SystemReason();
    ::close(fd);
    return synced;
}

bool File::ReplacesOpenFiles() {
    // A handle opened before the rename keeps reading the old file; StillAt tells its holder that
    // the name has moved on.
    return true;
}

bool File::ReadOnly(const std::string& path) {
    struct stat info;
    // Mode 0444 answers true, 0644 false. A missing file also answers false.
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace vodstor
