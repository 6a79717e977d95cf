#include "master/time_control.h"

namespace quorvane {
namespace {

// elapsed > limit. "go" keeps every limit in 0 .. 2^31 - 1, so a signed test is exact (and a
// clock that went back never fires).
bool Exceeds(int32_t elapsed, int64_t limit) { return int64_t{elapsed} > limit; }

}  // namespace

int64_t SearchBudget(const TimeControl& control) {
  const int64_t clock = control.ownTime;
  int64_t share = clock / CLOCK_SHARE_DIVISOR;
  // Without movestogo (MOVES_TO_GO_NOT_GIVEN) there is no share per move; a movestogo of 0 has none
  // to give either (and is not divided by).
  if (control.movesToGo > 0 && clock / control.movesToGo < share) share = clock / control.movesToGo;
  const int64_t budget = share + int64_t{control.ownIncrement} * INCREMENT_SHARE_PERCENT / 100;
  const int64_t cap = clock / CLOCK_CAP_DIVISOR;
  return budget < cap ? budget : cap;
}

bool TimeIsUp(TimeControl& control, int32_t elapsed) {
  if (control.movesToGo == 1) control.movesToGo = LAST_MOVES_TO_GO_READ_AS;
  if (Exceeds(elapsed, control.moveTime)) return true;
  if (Exceeds(elapsed, SearchBudget(control))) return true;
  return control.depth >= control.depthLimit;
}

}  // namespace quorvane
