// Runs a program to its end with extra environment variables and answers its
// exit code and what it wrote to standard output and standard error.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace report_test {

struct ProgramResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// `environment` entries replace variables of the same name; an empty value
// removes one. `whileRunning`, when given, is called with the program's
// process id once it has started (to send it a signal, say).
ProgramResult RunProgram(const std::vector<std::string>& arguments, const Environment& environment,
                         const std::function<void(int pid)>& whileRunning = {});

}  // namespace report_test
