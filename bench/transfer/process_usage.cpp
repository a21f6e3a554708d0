// Reads VmHWM from /proc/self/status and the user and kernel CPU time from getrusage.
#include "process_usage.h"

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace bench_transfer {

// Takes readings of this process's peak memory and CPU time. CPU time is a running total, so a
// step's cost is the CpuSpent after it minus the one before it.
long PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // stol skips the blanks before the number and stops at the unit after it.
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

CpuTime CpuSpent() {
    rusage usage{};
    // Programs started by this process are not counted, so running freebcp or cat adds nothing
    // here.
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

CpuTime operator-(const CpuTime& later, const CpuTime& earlier) {
    return {later.user - earlier.user, later.kernel - earlier.kernel};
}

}  // namespace bench_transfer
