// The handlers are installed without SA_RESTART, so that a wait for the
// server is woken; the client library then asks InterruptRequested (through
// dbsetinterrupt) whether to cancel.
#include "stop_signal.h"

#include <csignal>
#include <cstring>
#include <string>

#include "host_error.h"

namespace report {
namespace {

volatile std::sig_atomic_t received = 0;

// A second signal ends the program at once, for a wait that does not look
// at the first (a login in progress).
extern "C" void RecordStopSignal(int signal) {
    if (received != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    received = signal;
}

}  // namespace

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = RecordStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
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

}  // namespace report
