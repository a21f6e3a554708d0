// Reading a saved-data table back through the reading exports: the record
// count, the field list, every record, its memo texts and its pictures.
#pragma once

#include <string>

#include "exports.h"
#include "output.h"

namespace report {

struct ReadOptions {
    bool shortenMemos = true;
    std::string pictureDirectory;  // empty: pictures are only measured
};

ResultTable ReadSavedRows(const Exports& exports, SavedDataLocation* location,
                          SavedDataHandle* handle, const ReadOptions& options);

}  // namespace report
