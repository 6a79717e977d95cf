/*
 * Checks the ids a WorkIdCounter hands out: Draw returns the unsigned counter's value read as
 * int32_t and leaves the counter one past it, stepping over 0 on the way.
 */
#include "distributed/work_id.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quorvane {
namespace {

TEST(CodecWorkId, FirstIdsOfAFreshCounter) {
  WorkIdCounter ids;
  EXPECT_EQ(ids.Draw(), 1);
  EXPECT_EQ(ids.Draw(), 2);
  EXPECT_EQ(ids.Draw(), 3);
  EXPECT_EQ(ids.Counter(), 4u);
}

TEST(CodecWorkId, OneDrawFromEachStandingOfTheCounter) {
  struct Case {
    uint32_t standing;
    int32_t id;
    uint32_t after;
  };
  const Case cases[] = {
      {0, 1, 2},  // 0 is skipped
      {1, 1, 2},
      {2, 2, 3},
      {0x7FFFFFFF, 0x7FFFFFFF, 0x80000000u},
      {0x80000000u, INT32_MIN, 0x80000001u},
      {0xFFFFFFFEu, -2, 0xFFFFFFFFu},
      {0xFFFFFFFFu, 1, 2},  // -1 becomes 0, which is skipped
  };
  for (const Case& c : cases) {
    WorkIdCounter ids;
    ids.SetCounter(c.standing);
    EXPECT_EQ(ids.Draw(), c.id) << c.standing;
    EXPECT_EQ(ids.Counter(), c.after) << c.standing;
  }
}

TEST(CodecWorkId, WrapsPastMinusOneToOne) {
  WorkIdCounter ids;
  // Two draws bring the counter to 0xFFFFFFFF. The third then gives 1, so the sequence goes from
  // -2 straight to 1, without -1 or 0.
  ids.SetCounter(0xFFFFFFFDu);
  std::vector<int32_t> drawn;
  for (int i = 0; i < 5; ++i) drawn.push_back(ids.Draw());
  EXPECT_EQ(drawn, (std::vector<int32_t>{-3, -2, 1, 2, 3}));
}

}  // namespace
}  // namespace quorvane
