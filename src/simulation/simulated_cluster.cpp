/*
 * Runs a whole cluster of ranks inside one process on virtual time and turns what happened into
 * figures per search. The scheduler gives each rank a stack and calls RankMain on it; rank 0 plays
 * the master against a scripted console, the others are workers, and they exchange messages
 * through one simulated network. While they run, callbacks from console and scheduler record
 * traffic, node counts and held jobs. The script has to be loaded before Run; WriteLogs and
 * Searches then work from the transcript, the snapshots and the ranks' collected log texts.
 */
#include "simulation/simulated_cluster.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "distributed/chess_worker.h"
#include "frame/communicator.h"
#include "frame/message.h"
#include "master/chess_master.h"
#include "search/chess_job.h"
#include "search/node_stack.h"
#include "search/search_node.h"
#include "simulation/simulated_transport.h"

namespace quorvane::simulation {
namespace {

// The transport keeps nothing in an attach buffer; the other two are those of the real program.
constexpr int32_t ATTACH_BUFFER_BYTES = 1 << 12;
constexpr int32_t RECEIVE_BUFFER_BYTES = 108000;
constexpr int32_t SEND_BUFFER_BYTES = 108000;
// Room for a rank's calls: the sequential search recurses a few dozen plies deep. Only the pages
// a rank touches take memory.
constexpr std::size_t RANK_STACK_BYTES = std::size_t{8} << 20;

// With a start position of 0, rfind can match only at the front, so a long text is not scanned; a
// text shorter than the prefix gives false.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The "search stats:" lines of one rank's log: search number to its key/value figures.
std::map<uint32_t, std::map<std::string, double>> StatsLines(const std::string& log) {
  std::map<uint32_t, std::map<std::string, double>> lines;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (!StartsWith(line, "search stats: ")) continue;
    // The prefix is 14 characters long; after it come keys and numbers in turn, such as "search 2
    // nodes 500".
    std::istringstream fields(line.substr(14));
    std::map<std::string, double> figures;
    std::string key;
    // Reading ends at the first pair whose value is no number; the pairs before it are kept.
    double value = 0;
    while (fields >> key >> value) figures[key] = value;
    // Tested with count because operator[] would insert a 0 and file the line under search 0.
    if (figures.count("search") == 0) continue;
    // If a rank logs the same search twice, the later line replaces the earlier one whole.
    lines[static_cast<uint32_t>(figures["search"])] = figures;
  }
  return lines;
}

}  // namespace

// One rank's place in the cluster. It outlives the master or worker that runs on it, so the three
// pointers into that role are null before the role exists and after it has ended, and readers must
// test them.
struct SimulatedCluster::Seat {
  SimulatedCluster* cluster = nullptr;
  int32_t rank = 0;
  std::unique_ptr<SimulatedTransport> transport;
  const uint64_t* nodes = nullptr;      // the role's node counter while it exists
  const SearchPeer* peer = nullptr;     // the role's peer while it exists
  const ChessWorker* worker = nullptr;  // ... and on a worker, the role
  // The role's final count, copied out before the role is destroyed, so that totals over the ranks
  // do not drop when one ends.
  uint64_t lastNodes = 0;
  JobFreeList jobs;  // the rank's free job objects while it does not run
};

// Text from a rank number outside the cluster goes to rank 0's log instead of being lost.
void SimulatedCluster::Logs::Append(int rank, const char* text, std::size_t length) {
  if (rank < 0 || static_cast<size_t>(rank) >= texts.size()) rank = 0;
  texts[static_cast<size_t>(rank)].append(text, length);
}

// A negative quantum means "use the network latency": -1 with a latency of 1500 ns gives 1500,
// while 0 stays 0. The seats and the callbacks set up here hold this object's address, so it must
// stay where it was built.
SimulatedCluster::SimulatedCluster(const ClusterOptions& clusterOptions)
    : options(clusterOptions),
      network(clusterOptions.ranks, clusterOptions.network),
      scheduler(clusterOptions.ranks,
                clusterOptions.quantumNs >= 0 ? clusterOptions.quantumNs
                                              : clusterOptions.network.latencyNs,
                clusterOptions.costs) {
  logs.texts.resize(static_cast<size_t>(options.ranks));
  // The console runs on rank 0's clock because the master, which reads and writes it, is rank 0.
  console.Attach(scheduler.Clock(0), options.costs.consoleReadNs);
  console.SetObserver(&SimulatedCluster::Observe, this);
  scheduler.SetNodeCounter(&SimulatedCluster::NodesOf, this);
  scheduler.KeepTimeline(options.timelineNs);
  scheduler.SetRankSwitch(
      RankSwitch{&SimulatedCluster::SwitchIn, &SimulatedCluster::SwitchOut, this});
  for (int32_t rank = 0; rank < options.ranks; ++rank) {
    auto seat = std::make_unique<Seat>();
    seat->cluster = this;
    seat->rank = rank;
    seat->transport =
        std::make_unique<SimulatedTransport>(network, scheduler.Clock(rank), options.costs);
    seats.push_back(std::move(seat));
  }
  // The fault list may be shorter or longer than the cluster: three entries for eight ranks set
  // ranks 0 to 2, and surplus entries are ignored.
  for (size_t rank = 0; rank < options.faults.size() && rank < seats.size(); ++rank) {
    scheduler.SetFaults(static_cast<int32_t>(rank), options.faults[rank]);
  }
}

// SwitchOut leaves each rank's free jobs in its seat, apart from the process's own list, so they
// have to be released here.
SimulatedCluster::~SimulatedCluster() {
  for (auto& seat : seats) DeleteJobFreeList(seat->jobs);
}

// Each rank has a free list of job objects of its own, as it would in a process of its own: a
// reused job keeps its PV store, so a job another rank (or an earlier cluster of this process)
// gave back would change the order in which a rank searches.
void SimulatedCluster::SwitchIn(void* owner, int32_t rank) {
  SimulatedCluster& cluster = *static_cast<SimulatedCluster*>(owner);
  // The rank about to run has the earliest clock: every look due by its time is taken now.
  const int64_t now = cluster.scheduler.Now(rank);
  // The number of looks taken is also the index of the next due time, so holdingsAtNs must be in
  // ascending order. With times 1000 and 2000 and a rank starting at 2500, two looks are taken,
  // both stamped 2500.
  while (cluster.holdings.size() < cluster.options.holdingsAtNs.size() &&
         cluster.options.holdingsAtNs[cluster.holdings.size()] <= now) {
    cluster.LookAtHoldings(now);
  }
  Seat& seat = *cluster.seats[static_cast<size_t>(rank)];
  // The process's own list is parked in processJobs while the rank's list is in use. Calls must
  // alternate with SwitchOut: a second SwitchIn in between would overwrite the parked list with a
  // rank's.
  cluster.processJobs = ExchangeJobFreeList(seat.jobs);
}

// Reverses SwitchIn: the process gets its list back, and the rank's list, with whatever was added
// or taken meanwhile, returns to its seat.
void SimulatedCluster::SwitchOut(void* owner, int32_t rank) {
  SimulatedCluster& cluster = *static_cast<SimulatedCluster*>(owner);
  Seat& seat = *cluster.seats[static_cast<size_t>(rank)];
  seat.jobs = ExchangeJobFreeList(cluster.processJobs);
}

// Copies the state of the held jobs into plain values, so a look stays valid after the jobs have
// moved on or are gone. Ranks without a live role contribute nothing.
void SimulatedCluster::LookAtHoldings(int64_t ns) {
  Holdings look;
  look.ns = ns;
  for (const auto& seat : seats) {
    if (seat->peer == nullptr) continue;
    for (Job* job = seat->peer->jobs.Front(); job != nullptr; job = job->next) {
      Holdings::HeldJob held;
      held.rank = seat->rank;
      // The callback accepts no node, so the search passes over the whole stack and serves as a
      // plain walk.
      FindInStack(ChessJob::FromJob(job)->stack, [&](const SearchNode& n) {
        NodeView view;
        view.ply = n.ply;
        view.depth = n.depth;
        view.nodeType = n.nodeType;
        view.state = n.state;
        view.current = n.current;
        view.moves = std::min(n.moveCount + n.captureCount, MAX_MOVES);
        // Counts the moves whose remote id is neither of the two markers: of 35 moves with 30 not
        // given and 2 finished, given becomes 3.
        for (int32_t i = 0; i < view.moves; ++i) {
          if (n.remoteId[i] != REMOTE_NOT_GIVEN && n.remoteId[i] != REMOTE_FINISHED) ++view.given;
        }
        held.nodes.push_back(view);
        return false;
      });
      look.jobs.push_back(std::move(held));
    }
  }
  // Stored even when no rank holds a job, since the loop in SwitchIn advances only by the growth
  // of this list.
  holdings.push_back(std::move(look));
}

bool SimulatedCluster::LoadScript(const std::string& script, std::string* error) {
  return console.Load(script, error);
}

// The body of one rank, started by the scheduler with its seat as argument. The role is allocated
// on the heap, which keeps it off the rank's fixed-size stack.
void SimulatedCluster::RankMain(void* argument) {
  Seat& seat = *static_cast<Seat*>(argument);
  SimulatedCluster& cluster = *seat.cluster;
  VirtualClock& clock = cluster.scheduler.Clock(seat.rank);
  // A writable array, since argv needs char pointers that a string literal cannot give; the vector
  // ends in a null pointer as main's does.
  char name[] = "quorvane-simulate";
  char* vector[] = {name, nullptr};
  int argc = 1;
  char** argv = vector;
  {
    Communicator communicator(*seat.transport, clock, argc, argv, ATTACH_BUFFER_BYTES,
                              RECEIVE_BUFFER_BYTES, SEND_BUFFER_BYTES);
    if (seat.rank == 0) {
      auto master = std::make_unique<ChessMaster>(cluster.console, cluster.console,
                                                  cluster.options.policy, clock);
      // Set before Run so that the scheduler, Observe and LookAtHoldings can read the live role
      // while it works.
      seat.nodes = &master->peer.searchContext.stats.allNodes;
      seat.peer = &master->peer;
      master->Run(communicator);
      // The count is saved before the pointer is cleared, and both happen before the role is
      // destroyed at the end of this branch; otherwise RankNodes would read freed memory.
      seat.lastNodes = *seat.nodes;
      seat.nodes = nullptr;
      seat.peer = nullptr;
    } else {
      auto worker = std::make_unique<ChessWorker>(cluster.options.policy, clock);
      seat.nodes = &worker->peer.searchContext.stats.allNodes;
      seat.peer = &worker->peer;
      seat.worker = worker.get();
      worker->Run(communicator);
      seat.lastNodes = *seat.nodes;
      seat.nodes = nullptr;
      seat.peer = nullptr;
      seat.worker = nullptr;
    }
  }
  // Reached only after the block above has destroyed the Communicator.
  cluster.network.RankEnded(seat.rank);
  // Keeps the latest finishing time of the ranks; one that does not return from its role adds
  // nothing.
  if (clock.Now() > cluster.endNs) cluster.endNs = clock.Now();
}

uint64_t SimulatedCluster::NodesOf(void* owner, int32_t rank) {
  return static_cast<const SimulatedCluster*>(owner)->RankNodes(rank);
}

uint64_t SimulatedCluster::RankNodes(int32_t rank) const {
  const Seat& seat = *seats[static_cast<size_t>(rank)];
  return seat.nodes != nullptr ? *seat.nodes : seat.lastNodes;
}

uint64_t SimulatedCluster::AllNodes() const {
  uint64_t total = 0;
  for (int32_t rank = 0; rank < options.ranks; ++rank) total += RankNodes(rank);
  return total;
}

// Takes snapshots as console lines pass. Searches later pairs them by position in their lists, so
// the tests for a line here and there must stay the same.
void SimulatedCluster::Observe(void* owner, const ConsoleLine& line) {
  SimulatedCluster& cluster = *static_cast<SimulatedCluster*>(owner);
  if (line.input && (line.text == "go" || StartsWith(line.text, "go "))) {
    cluster.goSnapshots.push_back(Snapshot{line.ns, cluster.network.Totals(), cluster.AllNodes()});
  } else if (!line.input && StartsWith(line.text, "info score ")) {
    cluster.scoreLineNodes.push_back(cluster.AllNodes());
  } else if (!line.input && StartsWith(line.text, "bestmove")) {
    cluster.bestmoveSnapshots.push_back(Snapshot{line.ns, cluster.network.Totals()});
  }
  // Called last, so the probe finds the snapshots for this line already stored.
  if (cluster.lineProbe != nullptr) cluster.lineProbe(cluster.lineProbeOwner, cluster, line);
}

// Messages under way are counted even for a rank whose role has ended. requestPending stays false
// for the master, whose seat has no worker.
RankHolding SimulatedCluster::Holding(int32_t rank) const {
  const Seat& seat = *seats[static_cast<size_t>(rank)];
  RankHolding holding;
  holding.messagesComing = network.Pending(rank);
  if (seat.peer == nullptr) return holding;
  holding.running = true;
  for (const Job* job = seat.peer->jobs.Front(); job != nullptr; job = job->next) ++holding.jobs;
  holding.requestPending = seat.worker != nullptr && seat.worker->requestPending;
  return holding;
}

// All ranks are started before the scheduler runs any time off. The log redirection is lifted
// whether or not the run finished within its limit, and the result tells which.
bool SimulatedCluster::Run() {
  RedirectLogs(&logs);
  for (auto& seat : seats) {
    scheduler.Start(seat->rank, &SimulatedCluster::RankMain, seat.get(), RANK_STACK_BYTES);
  }
  const bool finished = scheduler.Run(options.timeLimitNs);
  RedirectLogs(nullptr);
  return finished;
}

// The directory must already exist. The first file that fails ends the writing and leaves the
// earlier ones in place.
bool SimulatedCluster::WriteLogs(const std::string& directory) const {
  for (int32_t rank = 0; rank < options.ranks; ++rank) {
    std::ofstream out(directory + "/SFehler" + std::to_string(rank), std::ios::binary);
    out << logs.texts[static_cast<size_t>(rank)];
    if (!out) return false;
  }
  return true;
}

std::vector<SearchFigures> SimulatedCluster::Searches() const {
  // For "info score cp 20 depth 6 time 3 pv e2e4" the groups are "cp 20", 6 and 3.
  static const std::regex SCORE_LINE("info score (.*) depth (\\d+) time (\\d+) pv.*");
  std::vector<SearchFigures> searches;
  std::string position;
  SearchFigures* open = nullptr;
  size_t scoreLines = 0;
  uint64_t nodesAtGo = 0;
  for (const ConsoleLine& line : console.Transcript()) {
    // Nodes are snapshot at the same lines Observe saw, in the same order.
    uint64_t nodesNow = 0;
    if (!line.input && StartsWith(line.text, "info score ")) {
      nodesNow = scoreLines < scoreLineNodes.size() ? scoreLineNodes[scoreLines] : 0;
      // Counted before any line is skipped, because Observe also records score lines that belong
      // to no open search.
      ++scoreLines;
    }
    if (line.input) {
      if (StartsWith(line.text, "position")) position = line.text;
      if (line.text == "go" || StartsWith(line.text, "go ")) {
        searches.emplace_back();
        // Taken anew after each emplace_back, which may move the elements and leave an older
        // pointer dangling.
        open = &searches.back();
        open->go = line.text;
        open->position = position;
        open->startNs = line.ns;
        nodesAtGo =
            searches.size() <= goSnapshots.size() ? goSnapshots[searches.size() - 1].nodes : 0;
      }
      continue;
    }
    if (open == nullptr) continue;
    std::smatch match;
    if (std::regex_match(line.text, match, SCORE_LINE)) {
      const int depth = std::stoi(match[2]);
      // The time is virtual, counted from the go. The nodes are a difference too, 4500 now less
      // 1000 at the go giving 3500, with a guard against unsigned wraparound when a snapshot is
      // absent.
      SearchFigures::Depth figure{depth, line.ns - open->startNs, std::stoll(match[3]), match[1],
                                  nodesNow >= nodesAtGo ? nodesNow - nodesAtGo : 0};
      // A depth reported again replaces its entry: depth 6 at 3 ms and again at 5 ms leaves one
      // entry at 5 ms.
      if (!open->depths.empty() && open->depths.back().depth == depth) {
        open->depths.back() = figure;
      } else {
        open->depths.push_back(figure);
      }
    } else if (StartsWith(line.text, "bestmove")) {
      open->bestmove = line.text;
      open->endNs = line.ns;
      open = nullptr;
    }
  }

  std::vector<std::map<uint32_t, std::map<std::string, double>>> stats;
  for (const std::string& log : logs.texts) stats.push_back(StatsLines(log));
  for (size_t k = 0; k < searches.size(); ++k) {
    SearchFigures& search = searches[k];
    const uint32_t number = static_cast<uint32_t>(k + 1);
    const auto master = stats[0].find(number);
    // The master's wall time is the common divisor for the ranks' held shares: 600 us held of 800
    // gives 0.75. Without it the shares are 0.
    const double masterWallUs = master != stats[0].end() && master->second.count("wall-us") != 0
                                    ? master->second.at("wall-us")
                                    : 0;
    for (int32_t rank = 0; rank < options.ranks; ++rank) {
      const auto line = stats[static_cast<size_t>(rank)].find(number);
      const bool present = line != stats[static_cast<size_t>(rank)].end();
      // Gives 0 for a missing line or key, so nodes and heldShare keep one entry per rank, indexed
      // by rank.
      const auto figure = [&](const char* key) {
        return present && line->second.count(key) != 0 ? line->second.at(key) : 0.0;
      };
      search.nodes.push_back(static_cast<uint64_t>(figure("nodes")));
      search.heldShare.push_back(masterWallUs > 0 ? figure("held-us") / masterWallUs : 0);
      search.answersTimed += static_cast<uint64_t>(figure("wait-count"));
      search.answerWaitUs += figure("wait-sum-us");
    }
    // The traffic between the go and the bestmove (or the end of the run).
    const std::map<int32_t, KindTotals> none;
    const std::map<int32_t, KindTotals>& before =
        k < goSnapshots.size() ? goSnapshots[k].totals : none;
    const std::map<int32_t, KindTotals>& after =
        k < bestmoveSnapshots.size() ? bestmoveSnapshots[k].totals : network.Totals();
    // Totals run from the start of the run, so a search's share is a difference: 120 messages at
    // the go and 150 at the bestmove make 30. A kind first seen during the search counts from 0.
    for (const auto& [tag, total] : after) {
      const auto earlier = before.find(tag);
      KindFigures kind;
      kind.tag = tag;
      kind.messages = total.messages - (earlier != before.end() ? earlier->second.messages : 0);
      kind.bytes = total.bytes - (earlier != before.end() ? earlier->second.bytes : 0);
      if (kind.messages == 0) continue;
      if (tag == WORK_REQUEST_MESSAGE) search.workRequests = kind.messages;
      if (tag == NO_WORK_MESSAGE) search.noWorkAnswers = kind.messages;
      search.kinds.push_back(kind);
    }
  }
  return searches;
}

}  // namespace quorvane::simulation
