// SIGINT and SIGTERM as requests to stop: the handler only records the
// signal, and the program stops at its next check, so that every cleanup
// (the query cancelled, unfinished files removed, the Windows directory
// deleted, the terminal restored) runs as the stack unwinds.
#pragma once

namespace report {

void CatchStopSignals();
// 0, or the signal that asked the program to stop.
int StopSignal();
// Throws a HostError whose exit code is 128 + the signal when one arrived.
void StopIfSignalled();

}  // namespace report
