// Seeded schedules on the simulated cluster: each seed draws 2 to 16 ranks, a jittered network, a
// slow rank and a stalled one, and a script of short searches with stop, ponderhit and isready at
// random virtual moments; every promise of promise_check.h must hold. A failure prints the seed,
// its schedule and script, and the line that replays it with quorvane-simulate-check (which also
// runs long seed ranges).
#include "simulation/seeded_schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "simulation/promise_check.h"

namespace quorvane::simulation {
namespace {

// Under AddressSanitizer a seed takes a few times longer (about 3 s): the first 8 seeds there
// keep the sanitized suite's share small, the Release build runs all 32 (about 1 s each).
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t FRESH_SEEDS = 8;
#else
constexpr uint64_t FRESH_SEEDS = 32;
#endif

std::string Failed(const SeededSchedule& schedule, const PromiseOutcome& outcome,
                   const ScheduleShape& shape) {
  std::string text = "seed " + std::to_string(schedule.seed) + " broke a promise:\n";
  for (const std::string& failure : outcome.failures) text += "  " + failure + "\n";
  text += "replay: quorvane-simulate-check --seed " + std::to_string(schedule.seed) +
          " --show --min-ranks " + std::to_string(shape.minRanks) + " --max-ranks " +
          std::to_string(shape.maxRanks) + "\n" + schedule.Describe();
  return text;
}

void ExpectPromisesKept(uint64_t seed, const ScheduleShape& shape) {
  const SeededSchedule schedule = MakeSchedule(seed, shape);
  const PromiseOutcome outcome = CheckPromises(schedule);
  EXPECT_TRUE(outcome.Passed()) << Failed(schedule, outcome, shape);
}

class SeededScheduleTest : public testing::TestWithParam<uint64_t> {};

TEST_P(SeededScheduleTest, EveryPromiseHolds) { ExpectPromisesKept(GetParam(), ScheduleShape{}); }

// The check itself sees a broken promise: an isready that the quit overtakes gets no readyok.
TEST(PromiseCheckTest, AnIsreadyWithoutItsReadyokFails) {
  SeededSchedule schedule = MakeSchedule(1);
  schedule.script = "uci\nisready\n%wait readyok\nisready\nquit\n";
  schedule.quietIsready.clear();
  schedule.quietAfterSearch.clear();
  const PromiseOutcome outcome = CheckPromises(schedule);
  ASSERT_EQ(outcome.failures.size(), 1u) << outcome.transcript;
  EXPECT_EQ(outcome.failures[0], "2 isready given, 1 readyok written");
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeededScheduleTest, testing::Range<uint64_t>(1, FRESH_SEEDS + 1),
                         [](const testing::TestParamInfo<uint64_t>& info) {
                           return "Seed" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace quorvane::simulation
