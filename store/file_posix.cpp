// File access on POSIX systems: open, pread, pwrite, fstat, unlink, rename;
// space reserved by writing zeros and then written through shared mappings;
// flock keeps a writer that cuts the file from cutting another's reserved space.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "store/file.h"

namespace vodstor {
namespace {

std::string SystemReason() {
    return std::strerror(errno);
}

}  // namespace

bool File::Open(const std::string& path, Mode mode, std::string& reason) {
    Close();
    int flags = O_RDONLY;
    if (mode == Mode::kReadWrite) flags = O_RDWR;
    if (mode == Mode::kCreate) flags = O_RDWR | O_CREAT | O_TRUNC;
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        reason = SystemReason();
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        ::close(fd);
        return false;
    }
    handle_ = fd;
    writable_ = mode != Mode::kRead;
    logicalSize_ = static_cast<uint64_t>(info.st_size);
    return true;
}

bool File::ReadAt(uint64_t offset, void* data, size_t size, size_t& got, std::string& reason) {
    got = 0;
    if (writable_)
        size = offset >= logicalSize_ ? 0 : std::min<uint64_t>(size, logicalSize_ - offset);
    auto* bytes = static_cast<char*>(data);
    while (got < size) {
        ssize_t n = ::pread(static_cast<int>(handle_), bytes + got, size - got,
                            static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = SystemReason();
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool File::DirectWriteAt(uint64_t offset, const uint8_t* bytes, size_t size, std::string& reason) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(static_cast<int>(handle_), bytes + done, size - done,
                             static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            reason = n < 0 ? SystemReason() : "nothing was written";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool File::PhysicalSize(uint64_t& size, std::string& reason) {
    struct stat info;
    if (::fstat(static_cast<int>(handle_), &info) != 0) {
        reason = SystemReason();
        return false;
    }
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool File::Sync(std::string& reason) {
    if (::fsync(static_cast<int>(handle_)) != 0) {
        reason = SystemReason();
        return false;
    }
    return true;
}

bool File::Truncate(uint64_t size, std::string& reason) {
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
bool File::ReserveSpace(uint64_t from, uint64_t to) {
    static const uint8_t zeros[64 * 1024] = {};
    std::string ignored;
    for (uint64_t at = from; at < to; at += sizeof zeros) {
        size_t size = static_cast<size_t>(std::min<uint64_t>(sizeof zeros, to - at));
        if (!DirectWriteAt(at, zeros, size, ignored)) return false;
    }
    return true;
}

uint8_t* File::MapView(uint64_t start) {
    void* base = ::mmap(nullptr, kWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED,
                        static_cast<int>(handle_), static_cast<off_t>(start));
    if (base == MAP_FAILED) return nullptr;
#ifdef MADV_POPULATE_WRITE
    // One call makes the window's pages writable, instead of a fault per page.
    ::madvise(base, static_cast<size_t>(std::min(kWindowSize, reserved_ - start)),
              MADV_POPULATE_WRITE);
#endif
    return static_cast<uint8_t*>(base);
}

void File::UnmapView(uint8_t* base) {
    ::munmap(base, kWindowSize);
}

bool File::ShareSpace() {
    if (!sharing_) sharing_ = ::flock(static_cast<int>(handle_), LOCK_SH | LOCK_NB) == 0;
    return sharing_;
}

bool File::HoldFileAlone() {
    if (sharing_) ::flock(static_cast<int>(handle_), LOCK_UN);
    sharing_ = false;
    return ::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) == 0;
}

void File::ReleaseHold() {
    ::flock(static_cast<int>(handle_), LOCK_UN);
}

void File::CloseNative() {
    ::close(static_cast<int>(handle_));
}

bool File::Remove(const std::string& path, std::string& reason) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        reason = SystemReason();
        return false;
    }
    return true;
}

bool File::Exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool File::Rename(const std::string& from, const std::string& to, std::string& reason) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        reason = SystemReason();
        return false;
    }
    return true;
}

bool File::ReadOnly(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace vodstor
