// quorvane-simulate: the real engine on N simulated ranks in this one process, under virtual time
// (src/simulation). Rank 0 is the master, whose console is a script; ranks 1 .. N-1 are workers.
// The same script, options and seed print the same bytes.
//
//   quorvane-simulate [--ranks N] [--preset shm|tcp|ib|eth] [--latency-us X] [--jitter-us X]
//                     [--wire-ns-per-byte X] [--probe-ns X] [--message-ns X] [--notice-calls 1|2]
//                     [--seed S]
//                     [--table-entries N | --hash MB] [--node-ns X] [--store-ns X]
//                     [--console-ns X] [--policy adaptive|classic]
//                     [--quantum-ns X] [--time-limit-s S] [--timeline-ms X]
//                     [--jobs-at-ms T,...] [--transcript] [--log-dir DIR]
//                     (--script FILE | --positions FILE --depth D | --measure)
//
// Besides the figures of every search the tool prints what all ranks' virtual time went on;
// --timeline-ms X adds the share of all ranks' time spent searching in each span of X ms, and
// --jobs-at-ms every job every rank holds at those virtual times, node by node (where a search
// that leaves most ranks idle waits).
//
// --script gives the master's console (one UCI line per line; %at MS, %after MS and %wait WORD
// say when the next line is given; see src/simulation/scripted_console.h). --positions searches
// each position of FILE (one FEN per line, '#' comments) in a cluster of its own, as the bench
// does with a fresh engine: uci, isready, position fen, go depth D+1, and quit after the bestmove;
// the figure of a position is the virtual time its iteration of depth D was reported.
//
// The node cost defaults to what this build measures on this machine at start-up: the nodes per
// second of a search on one rank (printed); the cost of writing an entry another rank shared
// into the table likewise (random stores into a table of the run's size), and the master's look
// for console input each turn (a poll). Give --node-ns, --store-ns and --console-ns for runs to
// be compared byte for byte; --measure prints what it measures and ends.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "search/transposition_table.h"
#include "simulation/search_report.h"
#include "simulation/simulated_cluster.h"

using namespace quorvane;
using namespace quorvane::simulation;

namespace {

// The networks. A message's one-way time is the sender's fixed cost and copy, the latency, the
// wire time of its bytes and the receiver's fixed cost and copy.
//   shm  shared memory of this machine, Open MPI 4.1 (vader), measured here with an MPI
//        ping-pong and an MPI_Iprobe loop: 0.49 us one way for 24 bytes, 1.09 us for 2,000,
//        9.0 us for 27,000 (about 0.3 ns a byte), a probe 61 ns.
//   tcp  loopback TCP of this machine (btl self,tcp), measured the same way: 8.9 us one way for
//        24 bytes, 14.2 us for 27,000 (about 0.2 ns a byte), a probe 32 ns; the kernel's send
//        and receive calls are the ranks' own time.
//   ib   an InfiniBand-class fabric (EDR/HDR): 1 to 2 us one way and about 12 GB/s, as MPI
//        latency benchmarks (osu_latency, osu_bw) commonly show; not measured here.
//   eth  an Ethernet-class network (10 GbE, MPI over TCP): 25 to 50 us one way and about
//        1.2 GB/s, as commonly published; the library's costs are those of tcp above.
// Sends above the library's eager limit (4 KB over shared memory, 12 KB on InfiniBand, 64 KB over
// TCP) complete only when received. A probe reports a message only at the second call into the
// library after its arrival (measured over shm and tcp: a receiver probing every G microseconds,
// G from 1 to 40, noticed a message a median 1.5 G after its arrival; assumed for ib and eth);
// --notice-calls 1 makes the first call see it.
struct Preset {
  const char* name;
  int64_t latencyNs;
  double wireNsPerByte;
  int64_t messageNs;     // the fixed cost of a send, and of a receive
  double copyNsPerByte;  // the copy at each end
  int64_t probeNs;
  int32_t eagerBytes;
};
const Preset PRESETS[] = {
    {"shm", 300, 0.1, 100, 0.1, 60, 4096},
    {"tcp", 5900, 0.1, 1500, 0.05, 30, 65536},
    {"ib", 1200, 0.08, 200, 0.02, 60, 12288},
    {"eth", 30000, 0.8, 1500, 0.05, 30, 65536},
};

// Middlegame positions of the scaling benchmark, for measuring the node cost.
const char* const MEASURE_POSITIONS[] = {
    "r1b2r2/1pb5/2p2pkp/p7/P2P4/1PP4P/1N4B1/R4RK1 w - - 0 26",
    "r3k2r/5ppp/p1pbb3/8/1p1P1n2/1P5P/2P3PR/RNB1NK2 b kq - 0 18",
    "r5k1/1p2pp1p/n5p1/8/p1P2P1P/1q2B3/1R1K2P1/5B1R b - - 0 28",
};
constexpr int MEASURE_DEPTH = 8;

void Usage() {
  std::fprintf(stderr,
               "usage: quorvane-simulate [--ranks N] [--preset shm|tcp|ib|eth] [--latency-us X]\n"
               "         [--jitter-us X] [--wire-ns-per-byte X] [--probe-ns X] [--message-ns X]\n"
               "         [--notice-calls 1|2]\n"
               "         [--seed S] [--table-entries N | --hash MB] [--node-ns X] [--store-ns X]\n"
               "         [--console-ns X]\n"
               "         [--policy adaptive|classic] [--quantum-ns X] [--time-limit-s S]\n"
               "         [--timeline-ms X] [--jobs-at-ms T,...] [--transcript] [--log-dir DIR]\n"
               "         (--script FILE | --positions FILE --depth D | --measure)\n"
               "presets: latency, wire per byte, fixed cost and copy per byte at each end, probe,"
               " eager limit\n");
  for (const Preset& p : PRESETS) {
    std::fprintf(stderr,
                 "  %-4s %6.1f us  %.2f ns/byte  %5" PRId64 " ns + %.2f ns/byte  %4" PRId64
                 " ns  %6d bytes\n",
                 p.name, double(p.latencyNs) / 1000, p.wireNsPerByte, p.messageNs, p.copyNsPerByte,
                 p.probeNs, p.eagerBytes);
  }
}

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

std::string PositionScript(const std::string& fen, int depth, int hashMb) {
  std::string script = "uci\n";
  if (hashMb > 0) script += "setoption name Hash value " + std::to_string(hashMb) + "\n";
  script += "isready\n%wait readyok\nposition fen " + fen + "\ngo depth " +
            std::to_string(depth + 1) + "\n%wait bestmove\nquit\n";
  return script;
}

// Nanoseconds per node of a search on one rank of this build on this machine: the least over
// the positions, since other work on the machine only makes a search slower.
double MeasureNodeNs() {
  double least = 0;
  for (const char* fen : MEASURE_POSITIONS) {
    ClusterOptions options;
    options.ranks = 1;
    options.costs.nodeNs = 0;
    SimulatedCluster cluster(options);
    std::string error;
    cluster.LoadScript(PositionScript(fen, MEASURE_DEPTH - 1, 0), &error);
    const auto start = std::chrono::steady_clock::now();
    cluster.Run();
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const uint64_t nodes = cluster.NodesCharged(0);
    if (nodes == 0) continue;
    const double perNode = ns / static_cast<double>(nodes);
    if (least == 0 || perNode < least) least = perNode;
  }
  return least;
}

// Nanoseconds to write one entry at a random place of a table of `entries`: what a rank spends on
// each entry another rank shares with it. The least of a few rounds.
double MeasureStoreNs(uint32_t entries) {
  TranspositionTable table(entries);
  table.Reset(1);
  std::mt19937_64 random(1);
  constexpr int STORES = 1 << 20;
  double least = 0;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < STORES; ++i) {
      const uint64_t key = random();
      table.Store(Move{12, 28, 0}, 1, int16_t(key & 0xFF), int16_t(3 + (key >> 61)), key, 0, 0,
                  int(key >> 63));
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
        STORES;
    if (least == 0 || ns < least) least = ns;
  }
  return least;
}

// Nanoseconds of one look for console input as the real master makes it once per turn: a poll of
// a descriptor with nothing to read (a pipe made here). The least of a few rounds.
double MeasureConsoleNs() {
  int ends[2];
  if (pipe(ends) != 0) return 0;
  constexpr int LOOKS = 20000;
  double least = 0;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < LOOKS; ++i) {
      pollfd console{ends[0], POLLIN, 0};
      poll(&console, 1, 0);
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
        LOOKS;
    if (least == 0 || ns < least) least = ns;
  }
  close(ends[0]);
  close(ends[1]);
  return least;
}

}  // namespace

int main(int argc, char** argv) {
  ClusterOptions options;
  options.ranks = 4;
  const Preset* preset = &PRESETS[0];
  double latencyUs = -1;
  double jitterUs = 0;
  double wireNsPerByte = -1;
  int64_t probeNs = -1;
  int64_t messageNs = -1;
  double nodeNs = -1;
  double storeNs = -1;
  double consoleNs = -1;
  int noticeCalls = 2;
  int64_t tableEntries = -1;
  int hashMb = 0;
  double timeLimitS = 0;
  bool transcript = false;
  bool measureOnly = false;
  std::string logDir;
  std::string scriptFile;
  std::string positionsFile;
  int depth = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    const auto value = [&]() { return std::string(argv[++i]); };
    if (arg == "--ranks" && hasValue) {
      options.ranks = std::atoi(value().c_str());
    } else if (arg == "--preset" && hasValue) {
      const std::string name = value();
      preset = nullptr;
      for (const Preset& p : PRESETS) {
        if (name == p.name) preset = &p;
      }
      if (preset == nullptr) {
        Usage();
        return 2;
      }
    } else if (arg == "--latency-us" && hasValue) {
      latencyUs = std::atof(value().c_str());
    } else if (arg == "--jitter-us" && hasValue) {
      jitterUs = std::atof(value().c_str());
    } else if (arg == "--wire-ns-per-byte" && hasValue) {
      wireNsPerByte = std::atof(value().c_str());
    } else if (arg == "--probe-ns" && hasValue) {
      probeNs = std::atoll(value().c_str());
    } else if (arg == "--message-ns" && hasValue) {
      messageNs = std::atoll(value().c_str());
    } else if (arg == "--seed" && hasValue) {
      options.network.seed = std::strtoull(value().c_str(), nullptr, 10);
    } else if (arg == "--table-entries" && hasValue) {
      tableEntries = std::atoll(value().c_str());
    } else if (arg == "--hash" && hasValue) {
      hashMb = std::atoi(value().c_str());
    } else if (arg == "--node-ns" && hasValue) {
      nodeNs = std::atof(value().c_str());
    } else if (arg == "--store-ns" && hasValue) {
      storeNs = std::atof(value().c_str());
    } else if (arg == "--notice-calls" && hasValue) {
      noticeCalls = std::atoi(value().c_str());
    } else if (arg == "--console-ns" && hasValue) {
      consoleNs = std::atof(value().c_str());
    } else if (arg == "--policy" && hasValue) {
      const std::string name = value();
      if (name == "classic") {
        options.policy = WorkPolicy::CLASSIC;
      } else if (name != "adaptive") {
        Usage();
        return 2;
      }
    } else if (arg == "--quantum-ns" && hasValue) {
      options.quantumNs = std::atoll(value().c_str());
    } else if (arg == "--time-limit-s" && hasValue) {
      timeLimitS = std::atof(value().c_str());
    } else if (arg == "--jobs-at-ms" && hasValue) {
      std::stringstream list(value());
      std::string item;
      while (std::getline(list, item, ',')) {
        options.holdingsAtNs.push_back(static_cast<int64_t>(std::atof(item.c_str()) * 1e6));
      }
      std::sort(options.holdingsAtNs.begin(), options.holdingsAtNs.end());
    } else if (arg == "--timeline-ms" && hasValue) {
      options.timelineNs = static_cast<int64_t>(std::atof(value().c_str()) * 1e6);
    } else if (arg == "--transcript") {
      transcript = true;
    } else if (arg == "--measure") {
      measureOnly = true;
    } else if (arg == "--log-dir" && hasValue) {
      logDir = value();
    } else if (arg == "--script" && hasValue) {
      scriptFile = value();
    } else if (arg == "--positions" && hasValue) {
      positionsFile = value();
    } else if (arg == "--depth" && hasValue) {
      depth = std::atoi(value().c_str());
    } else {
      Usage();
      return 2;
    }
  }
  if (options.ranks < 1 || options.ranks > 4096 ||
      (!measureOnly && scriptFile.empty() == positionsFile.empty()) ||
      (!positionsFile.empty() && depth < 1)) {
    Usage();
    return 2;
  }
  if (tableEntries >= 0) {
    // The engine sets its table in whole megabytes (its Hash option).
    hashMb = static_cast<int>(tableEntries / TABLE_ENTRIES_PER_MB);
    if (hashMb < 1) hashMb = 1;
  }
  if (hashMb == TABLE_DEFAULT_MB) hashMb = 0;

  options.network.latencyNs =
      latencyUs >= 0 ? static_cast<int64_t>(std::llround(latencyUs * 1000)) : preset->latencyNs;
  options.network.eagerBytes = preset->eagerBytes;
  options.network.progressCallsToNotice = noticeCalls < 2 ? 1 : 2;
  options.network.jitterNs = static_cast<int64_t>(std::llround(jitterUs * 1000));
  options.network.wireNsPerByte = wireNsPerByte >= 0 ? wireNsPerByte : preset->wireNsPerByte;
  options.costs.probeNs = probeNs >= 0 ? probeNs : preset->probeNs;
  options.costs.sendNs = options.costs.receiveNs = messageNs >= 0 ? messageNs : preset->messageNs;
  options.costs.sendNsPerByte = options.costs.receiveNsPerByte = preset->copyNsPerByte;
  if (timeLimitS > 0) options.timeLimitNs = static_cast<int64_t>(timeLimitS * 1e9);

  if (nodeNs < 0) {
    std::fprintf(stderr, "measuring the node cost (one rank, %zu positions to depth %d) ...\n",
                 sizeof MEASURE_POSITIONS / sizeof MEASURE_POSITIONS[0], MEASURE_DEPTH);
    nodeNs = MeasureNodeNs();
    std::printf("node cost measured on this machine: %.1f ns (%.0f nodes per second, one rank)\n",
                nodeNs, nodeNs > 0 ? 1e9 / nodeNs : 0.0);
  }
  options.costs.nodeNs = nodeNs;
  const uint32_t entriesPerRank =
      uint32_t(hashMb > 0 ? hashMb : TABLE_DEFAULT_MB) * TABLE_ENTRIES_PER_MB;
  if (storeNs < 0) {
    storeNs = MeasureStoreNs(entriesPerRank);
    std::printf("table store cost measured on this machine: %.1f ns (a table of %u entries)\n",
                storeNs, entriesPerRank);
  }
  options.costs.tableStoreNs = storeNs;
  if (consoleNs < 0) {
    consoleNs = MeasureConsoleNs();
    std::printf("console look measured on this machine: %.0f ns (a poll of an empty pipe)\n",
                consoleNs);
  }
  options.costs.consoleReadNs = static_cast<int64_t>(std::llround(consoleNs));
  if (measureOnly) return 0;

  std::vector<std::string> scripts;
  if (!scriptFile.empty()) {
    std::string text;
    if (!ReadFile(scriptFile, &text)) {
      std::fprintf(stderr, "cannot read %s\n", scriptFile.c_str());
      return 2;
    }
    if (hashMb > 0) text = "setoption name Hash value " + std::to_string(hashMb) + "\n" + text;
    scripts.push_back(text);
  } else {
    std::ifstream in(positionsFile);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", positionsFile.c_str());
      return 2;
    }
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      scripts.push_back(PositionScript(line, depth, hashMb));
    }
  }

  std::printf("quorvane-simulate: preset %s\n", preset->name);
  WriteRunValues(stdout, options);
  std::printf("table: %" PRId64 " entries per rank (Hash %d MB)\n",
              int64_t{hashMb > 0 ? hashMb : TABLE_DEFAULT_MB} * TABLE_ENTRIES_PER_MB,
              hashMb > 0 ? hashMb : TABLE_DEFAULT_MB);

  int searchNumber = 0;
  int failures = 0;
  double depthMsSum = 0;
  int depthCount = 0;
  std::vector<double> depthMs;
  for (size_t k = 0; k < scripts.size(); ++k) {
    SimulatedCluster cluster(options);
    std::string error;
    if (!cluster.LoadScript(scripts[k], &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 2;
    }
    const bool finished = cluster.Run();
    if (!finished) {
      std::printf("run %zu: not finished within the time limit\n", k + 1);
      ++failures;
    }
    if (transcript) WriteTranscript(stdout, cluster.Transcript());
    WriteCosts(stdout, cluster);
    WriteHoldings(stdout, cluster.HoldingsSeen());
    if (options.timelineNs > 0) {
      WriteTimeline(stdout, cluster.Timeline(), options.timelineNs, options.ranks,
                    options.costs.nodeNs);
    }
    for (const SearchFigures& search : cluster.Searches()) {
      WriteSearch(stdout, ++searchNumber, search, options.ranks, options.costs.nodeNs);
      if (search.bestmove.empty()) ++failures;
      if (depth > 0) {
        double ms = -1;
        for (const SearchFigures::Depth& d : search.depths) {
          if (d.depth == depth) ms = static_cast<double>(d.sinceGoNs) / 1e6;
        }
        depthMs.push_back(ms);
        if (ms >= 0) {
          depthMsSum += ms;
          ++depthCount;
        } else {
          ++failures;
        }
      }
    }
    if (!logDir.empty()) {
      const std::string directory =
          scripts.size() == 1 ? logDir : logDir + "/" + std::to_string(k + 1);
      std::error_code failed;
      std::filesystem::create_directories(directory, failed);
      if (failed || !cluster.WriteLogs(directory)) {
        std::fprintf(stderr, "cannot write the logs to %s\n", directory.c_str());
      }
    }
  }
  if (depth > 0) {
    std::printf("time to depth %d per position (ms):", depth);
    for (double ms : depthMs) std::printf(" %.3f", ms);
    std::printf("\ntime to depth %d over %d positions: %.3f ms\n", depth, depthCount, depthMsSum);
  }
  return failures == 0 ? 0 : 1;
}
