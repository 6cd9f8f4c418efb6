// Time as a procedure sees it, and the deadlines it keeps. Procedures take a Timing so that tests run
// their seconds-long rules on a virtual clock in a moment; the machine's Timing is system_timing().
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace quorvel::platform {

using Clock = std::chrono::steady_clock;

struct Timing {
    std::function<Clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
};

inline Timing system_timing() {
    return Timing{
        .now = [] { return Clock::now(); },
        .sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
    };
}

// The moment a step must be over by, on its Timing's clock.
class Deadline {
  public:
    Deadline(Timing timing, Clock::duration budget)
        : timing_(std::move(timing)), at_(timing_.now() + budget) {}

    bool passed() const { return timing_.now() >= at_; }
    Clock::duration remaining() const { return std::max(Clock::duration::zero(), at_ - timing_.now()); }

  private:
    Timing timing_;
    Clock::time_point at_;
};

}  // namespace quorvel::platform
