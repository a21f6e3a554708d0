// A run's saved data under temporary names beside the target: the table, its
// memo and index files and the headings file. The run holds the target's
// writer lock from start to end; only Commit puts the files in place, as one
// replacement that a kill leaves wholly done or not at all. A run that ends
// any other way has them removed (the table through InvalidSavedData), so
// that the target, and any older table there, stays exactly as it was; a
// further stop signal removes them from its handler. Temporary files that a
// killed run of the same target left are removed once the lock is held.
#pragma once

#include <string>

#include "file_places.h"
#include "host.h"
#include "library.h"
#include "store/set_lock.h"

namespace report {

class PendingTable {
  public:
    // `target` is the table path as given; `saved` receives the handle.
    // Another program writing the target stops the run here.
    PendingTable(const Exports& exports, const std::string& target, OpenSavedTable& saved);
    ~PendingTable();
    PendingTable(const PendingTable&) = delete;
    PendingTable& operator=(const PendingTable&) = delete;

    SavedDataLocation* Location() { return &temporary_; }
    SavedDataLocation* TargetLocation() { return &target_; }
    // The headings file beside the temporary table.
    std::string HeadingsPath() const;
    // Puts the files in place of the target's; the handle stays open on them.
    void Commit();

  private:
    const Exports& exports_;
    OpenSavedTable& saved_;
    SavedDataLocation target_;
    SavedDataLocation temporary_;
    vodstor::SetLock targetLock_;
    bool committed_ = false;
};

}  // namespace report
