// bench-transfer: the driver's row transfer and read-back of the generated
// bench_rows table (12 columns) against freebcp, cat and dumprecs on the same
// data, and its peak memory at each size. Each size runs in its own process,
// so that each peak is that size's alone.
// Usage: bench-transfer [ROWS...], 100,000 and 1,000,000 by default.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "size_run.h"

namespace {

using bench_transfer::SizeResult;

// Runs one size in a child process and takes its result through a pipe.
bool RunInChild(long rows, SizeResult& result) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // Text still buffered at the fork would be copied into the child, which flushes its own
    // stdout, and so be printed twice.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        SizeResult own;
        bench_transfer::RunSize(rows, own);
        std::fflush(stdout);
        // The result travels as raw bytes, so SizeResult must hold plain values and arrays only; a
        // pointer or std::string would mean nothing in the parent. Both ends are the same program,
        // so the layout matches.
        const bool sent = write(fds[1], &own, sizeof own) == static_cast<ssize_t>(sizeof own);
        // _exit skips the exit handlers and buffers inherited from the parent, which is why stdout
        // is flushed by hand above.
        _exit(sent ? 0 : 1);
    }
    // While the parent holds a write end, read cannot report the end of the data, and a child that
    // died before sending would leave it waiting forever.
    close(fds[1]);
    auto* bytes = reinterpret_cast<char*>(&result);
    std::size_t got = 0;
    // A pipe may hand over fewer bytes than asked for, so the pieces are gathered until the result
    // is whole; end of data or an error stops the loop early.
    while (got < sizeof result) {
        ssize_t n = read(fds[0], bytes + got, sizeof result - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fds[0]);
    // The child is waited for even after a short read, so it does not stay behind as a zombie.
    // True means only that a whole result arrived: a size that failed with a message still counts,
    // and main looks at its failure text.
    int status = 0;
    waitpid(pid, &status, 0);
    return got == sizeof result && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Ratio(double a, double b) {
    // A reference time of 0 gives 0.00x in the table, not infinity.
    return b > 0 ? a / b : 0;
}

void PrintSummary(const std::vector<SizeResult>& results) {
    std::printf("\n%9s | %8s %8s %6s | %9s %7s %6s %9s %6s | %9s %6s | %8s %10s %10s %10s\n",
                "rows", "transfer", "freebcp", "ratio", "read-back", "cat", "ratio", "bare read",
                "ratio", "bare loop", "ratio", "dumprecs", "peak setup", "transfer", "read-back");
    for (const SizeResult& r : results) {
        std::printf(
            "%9ld | %7.2fs %7.2fs %5.2fx | %8.3fs %6.3fs %5.1fx %8.3fs %5.1fx | %8.2fs %5.2fx |"
            " %7.2fs | %6ld KiB %6ld KiB %6ld KiB\n",
            r.rows, r.transferSeconds, r.freebcpSeconds, Ratio(r.transferSeconds, r.freebcpSeconds),
            r.readSeconds, r.catSeconds, Ratio(r.readSeconds, r.catSeconds), r.bareReadSeconds,
            Ratio(r.bareReadSeconds, r.catSeconds), r.bareLoopSeconds,
            Ratio(r.transferSeconds, r.bareLoopSeconds), r.dumprecsSeconds, r.peakSetupKiB,
            r.peakTransferKiB, r.peakReadKiB);
    }
    std::printf(
        "times: medians of %d alternating pairs; ratios: transfer / freebcp queryout, read-back / "
        "cat (the .dbf was just written, so cat reads it from the page cache), bare read (every "
        "ReadSavedData with no field descriptions) / cat, transfer / bare dbnextrow loop; peak: "
        "this process's resident memory (the server is another process)\n",
        results.empty() ? 0 : results.front().pairs);
    // The flush is timed after the transfer and is not part of it, so the percentage compares the
    // two: 0.2 s after a 4 s transfer prints 5.0%.
    for (const SizeResult& r : results) {
        std::printf(
            "durability: %ld rows -> closing the written table (its flush to the disk) "
            "%.3f s, %.1f%% of the transfer\n",
            r.rows, r.flushSeconds, 100 * Ratio(r.flushSeconds, r.transferSeconds));
    }
    // Growth needs two sizes. The first and last are taken in the order run, not by size: the
    // defaults compare 100,000 with 1,000,000 rows and print 10x.
    if (results.size() < 2) return;
    const SizeResult& first = results.front();
    const SizeResult& last = results.back();
    std::printf(
        "peak memory: %ld rows -> %ld KiB, %ld rows -> %ld KiB after the transfer "
        "(%+ld KiB for %.0fx the rows); after the read-back %ld KiB -> %ld KiB\n",
        first.rows, first.peakTransferKiB, last.rows, last.peakTransferKiB,
        last.peakTransferKiB - first.peakTransferKiB,
        static_cast<double>(last.rows) / static_cast<double>(first.rows), first.peakReadKiB,
        last.peakReadKiB);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        long rows = std::strtol(argv[i], &end, 10);
        // Turns away text without digits, trailing characters as in 10k, and values out of range.
        // The upper bound also catches the LONG_MAX that strtol gives on overflow.
        if (end == argv[i] || *end != '\0' || rows <= 0 || rows > 100000000) {
            std::fprintf(stderr, "usage: bench-transfer [ROWS...] (each 1 to 100000000)\n");
            return 2;
        }
        sizes.push_back(rows);
    }
    if (sizes.empty()) sizes = {100000, 1000000};
    // A closed output must not kill a size's process before it stops its server.
    signal(SIGPIPE, SIG_IGN);

    std::vector<SizeResult> results;
    int status = 0;
    for (long rows : sizes) {
        std::printf("== %ld rows\n", rows);
        SizeResult result;
        // A failed size makes the exit status 1 and is left out of the summary, but the sizes
        // after it still run.
        if (!RunInChild(rows, result)) {
            std::fprintf(stderr, "bench-transfer: the run of %ld rows ended abnormally\n", rows);
            status = 1;
            continue;
        }
        if (result.failure[0] != '\0') {
            std::fprintf(stderr, "bench-transfer: %ld rows: %s\n", rows, result.failure);
            status = 1;
            continue;
        }
        results.push_back(result);
    }
    if (!results.empty()) PrintSummary(results);
    return status;
}
