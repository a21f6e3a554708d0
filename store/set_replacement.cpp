// The journal is a short text beside the table: a heading line, one line per
// step ("move", from, to; "remove", name; tab-separated file names of the
// table's folder) and an end line that counts the steps, so that a journal
// cut short by a kill is told from a whole one.
#include "store/set_replacement.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include "store/errors.h"
#include "store/names.h"

namespace vodstor {
namespace {

constexpr char kHeading[] = "vodstor set replacement";
constexpr std::size_t kLongestJournal = 64 * 1024;

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        parts.push_back(line.substr(start, tab - start));
    parts.push_back(line.substr(start));
    return parts;
}

// The new files a creator makes before it writes its journal.
std::vector<std::string> NewFilesOf(const std::string& tablePath) {
    return {SetReplacement::NewName(tablePath),
            SetReplacement::NewName(SiblingPath(tablePath, "dbt")),
            SetReplacement::NewName(SiblingPath(tablePath, "mdx"))};
}

std::int32_t RemoveNewFiles(const std::string& tablePath) {
    std::string reason;
    for (const std::string& path : NewFilesOf(tablePath)) {
        if (!File::Remove(path, reason))
            return Fail(kDeleteFailed, "cannot delete the left-over " + path + ": " + reason);
    }
    return kOk;
}

bool NewFilesLeft(const std::string& tablePath) {
    for (const std::string& path : NewFilesOf(tablePath))
        if (File::Exists(path)) return true;
    return false;
}

}  // namespace

std::string SetReplacement::JournalPath(const SetLock& lock) {
    return SiblingPath(lock.TablePath(), "jnl");
}

std::string SetReplacement::FolderOf(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string SetReplacement::NameOf(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SetReplacement::Move(const std::string& from, const std::string& to) {
    steps_.push_back({true, NameOf(from), NameOf(to)});
}

void SetReplacement::Remove(const std::string& target) {
    steps_.push_back({false, std::string(), NameOf(target)});
}

std::int32_t SetReplacement::Carry() {
    const std::string folder = FolderOf(lock_.TablePath());
    const std::string journalPath = JournalPath(lock_);
    std::string reason;
    std::string text = std::string(kHeading) + "\n";
    for (const Step& step : steps_) {
        for (const std::string& name : {step.from, step.to}) {
            if (name.find_first_of("\t\n") != std::string::npos)
                return Fail(kBadArgument, "the file name " + name + " cannot be journalled");
        }
        if (step.move) {
            // The new file is on the disk before anything names it.
            File file;
            const std::string from = folder + step.from;
            if (!file.Open(from, File::Mode::kReadWrite, reason) || !file.Sync(reason))
                return Fail(kWriteFailed, "cannot flush " + from + ": " + reason);
            text += "move\t" + step.from + "\t" + step.to + "\n";
        } else {
            text += "remove\t" + step.to + "\n";
        }
    }
    text += "end\t" + std::to_string(steps_.size()) + "\n";
    // Openers are kept out from before the journal on, so that a set still
    // open where that forbids renaming leaves the replacement undone and clean.
    std::int32_t status = lock_.LockOpening(true);
    if (status != kOk) return status;
    File journal;
    if (!journal.Open(journalPath, File::Mode::kCreate, reason) ||
        !journal.WriteWhole(0, text.data(), text.size(), reason) || !journal.Sync(reason) ||
        !File::SyncFolderOf(journalPath, reason)) {
        File::Remove(journalPath, reason);
        lock_.UnlockOpening();
        return Fail(kWriteFailed, "cannot write the journal " + journalPath + ": " + reason);
    }
    journal.Close();
    // A journal whose steps did not all run is carried out by the next user.
    status = Apply(lock_, steps_);
    if (status == kOk &&
        (!File::Remove(journalPath, reason) || !File::SyncFolderOf(journalPath, reason))) {
        status = Fail(kDeleteFailed, "cannot delete the journal " + journalPath + ": " + reason);
    }
    lock_.UnlockOpening();
    return status;
}

std::int32_t SetReplacement::Apply(SetLock& lock, const std::vector<Step>& steps) {
    const std::string folder = FolderOf(lock.TablePath());
    std::string reason;
    for (const Step& step : steps) {
        const std::string to = folder + step.to;
        if (step.move) {
            // Moved already by the process that died, if it is gone.
            const std::string from = folder + step.from;
            if (File::Exists(from) && !File::Rename(from, to, reason))
                return Fail(kCreateFailed,
                            "cannot put " + from + " in place of " + to + ": " + reason);
        } else if (!File::Remove(to, reason)) {
            return Fail(kDeleteFailed, "cannot delete the replaced " + to + ": " + reason);
        }
    }
    if (!File::SyncFolderOf(lock.TablePath(), reason))
        return Fail(kWriteFailed, "cannot flush the folder of " + lock.TablePath() + ": " + reason);
    return kOk;
}

bool SetReplacement::ReadJournal(const std::string& path, std::vector<Step>& steps) {
    steps.clear();
    File file;
    std::string reason;
    std::string text(kLongestJournal, '\0');
    std::size_t got = 0;
    if (!file.Open(path, File::Mode::kRead, reason) ||
        !file.ReadAt(0, text.data(), text.size(), got, reason)) {
        return false;
    }
    text.resize(got);
    std::size_t start = 0;
    bool headed = false;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::vector<std::string> parts = Split(text.substr(start, end - start));
        if (!headed) {
            headed = parts.size() == 1 && parts[0] == kHeading;
            if (!headed) return false;
        } else if (parts.size() == 3 && parts[0] == "move" && !parts[1].empty() &&
                   !parts[2].empty()) {
            steps.push_back({true, parts[1], parts[2]});
        } else if (parts.size() == 2 && parts[0] == "remove" && !parts[1].empty()) {
            steps.push_back({false, std::string(), parts[1]});
        } else {
            return parts.size() == 2 && parts[0] == "end" &&
                   parts[1] == std::to_string(steps.size()) && end + 1 == text.size();
        }
    }
    return false;
}

std::int32_t SetReplacement::FinishLeftOver(SetLock& lock) {
    const std::string journalPath = JournalPath(lock);
    std::string reason;
    if (File::Exists(journalPath)) {
        std::vector<Step> steps;
        std::int32_t status = kOk;
        if (ReadJournal(journalPath, steps)) {
            status = lock.LockOpening(true);
            if (status == kOk) status = Apply(lock, steps);
            lock.UnlockOpening();
        } else {
            // Cut short before it was durable: nothing was renamed yet.
            const std::string folder = FolderOf(lock.TablePath());
            for (const Step& step : steps)
                if (step.move) File::Remove(folder + step.from, reason);
        }
        if (status != kOk) return status;
        if (!File::Remove(journalPath, reason) || !File::SyncFolderOf(journalPath, reason))
            return Fail(kDeleteFailed, "cannot delete the journal " + journalPath + ": " + reason);
    }
    return RemoveNewFiles(lock.TablePath());
}

std::int32_t SetReplacement::EnterForOpening(SetLock& lock) {
    const auto deadline = std::chrono::steady_clock::now() + SetLock::kLongestWait;
    for (;;) {
        std::int32_t status = lock.LockOpening(false);
        if (status != kOk) return status;
        if (!File::Exists(JournalPath(lock))) {
            // New files of a creator that died go, but a live one is not waited for.
            if (NewFilesLeft(lock.TablePath()) && lock.TryWriter()) {
                status = RemoveNewFiles(lock.TablePath());
                lock.UnlockWriter();
            }
            return status;
        }
        // A replacement is under way, or its process died in it.
        lock.UnlockOpening();
        if (lock.TryWriter()) {
            status = FinishLeftOver(lock);
            lock.UnlockWriter();
            if (status != kOk) return status;
        } else if (std::chrono::steady_clock::now() >= deadline) {
            return lock.InUse();
        } else {
            std::this_thread::sleep_for(SetLock::kPoll);
        }
    }
}

}  // namespace vodstor
