// Replacing files of a table set in one step. The new files, made under
// other names, are flushed; a journal beside the table naming every rename
// and removal is made durable; the renames and removals run; the journal
// goes. A journal that a dead process left is carried out again by the next
// user of the set, and a half-written one is undone, so that the set is
// wholly old or wholly new after a kill at any instant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/set_lock.h"

namespace vodstor {

class SetReplacement {
  public:
    // Files of the set of `lock`, whose writer lock the caller holds.
    explicit SetReplacement(SetLock& lock) : lock_(lock) {}

    // `from` takes the place of `to`; both lie in the table's folder.
    void Move(const std::string& from, const std::string& to);
    // `target` goes, if it is there.
    void Remove(const std::string& target);
    std::int32_t Carry();
    // After a failed Carry: whether its journal stayed, so that the next
    // user of the set carries it out and the new files belong to it.
    bool Journalled() const { return File::Exists(JournalPath(lock_)); }

    // Takes `lock`'s opening lock once no replacement is under way,
    // finishing or undoing one that a dead process left.
    static std::int32_t EnterForOpening(SetLock& lock);
    // Under the writer lock: finishes or undoes a replacement a dead process
    // left, and removes new files a creator left before it wrote its journal.
    static std::int32_t FinishLeftOver(SetLock& lock);
    // The name a new file of the set is made under before it is moved to `target`.
    static std::string NewName(const std::string& target) { return target + ".new"; }

  private:
    struct Step {
        bool move;
        std::string from;  // file names within the folder
        std::string to;
    };

    static std::string JournalPath(const SetLock& lock);
    static std::string FolderOf(const std::string& path);
    static std::string NameOf(const std::string& path);
    // The steps of a whole journal; false for a half-written one, whose
    // steps so far are still given.
    static bool ReadJournal(const std::string& path, std::vector<Step>& steps);
    static std::int32_t Apply(SetLock& lock, const std::vector<Step>& steps);

    SetLock& lock_;
    std::vector<Step> steps_;
};

}  // namespace vodstor
