// The adaptive victim order: newest sign of work first, then the unknown in turn, then the idle,
// longest ago first; each other process at most once per round, never the own rank.
#include "distributed/victim_choice.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvane {
namespace {

// Asks through one whole round (every other process refuses) and returns the order asked.
std::vector<int32_t> Round(VictimChoice& choice) {
  std::vector<int32_t> order;
  for (int32_t i = 0; i + 1 < choice.Size(); ++i) {
    const int32_t victim = choice.Next();
    order.push_back(victim);
    const bool last = choice.NoteRefusal(victim);
    EXPECT_EQ(last, i + 2 == choice.Size()) << i;
  }
  return order;
}

TEST(VictimChoice, SignsOrderTheRound) {
  VictimChoice choice;
  choice.Reset(6, 2, 7);
  choice.NoteIdle(4);     // asked us for work
  choice.NoteHasWork(1);  // took a large piece from us
  choice.NoteHasWork(5);  // later: gave us work
  choice.NoteIdle(2);     // our own rank: ignored
  const std::vector<int32_t> first = Round(choice);
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first[0], 5);
  EXPECT_EQ(first[1], 1);
  EXPECT_TRUE((first[2] == 0 && first[3] == 3) || (first[2] == 3 && first[3] == 0)) << "unknown";
  EXPECT_EQ(first[4], 4) << "the idle one last";

  // Everyone refused: all are idle now, the one refused longest ago is asked first.
  EXPECT_EQ(Round(choice), first);

  // Work from 3 ends the round and puts 3 first.
  choice.Next();
  choice.NoteRefusal(first[0]);
  choice.NoteWorkTaken(3);
  EXPECT_EQ(choice.Next(), 3);
}

TEST(VictimChoice, TwoProcessesAskTheOther) {
  VictimChoice choice;
  choice.Reset(2, 1, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(choice.Next(), 0);
    EXPECT_TRUE(choice.NoteRefusal(0));
  }
  VictimChoice alone;
  alone.Reset(1, 0, 3);
  EXPECT_EQ(alone.Next(), -1);
}

}  // namespace
}  // namespace quorvane
