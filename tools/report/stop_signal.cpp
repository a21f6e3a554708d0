// The handlers are installed without SA_RESTART, so that a wait for the
// server is woken; the client library then asks InterruptRequested (through
// dbsetinterrupt) whether to cancel. The list of paths to remove is a fixed
// number of slots that the handler only reads; a path that finds no free
// slot is left to the ordinary cleanup.
#include "stop_signal.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host_error.h"

namespace report {
namespace {

volatile std::sig_atomic_t received = 0;

constexpr std::size_t kSlots = 64;
std::array<std::atomic<char*>, kSlots> removals{};
std::atomic<std::size_t> used{0};

// A second signal removes what is registered and ends the program at once,
// for a wait that does not look at the first (a login in progress) or a
// cleanup that takes too long. Only unlink, rmdir and raise are called.
extern "C" void RecordStopSignal(int signal) {
    if (received != 0) {
        for (std::size_t i = used.load(); i-- > 0;) {
            const char* path = removals[i].load();
            if (path != nullptr && unlink(path) != 0 && errno == EISDIR) rmdir(path);
        }
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    received = signal;
}

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = RecordStopSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second signal waits until the first is recorded.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

int StopSignal() {
    return received;
}

void StopIfSignalled() {
    const int signal = received;
    if (signal == 0) return;
    throw HostError(128 + signal,
                    std::string("interrupted by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
}

void RemoveOnStop(const std::string& path) {
    const std::size_t slot = used.fetch_add(1);
    if (slot >= kSlots) {
        used.store(kSlots);
        return;
    }
    removals[slot].store(strdup(path.c_str()));
}

void KeepOnStop(const std::string& path) {
    const std::size_t count = std::min(used.load(), kSlots);
    for (std::size_t i = 0; i < count; ++i) {
        char* held = removals[i].load();
        if (held != nullptr && path == held) {
            // Blocked, so that the handler never reads a slot being freed.
            const HoldStopSignals hold;
            removals[i].store(nullptr);
            std::free(held);
        }
    }
}

HoldStopSignals::HoldStopSignals() {
    const sigset_t signals = StopSignals();
    sigprocmask(SIG_BLOCK, &signals, &before_);
}

HoldStopSignals::~HoldStopSignals() {
    sigprocmask(SIG_SETMASK, &before_, nullptr);
}

}  // namespace report
