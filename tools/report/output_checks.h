// The outputs of a command checked against its inputs before anything is
// sent or written: no output may be the report file, a file of the table
// being read, or a file of another table set, and none may be left unnamed.
#pragma once

#include <string>

namespace report {

struct CommandFiles {
    bool run = false;        // run writes a table; show only reads one
    std::string reportPath;  // run: the report file; empty for show
    std::string savePath;    // run: --save as given; empty for show
    std::string readPath;    // show: the table read; empty for run
    std::string outputPath;  // -o as given
    bool outputGiven = false;
    std::string pictureDirectory;  // --pictures as given
    bool picturesGiven = false;
};

// Throws a HostError with exit code 2 naming the first output that would
// replace an input or that names nothing usable.
void CheckOutputs(const CommandFiles& files);

// Whether `path` is the table file of a dBASE table set (by its header).
bool IsTableFile(const std::string& path);

}  // namespace report
