#pragma once
// SeededSchedule: a whole simulated run drawn from one seed, for testing the distributed protocol
// under message orders and faults that real runs rarely produce.
//
// The seed gives the rank count, the network (latency and the jitter that reorders messages
// between different pairs), the node cost, the work policy, a slow rank (its node cost
// multiplied), a stalled rank (frozen again and again, mostly for up to 8 ms, now and then for up
// to 700 ms, longer than the master waits for a new search's acknowledgements) and the master's
// script: a few short searches of different kinds (to a depth, by move time or clock, infinite or
// pondering and ended by "stop" or "ponderhit", stopped at once, replaced by the next go), with
// "isready" and "stop" at random virtual moments and now and then a new table size between
// searches. Between searches the script sometimes waits long enough for every stall
// and every stop to have passed and asks "isready": a quiet point, at which every rank must be
// idle. The same seed gives the same schedule on every machine (the draws use no library
// distribution).
#include <cstdint>
#include <string>
#include <vector>

#include "simulation/simulated_cluster.h"

namespace quorvane::simulation {

// The range the draws stay in.
struct ScheduleShape {
  int32_t minRanks = 2;
  int32_t maxRanks = 16;
  int32_t minSearches = 2;
  int32_t maxSearches = 6;
};

struct SeededSchedule {
  uint64_t seed = 0;
  ClusterOptions options;
  std::string script;
  int32_t slowRank = -1;
  int32_t stalledRank = -1;
  // The numbers (from 1, in script order) of the isready lines given at a quiet point.
  std::vector<int32_t> quietIsready;
  // The go (from 1) each quiet point follows, for the failure texts.
  std::vector<int32_t> quietAfterSearch;

  // The options and faults in one line each, then the script: what a failure prints for replay.
  std::string Describe() const;
};

SeededSchedule MakeSchedule(uint64_t seed, const ScheduleShape& shape = ScheduleShape{});

}  // namespace quorvane::simulation
