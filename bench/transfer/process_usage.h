// This process's own use of the machine: its peak resident set size (VmHWM),
// for showing that a transfer's memory does not grow with its row count, and
// its CPU time, for telling the client's share of a step from the server's.
#pragma once

namespace bench_transfer {

// In KiB; -1 when /proc/self/status cannot be read.
long PeakResidentKiB();
// User and system time so far, in seconds.
double CpuSeconds();

}  // namespace bench_transfer
