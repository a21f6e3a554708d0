// Temporary names carry the process id, so that two runs onto one target do
// not share files; the table file is renamed last, since its presence is what
// marks a table as there.
#include "pending_table.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cp1252.h"
#include "host_error.h"
#include "store/errors.h"
#include "store/set_replacement.h"

namespace report {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSiblings[] = {"dbt", "mdx", "headings.json"};

std::string TemporaryPath(const std::string& target) {
    const fs::path path(target);
    return (path.parent_path() / (path.stem().string() + "-partial-" + std::to_string(getpid()) +
                                  path.extension().string()))
        .string();
}

}  // namespace

PendingTable::PendingTable(const Exports& exports, const std::string& target, OpenSavedTable& saved)
    : exports_(exports),
      saved_(saved),
      target_(LocationOf(target)),
      temporary_(LocationOf(TemporaryPath(target_.Path))) {
    targetLock_.Attach(target_.Path);
    int32_t status = targetLock_.LockWriter();
    // A replacement that a killed run left is finished before this one starts.
    if (status == vodstor::kOk) status = vodstor::SetReplacement::FinishLeftOver(targetLock_);
    if (status != vodstor::kOk) throw HostError(kExitFailure, vodstor::MessageOf(status));
}

std::string PendingTable::HeadingsPath() const {
    return SiblingPath(temporary_.Path, "headings.json");
}

void PendingTable::Commit() {
    const std::string table = temporary_.Path, target = target_.Path;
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
    committed_ = status == vodstor::kOk || fs::exists(SiblingPath(target, "jnl"), error);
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
}

}  // namespace report
