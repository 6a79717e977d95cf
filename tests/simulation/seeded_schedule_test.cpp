// Seeded schedules on the simulated cluster: each seed draws 2 to 16 ranks, a jittered network, a slow rank and a stalled one, and a script of short
// searches with stop, ponderhit and isready at random virtual moments; every promise of
// promise_check.h must hold. A failure prints the seed, its schedule and script, and the line
// that replays it with quorvane-simulate-check (which also runs long seed ranges).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "simulation/promise_check.h"
#include "simulation/seeded_schedule.h"

namespace quorvane::simulation {
namespace {

// Under AddressSanitizer the simulator runs many times slower: a few seeds there keep the
// sanitized suite within its budget, the Release build runs them all.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t FRESH_SEEDS = 4;
constexpr int32_t MAX_RANKS = 6;
#else
constexpr uint64_t FRESH_SEEDS = 32;
constexpr int32_t MAX_RANKS = 16;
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

TEST_P(SeededScheduleTest, EveryPromiseHolds) {
  ScheduleShape shape;
  shape.maxRanks = MAX_RANKS;
  ExpectPromisesKept(GetParam(), shape);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeededScheduleTest, testing::Range<uint64_t>(1, FRESH_SEEDS + 1),
                         [](const testing::TestParamInfo<uint64_t>& info) {
                           return "Seed" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace quorvane::simulation
