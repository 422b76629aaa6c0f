// The host's own clock for a run on a real head: the system's monotonic clock, and sleeps that
// take real time.
#ifndef TARVIX_HEAD_STEADY_CLOCK_H
#define TARVIX_HEAD_STEADY_CLOCK_H

#include "head/head.h"

#include <chrono>
#include <thread>

namespace tarvix_head {

class SteadyClock : public Clock {
  public:
    std::chrono::milliseconds Now() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start_);
    }
    void SleepUntil(std::chrono::milliseconds when) override {
        std::this_thread::sleep_until(start_ + when);
    }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace tarvix_head

#endif
