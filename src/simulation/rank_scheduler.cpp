/*
 * Runs the rank fibers one at a time, in order of virtual time. Run takes the earliest entry off
 * the ready heap and resumes its fiber, which goes on until a Checkpoint finds it too far ahead,
 * queues it again and yields, or until it ends and so stays off the heap. Clocks move by Spend, by
 * ChargeNodes, which turns the growth of an outside node counter into nanoseconds, and by Stall. A
 * rank needs Start before Run can reach it.
 */
#include "simulation/rank_scheduler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace quorvane::simulation {

const char* CostKindName(CostKind kind) {
  switch (kind) {
    case CostKind::NODES:
      return "nodes";
    case CostKind::PROBE:
      return "probes and tests";
    case CostKind::SEND:
      return "sends";
    case CostKind::RECEIVE:
      return "receives";
    case CostKind::SHARED_ENTRY:
      return "shared entries";
    case CostKind::CONSOLE:
      return "console";
    case CostKind::PAUSE:
      return "pauses";
    case CostKind::COUNT:
      break;
  }
  // Reached for COUNT and for values outside the enum; with no default label, a compiler can warn
  // about a new kind that has no name.
  return "?";
}

int64_t VirtualClock::Nanoseconds() {
  scheduler.Checkpoint(rank);
  return scheduler.Now(rank);
}

// The clock moves to the wake time before the checkpoint, so the checkpoint sees the rank ahead
// and lets the others catch up. A pause of zero or less costs nothing but is still a yield point.
void VirtualClock::Pause(int64_t nanoseconds) {
  if (nanoseconds > 0) scheduler.Spend(rank, nanoseconds, CostKind::PAUSE);
  scheduler.Checkpoint(rank);
}

int64_t VirtualClock::Now() const { return scheduler.Now(rank); }

void VirtualClock::Spend(int64_t nanoseconds, CostKind kind) {
  scheduler.Spend(rank, nanoseconds, kind);
}

void VirtualClock::Checkpoint() { scheduler.Checkpoint(rank); }

RankScheduler::RankScheduler(int32_t rankCount, int64_t quantum, const CostModel& costModel)
    : ranks(static_cast<size_t>(rankCount)), quantumNs(quantum), costs(costModel) {
  for (int32_t r = 0; r < rankCount; ++r) {
    ranks[static_cast<size_t>(r)].clock = std::make_unique<VirtualClock>(*this, r);
  }
  ready.reserve(static_cast<size_t>(rankCount));
}

// std::greater makes this a min-heap on (time, rank): of (500, 2) and (500, 0) the second comes to
// the front.
void RankScheduler::PushReady(int64_t nowNs, int32_t rank) {
  ready.emplace_back(nowNs, rank);
  std::push_heap(ready.begin(), ready.end(), std::greater<>());
}

RankScheduler::~RankScheduler() = default;

void RankScheduler::SetNodeCounter(NodeCounter counter, void* owner) {
  nodeCounter = counter;
  nodeCounterOwner = owner;
}

void RankScheduler::SetFaults(int32_t rank, const RankFaults& faults) {
  Rank& r = ranks[static_cast<size_t>(rank)];
  r.faults = faults;
  // NEVER keeps the loop in Stall from being entered.
  r.nextStallNs = faults.stallEveryNs > 0 && faults.stallForNs > 0 ? faults.stallFirstNs : NEVER;
}

// With a first stall at 1000, lasting 200, every 500, a rank at 1100 moves to 1200, while one at
// 1300 stays, its stall being over; in both cases the next start becomes 1500.
void RankScheduler::Stall(Rank& rank) {
  while (rank.nextStallNs <= rank.nowNs) {
    const int64_t end = rank.nextStallNs + rank.faults.stallForNs;
    if (rank.nowNs < end) rank.nowNs = end;
    rank.nextStallNs += std::max(rank.faults.stallEveryNs, rank.faults.stallForNs);
  }
}

void RankScheduler::Start(int32_t rank, Fiber::Entry entry, void* argument,
                          std::size_t stackBytes) {
  ranks[static_cast<size_t>(rank)].fiber = std::make_unique<Fiber>(stackBytes, entry, argument);
  PushReady(ranks[static_cast<size_t>(rank)].nowNs, rank);
}

// A rank that was never started counts as finished.
bool RankScheduler::Finished(int32_t rank) const {
  const Rank& r = ranks[static_cast<size_t>(rank)];
  return r.fiber == nullptr || r.fiber->Finished();
}

bool RankScheduler::Run(int64_t limitNs) {
  while (!ready.empty()) {
    const int32_t index = ready.front().second;
    // Looked at before the pop, so the rank keeps its place in the heap and a later Run with a
    // higher limit can go on from here.
    if (ready.front().first > limitNs) return false;
    std::pop_heap(ready.begin(), ready.end(), std::greater<>());
    ready.pop_back();
    Rank& rank = ranks[static_cast<size_t>(index)];
    // The counter is read anew at each resume, after the switch hook, so that counts made while
    // other ranks ran are not charged to this one.
    if (nodeCounter != nullptr) {
      if (switcher.in != nullptr) switcher.in(switcher.owner, index);
      rank.nodesSeen = nodeCounter(nodeCounterOwner, index);
    } else if (switcher.in != nullptr) {
      switcher.in(switcher.owner, index);
    }
    running = index;
    ++switches;
    rank.fiber->Resume();
    running = -1;
    if (switcher.out != nullptr) switcher.out(switcher.owner, index);
  }
  return true;
}

void RankScheduler::Spend(int32_t rank, int64_t nanoseconds, CostKind kind) {
  ranks[static_cast<size_t>(rank)].nowNs += nanoseconds;
  spent[static_cast<size_t>(kind)] += nanoseconds;
}

void RankScheduler::ChargeNodes(Rank& rank, int32_t index) {
  if (nodeCounter == nullptr) return;
  const uint64_t seen = nodeCounter(nodeCounterOwner, index);
  const uint64_t fresh = seen - rank.nodesSeen;
  if (fresh == 0) return;
  rank.nodesSeen = seen;
  rank.nodes += fresh;
  // Nodes are booked at the time before their own cost is added; at 2500000 ns with buckets of
  // 1000000 they go to bucket 2, and skipped buckets are filled with 0.
  if (timelineBucketNs > 0 && rank.nowNs >= 0) {
    const size_t bucket = static_cast<size_t>(rank.nowNs / timelineBucketNs);
    if (bucket >= timeline.size()) timeline.resize(bucket + 1, 0);
    timeline[bucket] += fresh;
  }
  const double cost =
      costs.nodeNs * rank.faults.nodeCostFactor * static_cast<double>(fresh) + rank.nodeRemainderNs;
  // The clock takes whole nanoseconds and the fraction waits for the next charge: 3 nodes at 2.5
  // ns charge 7 and keep 0.5, then 1 more node charges 3. Dropping it would make small charges too
  // cheap.
  const int64_t whole = static_cast<int64_t>(cost);
  rank.nodeRemainderNs = cost - static_cast<double>(whole);
  rank.nowNs += whole;
  spent[static_cast<size_t>(CostKind::NODES)] += whole;
}

void RankScheduler::Checkpoint(int32_t index) {
  // Going on would queue one rank while another's fiber is the one executing, so the run ends
  // here.
  if (index != running) {
    std::fprintf(stderr, "simulation: rank %d reached a yield point while rank %d runs\n", index,
                 running);
    std::abort();
  }
  Rank& rank = ranks[static_cast<size_t>(index)];
  ChargeNodes(rank, index);
  Stall(rank);
  // Exactly `quantumNs` ahead still goes on: with the earliest other at 10000 and a quantum of
  // 2000, a rank at 12000 continues and one at 12001 yields. It must be queued before it yields,
  // as Run picks from the heap next.
  if (ready.empty() || rank.nowNs <= ready.front().first + quantumNs) return;
  PushReady(rank.nowNs, index);
  rank.fiber->Yield();
}

}  // namespace quorvane::simulation
