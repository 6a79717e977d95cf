#include "simulation/fiber.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <vector>

namespace quorvane::simulation {
namespace {

// What one fiber saw: every value it carried across its yields, the alignment of an aligned local
// on its stack, and the rounding mode it found after each yield.
struct Walk {
  int id = 0;
  int rounding = FE_TONEAREST;
  std::vector<int64_t> values;
  bool aligned = true;
  bool roundingKept = true;
};

// Recursion keeps values in callee-saved registers and on the stack across the yield below it.
int64_t Descend(Walk& walk, int depth) {
  alignas(16) volatile double local = depth;
  if ((reinterpret_cast<uintptr_t>(&local) & 15) != 0) walk.aligned = false;
  const int64_t mine = walk.id * 1000 + depth;
  if (depth == 0) {
    Fiber::Current()->Yield();
    walk.roundingKept = walk.roundingKept && std::fegetround() == walk.rounding;
    return mine;
  }
  const int64_t below = Descend(walk, depth - 1);
  walk.values.push_back(below);
  Fiber::Current()->Yield();
  walk.roundingKept = walk.roundingKept && std::fegetround() == walk.rounding;
  // The aligned local is read after the yield, so it lives on this fiber's stack across it.
  return static_cast<int64_t>(local) == depth ? mine : -1;
}

void WalkOn(void* argument) {
  Walk& walk = *static_cast<Walk*>(argument);
  std::fesetround(walk.rounding);
  walk.values.push_back(Descend(walk, 20));
}

TEST(FiberTest, FibersKeepTheirStacksRegistersAndRoundingAcrossSwitches) {
  Walk up{1, FE_UPWARD, {}, true, true};
  Walk down{2, FE_DOWNWARD, {}, true, true};
  Fiber first(64 * 1024, &WalkOn, &up);
  Fiber second(64 * 1024, &WalkOn, &down);
  int turns = 0;
  while (!first.Finished() || !second.Finished()) {
    if (!first.Finished()) first.Resume();
    EXPECT_EQ(std::fegetround(), FE_TONEAREST) << "the caller's rounding mode is its own";
    if (!second.Finished()) second.Resume();
    ASSERT_LT(++turns, 100);
  }
  for (const Walk* walk : {&up, &down}) {
    ASSERT_EQ(walk->values.size(), 21U);
    for (int depth = 0; depth <= 20; ++depth) {
      EXPECT_EQ(walk->values[static_cast<size_t>(depth)], walk->id * 1000 + depth);
    }
    EXPECT_TRUE(walk->aligned) << "fiber " << walk->id;
    EXPECT_TRUE(walk->roundingKept) << "fiber " << walk->id;
  }
}

}  // namespace
}  // namespace quorvane::simulation
