// The clock of a real process: it never runs backwards and a pause lasts at least its length.
#include "frame/rank_clock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quorvane {
namespace {

TEST(SteadyRankClockTest, NeverRunsBackwardsAndPausesAtLeastTheirLength) {
  RankClock& clock = SteadyRankClock();
  EXPECT_EQ(&clock, &SteadyRankClock());  // one clock for the whole process
  const int64_t start = clock.Nanoseconds();
  int64_t previous = start;
  for (int i = 0; i < 1000; ++i) {
    const int64_t now = clock.Nanoseconds();
    EXPECT_GE(now, previous);
    previous = now;
  }
  constexpr int64_t PAUSE_NS = 200000;
  const int64_t before = clock.Nanoseconds();
  clock.Pause(PAUSE_NS);
  EXPECT_GE(clock.Nanoseconds() - before, PAUSE_NS);
  clock.Pause(0);   // nothing to sleep
  clock.Pause(-5);  // nor here
}

}  // namespace
}  // namespace quorvane
