// The locks of one table set (the table file and the files named after it),
// held on a lock file beside the table that every user of the set opens: one
// writer at a time, any number of readers, and openers held back while a
// replacement renames the set's files. The locks die with their process.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "store/file.h"

namespace vodstor {

class SetLock {
  public:
    SetLock() = default;
    ~SetLock() { Release(); }
    SetLock(const SetLock&) = delete;
    SetLock& operator=(const SetLock&) = delete;

    // The lock file of `tablePath`'s set. Nothing is opened until a lock is taken.
    void Attach(const std::string& tablePath);
    const std::string& TablePath() const { return tablePath_; }

    // The writer's lock, kept until Release; waits a few seconds for another
    // writer, then fails with "... is in use by another program".
    std::int32_t LockWriter();
    // The writer's lock if it is free now; false when another holds it or
    // the lock file cannot be used.
    bool TryWriter();
    void UnlockWriter();
    bool HoldsWriter() const { return writer_; }

    // Held while the set's files are opened (shared) or renamed (alone):
    // waits for a running replacement or for the openers to be done.
    std::int32_t LockOpening(bool alone);
    void UnlockOpening();

    // Gives up every lock; the lock file goes when no one else uses it.
    void Release();

    // How long a lock is waited for, and how often it is tried meanwhile.
    static constexpr auto kLongestWait = std::chrono::seconds(3);
    static constexpr auto kPoll = std::chrono::milliseconds(5);
    // The failure of a wait that ran out: "table ... is in use by another program".
    std::int32_t InUse() const;

  private:
    static constexpr std::uint64_t kWriterByte = 0;
    static constexpr std::uint64_t kOpeningByte = 1;

    // Takes the lock on `byte`, polling until the deadline: a lock file that
    // was removed or replaced meanwhile is opened again.
    std::int32_t Take(std::uint64_t byte, bool exclusive, bool wait);
    bool OpenFile(std::string& reason);

    std::string tablePath_;
    std::string lockPath_;
    File file_;
    bool writer_ = false;
    bool opening_ = false;
};

}  // namespace vodstor
