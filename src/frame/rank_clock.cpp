/*
 * Gives a rank real time: readings come from the steady clock and pauses from nanosleep, both
 * through one shared object without state.
 */
#include "frame/rank_clock.h"

#include <time.h>

#include <cerrno>
#include <chrono>

namespace quorvane {

namespace {

class SteadyClock final : public RankClock {
 public:
  int64_t Nanoseconds() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  void Pause(int64_t nanoseconds) override {
    if (nanoseconds <= 0) return;
    // nanosleep needs a nanosecond part below one second, so the pause is split: 1500000000
    // becomes 1 s and 500000000 ns.
    timespec remaining{static_cast<time_t>(nanoseconds / NANOSECONDS_PER_SECOND),
                       static_cast<long>(nanoseconds % NANOSECONDS_PER_SECOND)};
    // A signal cuts the sleep short; the rest is slept again.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
  }
};

}  // namespace

RankClock& SteadyRankClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace quorvane
