// The transfer's progress on standard error: rows so far and rows per
// second, redrawn in place on a terminal, one closing line otherwise.
#pragma once

#include <chrono>
#include <cstdint>

namespace report {

class Progress {
  public:
    // A progress that is not shown only counts.
    explicit Progress(bool shown);
    // A transfer that ends without Finish leaves its line ended, so that the
    // message that follows stands on a line of its own.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void Row();
    void Finish();

  private:
    void Draw(bool final);

    using Clock = std::chrono::steady_clock;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    std::uint64_t rows_ = 0;
    bool shown_;
    bool terminal_;
    bool lineOpen_ = false;
};

}  // namespace report
