// SIGINT and SIGTERM as requests to stop: the handler only records the
// signal, and the program stops at its next check, so that every cleanup
// (the query cancelled, unfinished files removed, the Windows directory
// deleted, the terminal restored) runs as the stack unwinds. A further
// signal ends the program at once, after removing the files and folders
// registered for it. SIGPIPE is ignored: a write to a closed pipe fails and
// the program ends as after any failure.
#pragma once

#include <signal.h>

#include <string>

namespace report {

void CatchStopSignals();
// 0, or the signal that asked the program to stop.
int StopSignal();
// Throws a HostError whose exit code is 128 + the signal when one arrived.
void StopIfSignalled();

// A file or an empty folder that a further stop signal removes; the ones
// registered last go first, so a folder is registered before what it holds.
void RemoveOnStop(const std::string& path);
// Takes a path off that list again (it was removed, or is kept for good).
void KeepOnStop(const std::string& path);

// Stop signals wait while an object of this class lives: for a step that
// must not be cut in the middle (the renames that put a run in place).
class HoldStopSignals {
  public:
    HoldStopSignals();
    ~HoldStopSignals();
    HoldStopSignals(const HoldStopSignals&) = delete;
    HoldStopSignals& operator=(const HoldStopSignals&) = delete;

  private:
    sigset_t before_;
};

}  // namespace report
