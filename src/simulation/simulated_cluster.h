#pragma once
// SimulatedCluster: the real engine on N ranks in this one process and thread, under virtual time.
//
// Rank 0 is a ChessMaster whose console is a script (ScriptedConsole), ranks 1 .. N-1 are
// ChessWorkers; each has its own communicator on a simulated transport and its own virtual
// clock, and runs its unchanged loop on a fiber of its own (RankScheduler). The roles, their
// handlers and policies and the bytes of every message are those of quorvane-mpi. The logs of
// the ranks are kept apart in memory (or written to a directory at the end), never in the working
// directory. The same script, options and seed give the same run, byte for byte.
//
// After the run, the figures of every search (from a "go" to its "bestmove") are read from the
// conversation, the ranks' "search stats:" log lines and the network's totals.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "distributed/work_policy.h"
#include "frame/comm_print.h"
#include "search/chess_job.h"
#include "simulation/rank_scheduler.h"
#include "simulation/scripted_console.h"
#include "simulation/simulated_network.h"

namespace quorvane::simulation {

struct ClusterOptions {
  int32_t ranks = 2;
  NetworkModel network;
  CostModel costs;
  // How far a rank may run ahead of the earliest other one; -1: the network's one-way latency,
  // which keeps every rank's view of the messages exact.
  int64_t quantumNs = -1;
  WorkPolicy policy = WorkPolicy::ADAPTIVE;
  int64_t timeLimitNs = NEVER;  // virtual time after which the run is given up
  // Faults of the ranks, by rank number (a shorter list leaves the other ranks sound).
  std::vector<RankFaults> faults;
  // Every rank's nodes per span of this much virtual time are kept (Timeline); 0: not kept.
  int64_t timelineNs = 0;
  // Virtual times, in order, at which every rank's jobs are looked at (Holdings).
  std::vector<int64_t> holdingsAtNs;
};

// One node of a job's stack as a look at the ranks saw it.
struct NodeView {
  int16_t ply = 0;
  int16_t depth = 0;
  uint8_t nodeType = 0;
  int32_t state = 0;
  int32_t current = 0;
  int32_t moves = 0;  // moves in its list
  int32_t given = 0;  // moves held by other processes now
};

// Every job every rank held at a virtual time: the ranks in order, each job's nodes bottom first.
struct Holdings {
  int64_t ns = 0;
  struct HeldJob {
    int32_t rank = 0;
    std::vector<NodeView> nodes;
  };
  std::vector<HeldJob> jobs;
};

// What a rank holds at a moment, for a test that wants every rank idle between searches.
struct RankHolding {
  bool running = false;         // the rank's role exists (between its start and its end)
  int32_t jobs = 0;             // jobs on its list
  bool requestPending = false;  // a worker's work request not yet answered
  int32_t messagesComing = 0;   // messages on their way to it or waiting there
};

// What the network carried of one kind in a search.
struct KindFigures {
  int32_t tag = 0;
  uint64_t messages = 0;
  uint64_t bytes = 0;
};

// One search, from the "go" given to the master to its "bestmove".
struct SearchFigures {
  std::string go;        // the go line
  std::string position;  // the last position line before it
  std::string bestmove;  // the bestmove line; empty when none came
  int64_t startNs = 0;   // virtual time the go was given
  int64_t endNs = 0;     // ... and the bestmove written
  // The last "info score ... depth D time T" line of each depth: D, the virtual time since the
  // go, and the engine's own T in milliseconds.
  struct Depth {
    int depth = 0;
    int64_t sinceGoNs = 0;
    int64_t engineMs = 0;
    std::string score;
    uint64_t nodesSoFar = 0;  // every rank's nodes since the go when the line was written
  };
  std::vector<Depth> depths;
  // Per rank, from its "search stats:" line (0 when the rank wrote none for this search).
  std::vector<uint64_t> nodes;
  std::vector<double> heldShare;  // time holding a job over the master's search time
  // Every rank's work requests that got an answer, and the time they waited for it.
  uint64_t answersTimed = 0;
  double answerWaitUs = 0;
  std::vector<KindFigures> kinds;
  uint64_t workRequests = 0;
  uint64_t noWorkAnswers = 0;
};

class SimulatedCluster {
 public:
  explicit SimulatedCluster(const ClusterOptions& options);
  ~SimulatedCluster();
  SimulatedCluster(const SimulatedCluster&) = delete;
  SimulatedCluster& operator=(const SimulatedCluster&) = delete;

  // The master's script (see scripted_console.h); false with *error when it is malformed.
  bool LoadScript(const std::string& script, std::string* error);
  // Runs every rank until all have ended; false when the time limit came first.
  bool Run();

  const ClusterOptions& Options() const { return options; }
  const std::vector<ConsoleLine>& Transcript() const { return console.Transcript(); }
  const std::string& Log(int32_t rank) const { return logs.texts[static_cast<size_t>(rank)]; }
  std::vector<SearchFigures> Searches() const;
  // The virtual time at which the last rank ended.
  int64_t EndNs() const { return endNs; }
  uint64_t Switches() const { return scheduler.Switches(); }
  // Every rank's virtual time so far by what it went on.
  int64_t Spent(CostKind kind) const { return scheduler.Spent(kind); }
  uint64_t ConsoleReads() const { return console.Reads(); }
  // Nodes charged to each rank over the whole run.
  uint64_t NodesCharged(int32_t rank) const { return scheduler.NodesCharged(rank); }
  // The looks at the ranks' jobs taken at options.holdingsAtNs (those the run reached).
  const std::vector<Holdings>& HoldingsSeen() const { return holdings; }
  // All ranks' nodes per span of options.timelineNs of virtual time, from the start of the run.
  const std::vector<uint64_t>& Timeline() const { return scheduler.Timeline(); }

  // Called at every line of the conversation as it is given or written (after the figures are
  // taken), from inside the master's turn: a test looks at the ranks there (Holding).
  using LineProbe = void (*)(void* owner, const SimulatedCluster& cluster, const ConsoleLine& line);
  void SetLineProbe(LineProbe call, void* owner) {
    lineProbe = call;
    lineProbeOwner = owner;
  }
  // Every message put on the wire, before the run starts.
  void SetSendObserver(SimulatedNetwork::SendObserver call, void* owner) {
    network.SetSendObserver(call, owner);
  }
  RankHolding Holding(int32_t rank) const;
  // The rank's virtual time now.
  int64_t Now(int32_t rank) const { return scheduler.Now(rank); }

  // Writes every rank's log to DIR/SFehler<rank>; false when a file cannot be written.
  bool WriteLogs(const std::string& directory) const;

 private:
  struct Seat;
  struct Logs final : LogSink {
    void Append(int rank, const char* text, std::size_t length) override;
    std::vector<std::string> texts;
  };
  struct Snapshot {
    int64_t ns = 0;
    std::map<int32_t, KindTotals> totals;
    uint64_t nodes = 0;  // every rank's nodes since the run began
  };

  static void RankMain(void* seat);
  static uint64_t NodesOf(void* cluster, int32_t rank);
  uint64_t RankNodes(int32_t rank) const;
  uint64_t AllNodes() const;  // every rank's nodes since the run began
  static void Observe(void* cluster, const ConsoleLine& line);
  static void SwitchIn(void* cluster, int32_t rank);
  static void SwitchOut(void* cluster, int32_t rank);
  void LookAtHoldings(int64_t ns);

  ClusterOptions options;
  SimulatedNetwork network;
  RankScheduler scheduler;
  ScriptedConsole console;
  Logs logs;
  std::vector<std::unique_ptr<Seat>> seats;
  // The network's totals when each go was given and each bestmove written, in order.
  std::vector<Snapshot> goSnapshots;
  std::vector<Snapshot> bestmoveSnapshots;
  // Every rank's nodes since the run began, at each "info score" line, in the order written.
  std::vector<uint64_t> scoreLineNodes;
  std::vector<Holdings> holdings;
  int64_t endNs = 0;
  JobFreeList processJobs;  // the process's own free list while a rank's is in place
  LineProbe lineProbe = nullptr;
  void* lineProbeOwner = nullptr;
};

}  // namespace quorvane::simulation
