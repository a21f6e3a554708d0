// Reading a saved-data table back through the reading exports: the record
// count, the field list, and the records one at a time with their memo texts
// and pictures, so that a table of any size is read in bounded memory.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "headings_file.h"
#include "host_error.h"
#include "library.h"
#include "output.h"

namespace report {

struct ReadOptions {
    bool shortenMemos = true;
    std::string pictureDirectory;  // empty: pictures are only measured
    std::string pictureName;       // empty: pictures are named by record number
};

// The names of the table's fields as the library describes them, and which
// of them hold dates (by the server's type, as a run knows it).
struct FieldList {
    std::vector<std::string> names;
    std::vector<std::size_t> dates;
};
FieldList ReadFieldList(const Exports& exports, SavedDataLocation* location,
                        SavedDataHandle* handle);

// Headings made unique in the order of the columns: a heading that an
// earlier column has gets _2, _3, ... (the first free one).
std::vector<std::string> UniqueHeadings(const std::vector<std::string>& headings);

class SavedRows {
  public:
    // `headings`, when given for every column, replace the field names.
    // Throws a HostError when --picture-name names no column.
    SavedRows(const Exports& exports, SavedDataLocation* location, SavedDataHandle* handle,
              const ReadOptions& options, const std::optional<SavedHeadings>& headings);

    const std::string& Title() const { return title_; }
    const std::vector<std::string>& Headings() const { return headings_; }

    // Reads every record in order and hands each to `use` as one row of
    // cells, the same cells each time, refilled. Pictures are named alike in
    // every pass and written out only when `writePictures`. Pictures are
    // NNNN-FIELD.bmp, the record number zero-padded to the width of the
    // record count, or KEY-FIELD.bmp by the picture-name column,
    // KEY~NNNN-FIELD.bmp for a key met before.
    template <typename Use>
    void ForEach(Use&& use, bool writePictures) {
        Pass pass(*this, writePictures);
        while (const std::vector<Cell>* row = pass.Next()) use(*row);
    }

  private:
    // One reading of every record, its buffers kept from record to record.
    class Pass {
      public:
        Pass(const SavedRows& rows, bool writePictures);
        // The next record's cells; null past the last record.
        const std::vector<Cell>* Next();

      private:
        const SavedRows& rows_;
        bool writePictures_;
        std::int32_t position_ = 0;
        bool hasPictures_ = false;
        // Written by a failed read only, so it is cleared once, not for every record.
        char errorText_[kErrorTextSize] = {};
        std::set<std::string> keys_;  // picture keys met, so that a repeated one gets its own file
        std::vector<unsigned char> record_;
        std::vector<Cell> row_;
    };

    const Exports& exports_;
    SavedDataHandle* handle_;
    ReadOptions options_;
    const TableDescription* description_ = nullptr;
    std::int32_t count_ = 0;
    std::string title_;
    std::vector<std::string> headings_;
    std::vector<bool> dates_;
    std::optional<std::size_t> keyColumn_;
};

}  // namespace report
