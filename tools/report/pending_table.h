// A run's saved data under temporary names beside the target: the table, its
// memo and index files and the headings file. Only Commit renames them into
// place; a run that ends any other way has them removed (the table through
// InvalidSavedData), so that the target, and any older table there, stays
// exactly as it was.
#pragma once

#include <string>

#include "file_places.h"
#include "host.h"
#include "library.h"

namespace report {

class PendingTable {
  public:
    // `target` is the table path as given; `saved` receives the handle.
    PendingTable(const Exports& exports, const std::string& target, OpenSavedTable& saved);
    ~PendingTable();
    PendingTable(const PendingTable&) = delete;
    PendingTable& operator=(const PendingTable&) = delete;

    SavedDataLocation* Location() { return &temporary_; }
    SavedDataLocation* TargetLocation() { return &target_; }
    // The headings file beside the temporary table.
    std::string HeadingsPath() const;
    // Renames the files over the target's; the handle stays open on them.
    void Commit();

  private:
    const Exports& exports_;
    OpenSavedTable& saved_;
    SavedDataLocation target_;
    SavedDataLocation temporary_;
    bool committed_ = false;
};

}  // namespace report
