// This process's own use of the machine: its peak resident set size (VmHWM),
// for showing that a transfer's memory does not grow with its row count, and
// its CPU time, for telling the client's share of a step from the server's,
// and the kernel's file work from the client's own.
#pragma once

namespace bench_transfer {

// In KiB; -1 when /proc/self/status cannot be read.
long PeakResidentKiB();
// User and system (kernel) time so far, in seconds.
struct CpuTime {
    double user = 0;
    double kernel = 0;
};
CpuTime CpuSpent();
CpuTime operator-(const CpuTime& later, const CpuTime& earlier);

}  // namespace bench_transfer
