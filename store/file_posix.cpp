// File access on POSIX systems: open, pread, pwrite, fstat, unlink, rename.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    return true;
}

bool File::ReadAt(uint64_t offset, void* data, size_t size, size_t& got, std::string& reason) {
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
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool File::WriteAt(uint64_t offset, const void* data, size_t size, std::string& reason) {
    size_t done = 0;
    const auto* bytes = static_cast<const char*>(data);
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

bool File::Size(uint64_t& size, std::string& reason) {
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

void File::Close() {
    if (handle_ != kNone) ::close(static_cast<int>(handle_));
    handle_ = kNone;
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
