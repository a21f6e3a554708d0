// A file opened by the store: positioned reads and writes, size, removal.
// The only code of the store that calls the operating system (file_posix.cpp,
// file_win32.cpp).
#ifndef VODSTOR_FILE_H
#define VODSTOR_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vodstor {

class File {
  public:
    enum class Mode { kRead, kReadWrite, kCreate };

    File() = default;
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = other.handle_;
            other.handle_ = kNone;
        }
        return *this;
    }

    // Each answers false with the system's reason in `reason` on failure.
    bool Open(const std::string& path, Mode mode, std::string& reason);
    // Reads up to `size` bytes; `got` says how many there were before the end.
    bool ReadAt(uint64_t offset, void* data, size_t size, size_t& got, std::string& reason);
    bool WriteAt(uint64_t offset, const void* data, size_t size, std::string& reason);
    bool Size(uint64_t& size, std::string& reason);
    bool Sync(std::string& reason);
    bool IsOpen() const { return handle_ != kNone; }
    void Close();

    static bool Remove(const std::string& path, std::string& reason);
    static bool Exists(const std::string& path);
    // Puts `from` in the place of `to`, replacing a file there in one step.
    static bool Rename(const std::string& from, const std::string& to, std::string& reason);
    // Whether an existing file is marked read-only: no write permission for
    // anyone on POSIX (respected here by privileged processes too), the
    // read-only attribute on Windows.
    static bool ReadOnly(const std::string& path);

  private:
    static constexpr intptr_t kNone = -1;
    intptr_t handle_ = kNone;
};

}  // namespace vodstor

#endif
