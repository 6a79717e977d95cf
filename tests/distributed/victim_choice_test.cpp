// The adaptive victim order: newest sign of work first, then the unknown in turn, then the idle,
// longest ago first, a nearer process (by its measured answer times) before a farther one within
// each; each other process at most once per round, never the own rank.
#include "distributed/victim_choice.h"

#include <gtest/gtest.h>

#include <string>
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

TEST(VictimChoice, AnswerTimesMakeDistanceClasses) {
  struct Case {
    std::vector<uint64_t> answers;  // of rank 1, in order
    uint64_t smoothed;
    int32_t distance;
  };
  const Case cases[] = {
      {{}, 0, 0},
      {{0}, 0, 0},  // not timed
      {{1}, 1, 0},
      {{1499}, 1499, 0},
      {{1500}, 1500, 1},
      {{2999}, 2999, 1},
      {{3000}, 3000, 2},
      {{6000}, 6000, 3},
      {{100, 12100}, 3100, 2},           // a quarter of each new answer
      {{100, 100, 100, 5000}, 1325, 0},  // one slow answer keeps a near process near
      {{3000, 100, 100, 100}, 1323, 0},  // a far first answer fades
  };
  for (const Case& c : cases) {
    VictimChoice choice;
    choice.Reset(3, 0, 1);
    for (uint64_t us : c.answers) choice.NoteAnswerTime(1, us);
    const std::string name = ::testing::PrintToString(c.answers);
    EXPECT_EQ(choice.AnswerTime(1), c.smoothed) << name;
    EXPECT_EQ(choice.Distance(1), c.distance) << name;
    EXPECT_EQ(choice.Distance(2), 0) << name << ": not timed";
  }
  // The own rank and ranks out of range have no answer time.
  VictimChoice choice;
  choice.Reset(3, 0, 1);
  for (int32_t rank : {-1, 0, 3}) {
    choice.NoteAnswerTime(rank, 9000);
    EXPECT_EQ(choice.AnswerTime(rank), 0u) << rank;
    EXPECT_EQ(choice.Distance(rank), 0) << rank;
  }
}

// One round of five other processes, after answer times and then signs: the measured times are
// noted before a Reset (a new search), which keeps them.
TEST(VictimChoice, MeasuredTimesOrderWithinEachSign) {
  enum Sign { WORK, IDLE };
  struct Event {
    Sign sign;
    int32_t rank;
  };
  struct Case {
    const char* name;
    std::vector<uint64_t> answerUs;  // by rank 1..5, 0 for not timed
    std::vector<Event> signs;        // in the order they were seen
    std::vector<int32_t> order;
  };
  const Case cases[] = {
      {"one host: every process near, the order of the signs",
       {100, 900, 300, 1400, 50},
       {{WORK, 1}, {WORK, 3}, {IDLE, 4}, {IDLE, 2}, {WORK, 5}},
       {5, 3, 1, 4, 2}},
      {"a near giver before a newer far one",
       {100, 3000, 100, 100, 100},
       {{IDLE, 3}, {IDLE, 4}, {IDLE, 5}, {WORK, 1}, {WORK, 2}},
       {1, 2, 3, 4, 5}},
      {"givers of one class: the newest first",
       {4000, 3500, 100, 100, 100},
       {{IDLE, 3}, {IDLE, 4}, {IDLE, 5}, {WORK, 1}, {WORK, 2}},
       {2, 1, 3, 4, 5}},
      {"the unknown by distance, the untimed counted near",
       {7000, 3000, 0, 1600, 13000},
       {},
       {3, 4, 2, 1, 5}},
      {"the idle: the near ones first, each class longest ago first",
       {4000, 100, 4000, 100, 100},
       {{IDLE, 4}, {IDLE, 1}, {IDLE, 5}, {IDLE, 2}, {IDLE, 3}},
       {4, 5, 2, 1, 3}},
      {"the signs still come first: a far giver before a near idle one",
       {100, 100, 100, 100, 9000},
       {{IDLE, 1}, {IDLE, 2}, {IDLE, 3}, {IDLE, 4}, {WORK, 5}},
       {5, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    VictimChoice choice;
    choice.Reset(6, 0, 11);
    for (int32_t rank = 1; rank <= 5; ++rank) choice.NoteAnswerTime(rank, c.answerUs[rank - 1]);
    choice.Reset(6, 0, 11);
    for (const Event& e : c.signs) {
      if (e.sign == WORK) {
        choice.NoteHasWork(e.rank);
      } else {
        choice.NoteIdle(e.rank);
      }
    }
    EXPECT_EQ(Round(choice), c.order) << c.name;
  }
}

// A Reset to another size forgets the answer times: they belonged to other processes.
TEST(VictimChoice, AnotherSizeForgetsTheAnswerTimes) {
  VictimChoice choice;
  choice.Reset(4, 0, 1);
  choice.NoteAnswerTime(2, 5000);
  choice.Reset(4, 0, 2);
  EXPECT_EQ(choice.AnswerTime(2), 5000u);
  choice.Reset(5, 0, 1);
  EXPECT_EQ(choice.AnswerTime(2), 0u);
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
