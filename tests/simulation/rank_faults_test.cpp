// The faults a simulation test puts on a rank: a stall, a slower node cost.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "simulation/rank_scheduler.h"

namespace quorvane::simulation {
namespace {

constexpr int64_t MS = 1000000;
constexpr std::size_t STACK_BYTES = 1 << 18;

// Runs `body` on one rank of a scheduler with the given faults.
struct OneRank {
  explicit OneRank(const RankFaults& faults, double nodeNs = 100) : scheduler(1, 0, Costs(nodeNs)) {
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

}  // namespace
}  // namespace quorvane::simulation
