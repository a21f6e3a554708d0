// Two lock bytes on the set's lock file: the writer's byte, and the opening
// byte that openers share and a replacement takes alone. A lock taken on a
// lock file that another process removed meanwhile is worth nothing, so every
// lock is checked against the file the path names and taken again if need be.
#include "store/set_lock.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include "store/errors.h"
#include "store/names.h"

namespace vodstor {

void SetLock::Attach(const std::string& tablePath) {
    Release();
    tablePath_ = tablePath;
    lockPath_ = SiblingPath(tablePath, "lck");
}

bool SetLock::OpenFile(std::string& reason) {
    if (file_.IsOpen()) return true;
    // A reader in a folder it may not write uses a lock file that is there.
    return file_.Open(lockPath_, File::Mode::kLock, reason) ||
           file_.Open(lockPath_, File::Mode::kRead, reason);
}

std::int32_t SetLock::InUse() const {
    return Fail(kInUse, "table " + tablePath_ + " is in use by another program");
}

std::int32_t SetLock::Take(std::uint64_t byte, bool exclusive, bool wait) {
    const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
    for (;;) {
        std::string reason;
        // A lock file being removed by its last user may refuse to open a moment.
        if (!OpenFile(reason)) {
            if (wait && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(kPoll);
                continue;
            }
            return Fail(kOpenFailed, "cannot open the lock file " + lockPath_ + ": " + reason);
        }
        if (file_.TryLock(byte, exclusive)) {
            if (file_.StillAt(lockPath_)) return kOk;
            // Removed by its last user: the lock must be on the file there now.
            file_.Close();
            writer_ = false;
            opening_ = false;
            continue;
        }
        if (!wait || std::chrono::steady_clock::now() >= deadline) return InUse();
        std::this_thread::sleep_for(kPoll);
    }
}

std::int32_t SetLock::LockWriter() {
    if (writer_) return kOk;
    std::int32_t status = Take(kWriterByte, true, true);
    writer_ = status == kOk;
    return status;
}

bool SetLock::TryWriter() {
    if (writer_) return true;
    writer_ = Take(kWriterByte, true, false) == kOk;
    return writer_;
}

void SetLock::UnlockWriter() {
    if (writer_) file_.Unlock(kWriterByte);
    writer_ = false;
}

std::int32_t SetLock::LockOpening(bool alone) {
    UnlockOpening();
    std::string reason;
    // Without a lock file there is no writer either: a reader needs no lock.
    if (!alone && !file_.IsOpen() && !OpenFile(reason) && !File::Exists(lockPath_)) return kOk;
    std::int32_t status = Take(kOpeningByte, alone, true);
    opening_ = status == kOk;
    return status;
}

void SetLock::UnlockOpening() {
    if (opening_) file_.Unlock(kOpeningByte);
    opening_ = false;
}

void SetLock::Release() {
    if (!file_.IsOpen()) return;
    UnlockOpening();
    // Nobody else holds or waits on a lock the file can go: one that opened
    // it and locks it later finds the name gone and makes a new file.
    if ((writer_ || file_.TryLock(kWriterByte, true)) && file_.TryLock(kOpeningByte, true) &&
        file_.StillAt(lockPath_)) {
        std::string ignored;
        File::Remove(lockPath_, ignored);
    }
    file_.Close();
    writer_ = false;
    opening_ = false;
}

}  // namespace vodstor
