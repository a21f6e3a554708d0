// Running another program to completion and timing it: freebcp, cat and
// dumprecs for the comparisons, vodrix-tdsserver to generate the table.
#pragma once

#include <string>
#include <vector>

namespace bench_transfer {

struct ProgramRun {
    int status = -1;     // the exit status; -1 when it could not run or was killed
    double seconds = 0;  // wall time from start to exit
};

// Runs args[0] (searched on PATH) with standard output to `outputPath` and,
// when `input` is not empty, `input` on standard input.
ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& outputPath,
                      const std::string& input = {});

}  // namespace bench_transfer
