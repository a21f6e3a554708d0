// Reading a saved-data table back through the reading exports: the record
// count, the field list, every record, its memo texts and its pictures.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "headings_file.h"
#include "library.h"
#include "output.h"

namespace report {

struct ReadOptions {
    bool shortenMemos = true;
    std::string pictureDirectory;  // empty: pictures are only measured
    std::string pictureName;       // empty: pictures are named by record number
};

// The names of the table's fields as the library describes them.
std::vector<std::string> ReadFieldNames(const Exports& exports, SavedDataLocation* location,
                                        SavedDataHandle* handle);

// Pictures are written as NNNN-FIELD.bmp, the record number zero-padded to
// the width of the record count (or KEY-FIELD.bmp by the picture-name
// column). `headings`, when given for every column, replace the field names.
ResultTable ReadSavedRows(const Exports& exports, SavedDataLocation* location,
                          SavedDataHandle* handle, const ReadOptions& options,
                          const std::optional<SavedHeadings>& headings);

}  // namespace report
