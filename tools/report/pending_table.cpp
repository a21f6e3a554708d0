// Temporary names carry the process id, so that two runs onto one target do
// not share files; the table file is renamed last, since its presence is what
// marks a table as there.
#include "pending_table.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "cp1252.h"
#include "host_error.h"
#include "stop_signal.h"
#include "store/errors.h"
#include "store/set_replacement.h"

namespace report {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSiblings[] = {"dbt", "mdx", "headings.json"};

// Every file a temporary table set may have: the table, its siblings, the
// store's lock and journal, and the new files a create makes before it
// renames them.
std::vector<std::string> TemporaryFiles(const std::string& table) {
    std::vector<std::string> files = {table, vodstor::SetReplacement::NewName(table)};
    for (const char* extension : kSiblings) {
        files.push_back(SiblingPath(table, extension));
        files.push_back(vodstor::SetReplacement::NewName(SiblingPath(table, extension)));
    }
    files.push_back(SiblingPath(table, "jnl"));
    files.push_back(SiblingPath(table, "lck"));
    return files;
}

// Temporary files of runs whose process is gone. The caller holds the
// target's writer lock, so no other run on it is under way; a temporary set
// still in use by some program (its own writer lock held) is left alone.
void RemoveStaleTemporaries(const std::string& target) {
    std::error_code error;
    std::set<pid_t> owners;
    for (fs::directory_iterator entry(fs::path(target).parent_path(), error), end;
         !error && entry != end; entry.increment(error)) {
        const pid_t owner = PartialOwner(entry->path().string(), target);
        if (PartialOwnerIsGone(owner)) owners.insert(owner);
    }
    for (const pid_t owner : owners) {
        const std::string table = PartialPath(target, owner);
        vodstor::SetLock lock;
        lock.Attach(table);
        if (!lock.TryWriter()) continue;
        for (const std::string& file : TemporaryFiles(table)) {
            if (file != SiblingPath(table, "lck")) fs::remove(file, error);
        }
    }
}

}  // namespace

PendingTable::PendingTable(const Exports& exports, const std::string& target, OpenSavedTable& saved)
    : exports_(exports),
      saved_(saved),
      target_(LocationOf(target)),
      temporary_(LocationOf(PartialPath(target_.Path, getpid()))) {
    targetLock_.Attach(target_.Path);
    int32_t status = targetLock_.LockWriter();
    // A replacement that a killed run left is finished before this one starts.
    if (status == vodstor::kOk) status = vodstor::SetReplacement::FinishLeftOver(targetLock_);
    if (status != vodstor::kOk) throw HostError(kExitFailure, vodstor::MessageOf(status));
    RemoveStaleTemporaries(target_.Path);
    for (const std::string& file : TemporaryFiles(temporary_.Path)) RemoveOnStop(file);
}

std::string PendingTable::HeadingsPath() const {
    return SiblingPath(temporary_.Path, "headings.json");
}

void PendingTable::Commit() {
    const std::string table = temporary_.Path, target = target_.Path;
    // Once the journal names the temporary files they are the new table's:
    // a stop signal waits until they are in place.
    const HoldStopSignals hold;
    for (const std::string& file : TemporaryFiles(table)) KeepOnStop(file);
    vodstor::SetReplacement replacement(targetLock_);
    std::error_code error;
    for (const char* extension : kSiblings) {
        const std::string from = SiblingPath(table, extension), to = SiblingPath(target, extension);
        if (fs::exists(from, error)) {
            replacement.Move(from, to);
        } else if (fs::exists(to, error)) {
            // A sibling the new table lacks must not be taken for its own.
            replacement.Remove(to);
        }
    }
    replacement.Move(table, target);
    const int32_t status = replacement.Carry();
    // Once its journal is written the replacement is finished by the next run, if not here.
    committed_ = status == vodstor::kOk || replacement.Journalled();
    if (status != vodstor::kOk) throw HostError(kExitFailure, vodstor::MessageOf(status));
}

PendingTable::~PendingTable() {
    if (committed_) return;
    // The driver drops and deletes what it made; what it leaves (the memo
    // file of a table that never opened, the headings) goes here.
    if (saved_.Get() != nullptr && exports_.InvalidSavedData != nullptr) {
        char errorText[kErrorTextSize] = {};
        if (exports_.InvalidSavedData(&temporary_, saved_.Get(), errorText) != kReturnOk) {
            std::fprintf(stderr, "vodrix-report: InvalidSavedData: %s\n",
                         Cp1252ToUtf8(errorText).c_str());
        }
        saved_.Released();
    }
    std::error_code error;
    fs::remove(temporary_.Path, error);
    for (const char* extension : kSiblings)
        fs::remove(SiblingPath(temporary_.Path, extension), error);
    for (const std::string& file : TemporaryFiles(temporary_.Path)) KeepOnStop(file);
}

}  // namespace report
