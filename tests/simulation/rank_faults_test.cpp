// The faults a simulation test puts on a rank (a stall, a slower node cost) and the script
// directives that let a seeded script wait for an answer whenever it comes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "simulation/rank_scheduler.h"
#include "simulation/scripted_console.h"

namespace quorvane::simulation {
namespace {

constexpr int64_t MS = 1000000;
constexpr std::size_t STACK_BYTES = 1 << 18;

// Runs `body` on one rank of a scheduler with the given faults.
struct OneRank {
  explicit OneRank(const RankFaults& faults, double nodeNs = 100)
      : scheduler(1, 0, Costs(nodeNs)) {
    scheduler.SetFaults(0, faults);
    scheduler.SetNodeCounter([](void* owner, int32_t) { return *static_cast<uint64_t*>(owner); },
                             &nodes);
  }
  static CostModel Costs(double nodeNs) {
    CostModel costs;
    costs.nodeNs = nodeNs;
    return costs;
  }
  void Run(std::function<void(VirtualClock&)> run) {
    body = std::move(run);
    scheduler.Start(0, &OneRank::Enter, this, STACK_BYTES);
    ASSERT_TRUE(scheduler.Run());
  }
  static void Enter(void* self) {
    OneRank& rank = *static_cast<OneRank*>(self);
    rank.body(rank.scheduler.Clock(0));
  }

  RankScheduler scheduler;
  uint64_t nodes = 0;
  std::function<void(VirtualClock&)> body;
};

TEST(RankFaultsTest, AStalledRankWakesAtTheEndOfTheStallItWouldWakeIn) {
  RankFaults faults;
  faults.stallFirstNs = 2 * MS;
  faults.stallForNs = 3 * MS;
  faults.stallEveryNs = 10 * MS;
  OneRank rank(faults);
  std::vector<int64_t> times;
  rank.Run([&](VirtualClock& clock) {
    // Before the first stall, into it, just before the second, onto its start, over the whole
    // of the third, and ending just where the fourth ends.
    for (int64_t pause : {1 * MS, int64_t{1500000}, 6 * MS, 1 * MS, 15 * MS, 5 * MS}) {
      clock.Pause(pause);
      times.push_back(clock.Nanoseconds());
    }
  });
  EXPECT_EQ(times, (std::vector<int64_t>{1 * MS, 5 * MS, 11 * MS, 15 * MS, 30 * MS, 35 * MS}));
}

TEST(RankFaultsTest, ASlowRankPaysItsNodesTimesTheFactor) {
  for (const double factor : {1.0, 4.0}) {
    RankFaults faults;
    faults.nodeCostFactor = factor;
    OneRank rank(faults, 250);
    int64_t after = -1;
    rank.Run([&](VirtualClock& clock) {
      rank.nodes += 1000;
      after = clock.Nanoseconds();
    });
    EXPECT_EQ(after, static_cast<int64_t>(250 * 1000 * factor)) << factor;
  }
}

// The console of one rank: the script's lines are read whole, the master's answers written at
// the times the test sets.
TEST(RankFaultsTest, SinceGoAndAfterWaitWaitForTheAnswerWheneverItCame) {
  ScriptedConsole console;
  std::string error;
  // The stop comes after the bestmove: %since-go still finds it (a %wait would wait for ever).
  // The isready follows 2 ms after the wait was met, not after the line before it.
  ASSERT_TRUE(console.Load(
      "go depth 6\n%after 5\nstop\n%since-go bestmove\n%after-wait 2\nisready\n", &error))
      << error;
  OneRank rank(RankFaults{});
  console.Attach(rank.scheduler.Clock(0));
  std::vector<std::string> given;
  rank.Run([&](VirtualClock& clock) {
    char buffer[256];
    for (int turn = 0; turn < 100 && !console.UsedUp(); ++turn) {
      const int64_t n = console.Read(buffer, sizeof buffer);
      if (n > 0) given.push_back(std::string(buffer, static_cast<size_t>(n)));
      if (clock.Now() == 3 * MS) console.Write("bestmove e2e4\n", 14);
      if (n == 0) console.Wait(1);
    }
  });
  ASSERT_TRUE(console.UsedUp());
  std::vector<std::pair<int64_t, std::string>> inputs;
  for (const ConsoleLine& line : console.Transcript()) {
    if (line.input) inputs.push_back({line.ns, line.text});
  }
  EXPECT_EQ(inputs, (std::vector<std::pair<int64_t, std::string>>{
                        {0, "go depth 6"}, {5 * MS, "stop"}, {7 * MS, "isready"}}));
  ScriptedConsole malformed;
  EXPECT_FALSE(malformed.Load("%after-wait soon\n", &error));
  EXPECT_FALSE(malformed.Load("%since-go\n", &error));
}

}  // namespace
}  // namespace quorvane::simulation
