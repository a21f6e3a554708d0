// A bar that fills and empties as rows arrive (the total is unknown until the
// end), drawn at most ten times a second.
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace report {

Progress::Progress(bool shown)
    : start_(Clock::now()), lastDraw_(start_), shown_(shown), terminal_(isatty(STDERR_FILENO)) {}

Progress::~Progress() {
    if (lineOpen_) std::fputc('\n', stderr);
}

void Progress::Row() {
    ++rows_;
    if (shown_ && terminal_ && Clock::now() - lastDraw_ >= std::chrono::milliseconds(100))
        Draw(false);
}

void Progress::Finish() {
    if (shown_) Draw(true);
}

void Progress::Draw(bool final) {
    lastDraw_ = Clock::now();
    const double seconds = std::chrono::duration<double>(lastDraw_ - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(rows_) / seconds : 0.0;
    constexpr std::size_t kBar = 20;
    std::string bar(kBar, final ? '#' : ' ');
    if (!final) bar[(rows_ / 50) % kBar] = '#';
    if (terminal_ || final) {
        std::fprintf(stderr, "%stransfer [%s] %llu rows, %.0f rows/s, %.2f s%s",
                     terminal_ ? "\r" : "", bar.c_str(), static_cast<unsigned long long>(rows_),
                     rate, seconds, final ? "\n" : "");
        std::fflush(stderr);
        lineOpen_ = !final;
    }
}

}  // namespace report
