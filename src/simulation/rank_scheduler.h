#pragma once
// RankScheduler: runs every simulated rank on a fiber of its own in one thread and always lets
// the rank with the earliest virtual time go on.
//
// Each rank has a virtual clock (RankClock, so the rank's own code reads it as it would read the
// steady clock) that moves only by what the rank spends: the nodes its search counted times the
// node cost, what its transport charges for probes and messages, and its pauses. A rank's time
// and sleeps are thus those of a process that has a core to itself.
//
// Yield points are every time read, pause and transport call of the rank. At each one the
// pending node cost is charged, and a rank that is now more than `quantum` ahead of the earliest
// other rank yields; the scheduler resumes the earliest one (ties: the lower rank). When a rank
// acts (probes, sends, reads its clock), every other rank is therefore at most `quantum` behind
// it, and with a quantum no longer than the network's one-way latency every message that can
// have arrived by then is already on the wire: each rank sees exactly the messages a process at
// that time would see. A rank deep in a sequential sub-search meets them at its next service
// point, as on a real machine. An idle rank costs no host time beyond its own loop: a pause moves
// its clock to the wake time at once.
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "frame/rank_clock.h"
#include "simulation/fiber.h"

namespace quorvane::simulation {

constexpr int64_t NEVER = std::numeric_limits<int64_t>::max();

// What a rank's work costs in virtual time.
struct CostModel {
  double nodeNs = 1000;           // one node searched (quiescence included)
  int64_t probeNs = 100;          // one probe for a waiting message
  int64_t sendNs = 300;           // starting a send, fixed part
  double sendNsPerByte = 0.1;     // copying its bytes
  int64_t receiveNs = 300;        // taking a message, fixed part
  double receiveNsPerByte = 0.1;  // copying its bytes
  // Writing one table entry another rank shared (TABLE_STORE_MESSAGE, or a record of
  // TABLE_STORES_MESSAGE) into the rank's table: a store at a random place of a large table, a
  // cost the node cost of a single process does not hold.
  double tableStoreNs = 0;
  // One look of the master for console input (a poll of standard input in a real process), made
  // once per turn of its loop.
  int64_t consoleReadNs = 0;
};

// Faults a test puts on one rank. A slow rank pays its node cost times `nodeCostFactor`. A
// stalled rank is frozen for `stallForNs` of virtual time every `stallEveryNs`, the first time at
// `stallFirstNs`, as a process the machine does not run for a while: it neither searches nor
// takes messages, and a pause of it that would end inside a stall ends with the stall.
struct RankFaults {
  double nodeCostFactor = 1;
  int64_t stallEveryNs = 0;  // 0: never stalled
  int64_t stallForNs = 0;
  int64_t stallFirstNs = 0;
};

class RankScheduler;

// What a rank's virtual time went on, for the run's totals.
enum class CostKind : uint8_t { NODES, PROBE, SEND, RECEIVE, SHARED_ENTRY, CONSOLE, PAUSE, COUNT };

// The name of a cost kind in the simulator's figures.
const char* CostKindName(CostKind kind);

// The virtual clock of one rank.
class VirtualClock final : public RankClock {
 public:
  VirtualClock(RankScheduler& scheduler, int32_t rank) : scheduler(scheduler), rank(rank) {}
  // A yield point; the rank's time after the pending cost is charged.
  int64_t Nanoseconds() override;
  // Moves the rank's time on by `nanoseconds` (its wake time), then a yield point.
  void Pause(int64_t nanoseconds) override;
  // The rank's time as it stands, without yielding.
  int64_t Now() const;
  // Moves the rank's time on by work it did, without yielding.
  void Spend(int64_t nanoseconds, CostKind kind);
  // A yield point without reading the time.
  void Checkpoint();
  int32_t Rank() const { return rank; }

 private:
  RankScheduler& scheduler;
  int32_t rank;
};

// Called by the scheduler around each stretch a rank runs: puts what the process keeps once but
// each rank should have for itself (the free list of job objects) in place for that rank.
struct RankSwitch {
  void (*in)(void* owner, int32_t rank) = nullptr;
  void (*out)(void* owner, int32_t rank) = nullptr;
  void* owner = nullptr;
};

class RankScheduler {
 public:
  // Reads the count of nodes the running rank has searched so far (any origin; only differences
  // are used).
  using NodeCounter = uint64_t (*)(void* owner, int32_t rank);

  RankScheduler(int32_t ranks, int64_t quantumNs, const CostModel& costs);
  ~RankScheduler();
  RankScheduler(const RankScheduler&) = delete;
  RankScheduler& operator=(const RankScheduler&) = delete;

  int32_t Ranks() const { return static_cast<int32_t>(ranks.size()); }
  const CostModel& Costs() const { return costs; }
  VirtualClock& Clock(int32_t rank) { return *ranks[static_cast<size_t>(rank)].clock; }

  void SetNodeCounter(NodeCounter counter, void* owner);
  void SetRankSwitch(const RankSwitch& rankSwitch) { switcher = rankSwitch; }
  // Puts faults on the rank from now on (before Run: for the whole run).
  void SetFaults(int32_t rank, const RankFaults& faults);
  // The rank's fiber: entry(argument) on a stack of `stackBytes`, started by Run.
  void Start(int32_t rank, Fiber::Entry entry, void* argument, std::size_t stackBytes);

  // Runs the ranks until every fiber has finished, or until the earliest rank's time passes
  // `limitNs`; false in that case (the fibers that have not finished are left as they are).
  bool Run(int64_t limitNs = NEVER);

  // The rank that runs now; -1 outside the fibers.
  int32_t Running() const { return running; }
  int64_t Now(int32_t rank) const { return ranks[static_cast<size_t>(rank)].nowNs; }
  void Spend(int32_t rank, int64_t nanoseconds, CostKind kind);
  void Checkpoint(int32_t rank);
  // Every rank's virtual time so far by what it went on.
  int64_t Spent(CostKind kind) const { return spent[static_cast<size_t>(kind)]; }
  bool Finished(int32_t rank) const;
  // Nodes charged to the rank so far.
  uint64_t NodesCharged(int32_t rank) const { return ranks[static_cast<size_t>(rank)].nodes; }
  // Fiber switches so far (for the host-side figures).
  uint64_t Switches() const { return switches; }
  // Keeps, from now on, every rank's nodes per span of `bucketNs` of virtual time (by the time
  // they were charged at); 0 keeps none.
  void KeepTimeline(int64_t bucketNs) { timelineBucketNs = bucketNs; }
  int64_t TimelineBucketNs() const { return timelineBucketNs; }
  const std::vector<uint64_t>& Timeline() const { return timeline; }

 private:
  struct Rank {
    std::unique_ptr<VirtualClock> clock;
    std::unique_ptr<Fiber> fiber;
    int64_t nowNs = 0;
    uint64_t nodes = 0;          // charged so far
    uint64_t nodesSeen = 0;      // the counter's value at the last charge
    double nodeRemainderNs = 0;  // the fraction of a nanosecond not yet charged
    RankFaults faults;
    int64_t nextStallNs = NEVER;  // the start of the next stall
  };

  void ChargeNodes(Rank& rank, int32_t index);
  // Moves a rank whose time lies inside a stall to the stall's end.
  static void Stall(Rank& rank);
  // Puts a rank that is not running into `ready`.
  void PushReady(int64_t nowNs, int32_t rank);

  std::vector<Rank> ranks;
  // (time, rank) of every rank not running, a heap with the earliest (the lower rank on a tie)
  // at the front.
  std::vector<std::pair<int64_t, int32_t>> ready;
  int64_t quantumNs;
  CostModel costs;
  NodeCounter nodeCounter = nullptr;
  void* nodeCounterOwner = nullptr;
  RankSwitch switcher;
  int32_t running = -1;
  uint64_t switches = 0;
  int64_t timelineBucketNs = 0;
  std::vector<uint64_t> timeline;
  int64_t spent[static_cast<size_t>(CostKind::COUNT)] = {};
};

}  // namespace quorvane::simulation
