#pragma once
// A rank clock that stands still until its test moves it: the test sets whole seconds and
// microseconds in `now`, and a pause moves `now` on by its length.
#include <cstdint>

#include "frame/rank_clock.h"

namespace quorvane {

struct WallTime {
  int64_t seconds = 0;
  int64_t microseconds = 0;
};

class FakeRankClock final : public RankClock {
 public:
  explicit FakeRankClock(WallTime* time) : now(time) {}

  int64_t Nanoseconds() override {
    return now->seconds * NANOSECONDS_PER_SECOND + now->microseconds * NANOSECONDS_PER_MICROSECOND;
  }
  void Pause(int64_t nanoseconds) override {
    const int64_t total = now->microseconds + nanoseconds / NANOSECONDS_PER_MICROSECOND;
    now->seconds += total / 1000000;
    now->microseconds = total % 1000000;
  }

  WallTime* now;
};

}  // namespace quorvane
