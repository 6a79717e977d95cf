// The clock of the master's search: the budget a search may take under a clock.
#include "master/time_control.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quorvane {
namespace {

// A game under a small clock with an increment, move after move: the budget plus a lag never
// takes the whole clock, and the clock settles instead of running down.
TEST(SearchBudgetTest, ASmallClockWithIncrementNeverRunsOut) {
  struct Case {
    int32_t startTime, increment, lag;
  } cases[] = {{1000, 1000, 30}, {60000, 1000, 30}, {200, 100, 20}, {5000, 50, 10}, {100, 0, 0}};
  for (const Case& c : cases) {
    int64_t clock = c.startTime;
    for (int move = 0; move < 300; ++move) {
      TimeControl control;
      control.movesToGo = MOVES_TO_GO_NOT_GIVEN;
      control.ownTime = int32_t(clock);
      control.ownIncrement = c.increment;
      const int64_t spent = SearchBudget(control) + c.lag;
      ASSERT_GT(clock - spent, 0) << c.startTime << "+" << c.increment << " move " << move;
      clock += c.increment - spent;
    }
    if (c.increment > 0) {
      EXPECT_GT(clock, c.increment) << c.startTime << "+" << c.increment;
    }
  }
}

}  // namespace
}  // namespace quorvane
