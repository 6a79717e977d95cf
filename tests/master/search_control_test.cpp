#include "master/search_control.h"

#include <gtest/gtest.h>

#include <cstring>

#include "master/chess_master.h"
#include "support/fake_rank_clock.h"

namespace quorvane {
namespace {

WallTime fakeNow;
FakeRankClock fakeClock(&fakeNow);

void SetElapsed(int64_t ms) {
  fakeNow.seconds = 1000 + ms / 1000;
  fakeNow.microseconds = (ms % 1000) * 1000;
}

// The time test against an injected clock: the first elapsed time at which it answers true.
class TimeIsUpTest : public testing::Test {
 protected:
  void SetUp() override {
    master.clock = &fakeClock;
    SetElapsed(0);
    master.ResetClock();
  }

  int FirstTrueAt(int limitMs) {
    for (int ms = 0; ms <= limitMs; ms += 1) {
      SetElapsed(ms);
      if (master.TimeIsUp()) return ms;
    }
    return -1;
  }

  Master master;
};

TEST_F(TimeIsUpTest, BudgetsFromTheClocks) {
  struct Case {
    int32_t whiteTime, blackTime, movesToGo;
    int expectedFirstTrue;
  } cases[] = {
      {60000, 60000, -255, 3001},  // a twentieth of the mover's clock (white moves)
      {60000, 60000, 10, 3001},    // min(60000 / 10, 60000 / 20)
      {60000, 60000, 1, 1539},     // one move to go divides by 39
      {60000, 1000, -255, 3001},   // black's short clock does not shorten white's move
      {1000, 60000, -255, 51},     // white's own short clock does
      {60000, 60000, 0, 3001},     // movestogo 0 counts as not given
  };
  for (const Case& c : cases) {
    master.timeControl = TimeControl{};
    master.timeControl.whiteTime = c.whiteTime;
    master.timeControl.blackTime = c.blackTime;
    SetElapsed(0);
    master.StartClock(20, 1, 0, c.movesToGo, c.whiteTime, 0, c.movesToGo);
    master.timeControl.movesToGo = c.movesToGo;
    master.timeControl.depthLimit = 32;
    EXPECT_EQ(FirstTrueAt(5000), c.expectedFirstTrue)
        << c.whiteTime << "/" << c.blackTime << " movestogo " << c.movesToGo;
  }
}

TEST_F(TimeIsUpTest, WithoutClockOnlyTheDepthLimitFires) {
  master.timeControl = TimeControl{};
  master.timeControl.movesToGo = -255;
  master.timeControl.depthLimit = 8;
  master.timeControl.depth = 7;
  SetElapsed(83LL * 60 * 1000);
  EXPECT_FALSE(master.TimeIsUp());
  master.timeControl.depth = 8;
  EXPECT_TRUE(master.TimeIsUp());
}

TEST(NextTokenTest, DelimitersAndRest) {
  char token[CONSOLE_LINE_CAPACITY];
  struct Case {
    const char* text;
    const char* token;
    const char* rest;
  } cases[] = {
      {"stop,", "stop", ""},
      {"   go depth 8", "go", "depth 8"},
      {"isready\n", "isready", ""},
      {"a.b", "a", "b"},
      {";x", "", "x"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const char* rest = ChessMaster::NextToken(token, c.text);
    EXPECT_STREQ(token, c.token) << c.text;
    EXPECT_STREQ(rest, c.rest) << c.text;
  }
}

}  // namespace
}  // namespace quorvane
