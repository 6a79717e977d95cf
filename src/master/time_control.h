#pragma once
// The clock of the master's search: the cells "go" sets (TimeControl), the share of the clock a
// search may take (SearchBudget), and the time and depth test.
#include <cstdint>

namespace quorvane {

// The clock and depth cells of the master's search (Master::timeControl), written by "go". Every
// "go" starts from these initial values and sets only what it names, each value clamped to
// 0 .. 2^31 - 1. The time and depth test (Master::TimeIsUp) reads them.
constexpr int32_t UNLIMITED_CLOCK = 100000000;  // milliseconds, about 28 hours
constexpr int32_t DEFAULT_MOVES_TO_GO = 40;
constexpr int32_t MOVES_TO_GO_NOT_GIVEN = -255;  // a "go" without movestogo
constexpr int FIRST_ITERATION_DEPTH = 6;
// With workers under the adaptive policy the search starts one iteration lower: that iteration is
// cheap, and it leaves the table a root move and an ordering to start depth 6 from. Without that
// iteration the root's first move at depth 6 is often far from the best, and the other root moves,
// given out against its score, are searched twice by their holders.
constexpr int DISTRIBUTED_FIRST_ITERATION_DEPTH = FIRST_ITERATION_DEPTH - 1;
constexpr int LAST_ITERATION_DEPTH = 32;
// The time test: a "movestogo 1" is read as this many moves, and no move takes more than the
// remaining time divided by CLOCK_SHARE_DIVISOR. To that share comes INCREMENT_SHARE_PERCENT of
// the increment, but the budget never exceeds the clock divided by CLOCK_CAP_DIVISOR: the
// increment comes only after the move, and the rest of the clock covers the lag between the
// end of the budget and the bestmove.
constexpr int32_t LAST_MOVES_TO_GO_READ_AS = 39;
constexpr int32_t CLOCK_SHARE_DIVISOR = 20;
constexpr int32_t INCREMENT_SHARE_PERCENT = 75;
constexpr int32_t CLOCK_CAP_DIVISOR = 2;
struct TimeControl {
  int32_t movesToGo = DEFAULT_MOVES_TO_GO;  // MOVES_TO_GO_NOT_GIVEN when "go" did not name it
  int32_t moveTime = UNLIMITED_CLOCK;
  int32_t whiteTime = UNLIMITED_CLOCK;
  int32_t blackTime = UNLIMITED_CLOCK;
  int32_t depth = FIRST_ITERATION_DEPTH;      // depth of the current iteration
  int32_t depthLimit = LAST_ITERATION_DEPTH;  // the search stops when depth reaches (or passes) it
  int32_t movesToGoAsGiven = DEFAULT_MOVES_TO_GO;
  int32_t whiteIncrement = 0;
  int32_t blackIncrement = 0;
  int32_t nodeLimit = 0;  // "go nodes": the search stops once its node count reaches it; 0 none
  // The clock and increment of the side to move, set when the search starts (StartClock): the
  // budget comes from these alone, whatever the opponent has left.
  int32_t ownTime = UNLIMITED_CLOCK;
  int32_t ownIncrement = 0;
};

// The milliseconds a search may take under `control` (before movetime, which caps it too).
int64_t SearchBudget(const TimeControl& control);

// The time and depth test after `elapsed` milliseconds of the search: movetime or the budget
// passed, or the depth limit reached. A "movestogo 1" in `control` is read as
// LAST_MOVES_TO_GO_READ_AS moves from here on.
bool TimeIsUp(TimeControl& control, int32_t elapsed);

}  // namespace quorvane
