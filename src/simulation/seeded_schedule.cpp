#include "simulation/seeded_schedule.h"

#include <cinttypes>
#include <cstdio>

namespace quorvane::simulation {
namespace {

constexpr int64_t NS_PER_US = 1000;
constexpr int64_t NS_PER_MS = 1000000;
// A quiet point waits this long beyond twice the longest stall: stops cascade through at most a
// few ranks, and a stalled one among them delays them by one stall.
constexpr int64_t SETTLE_EXTRA_MS = 5;
// Virtual time after which a run counts as hung: the searches of a schedule take milliseconds.
constexpr int64_t RUN_LIMIT_NS = int64_t{120} * 1000 * NS_PER_MS;

// SplitMix64: the same numbers from the same seed everywhere.
class Draws {
 public:
  explicit Draws(uint64_t seed) : state(seed) {}
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [low, high].
  int64_t Between(int64_t low, int64_t high) {
    return low + static_cast<int64_t>(Next() % static_cast<uint64_t>(high - low + 1));
  }
  // True with probability percent / 100.
  bool Chance(int percent) { return Between(0, 99) < percent; }

 private:
  uint64_t state;
};

// Positions with moves for both sides: middlegames of the scaling benchmark, an endgame, and
// game lines from the start position.
const char* const POSITIONS[] = {
    "fen r1b2r2/1pb5/2p2pkp/p7/P2P4/1PP4P/1N4B1/R4RK1 w - - 0 26",
    "fen r3k2r/5ppp/p1pbb3/8/1p1P1n2/1P5P/2P3PR/RNB1NK2 b kq - 0 18",
    "fen r5k1/1p2pp1p/n5p1/8/p1P2P1P/1q2B3/1R1K2P1/5B1R b - - 0 28",
    "fen r1b1qrk1/p4p2/1p1pp1p1/2n4n/P1PQP3/1P3P1P/8/R1B1KBNR w KQ - 1 16",
    "fen 2r4r/6k1/2N2pp1/p2B4/P2Q3P/1N6/4PP1P/R3K2R w KQ - 4 30",
    "fen r1b1k1nr/1p1ppp2/p1n3p1/q1p5/4P1P1/P1P5/2PP2BP/R1BQK1NR w KQkq - 0 10",
    "fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "fen 8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "startpos",
    "startpos moves e2e4 e7e5 g1f3 b8c6 f1b5",
    "startpos moves d2d4 g8f6 c2c4 e7e6 b1c3 f8b4",
};
constexpr int64_t POSITION_COUNT = sizeof POSITIONS / sizeof POSITIONS[0];

std::string Ms(int64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / NS_PER_MS);
  return text;
}

}  // namespace

SeededSchedule MakeSchedule(uint64_t seed, const ScheduleShape& shape) {
  SeededSchedule s;
  s.seed = seed;
  Draws draw(seed);
  ClusterOptions& o = s.options;
  o.ranks = static_cast<int32_t>(draw.Between(shape.minRanks, shape.maxRanks));
  o.timeLimitNs = RUN_LIMIT_NS;
  o.policy = draw.Chance(20) ? WorkPolicy::CLASSIC : WorkPolicy::ADAPTIVE;

  // Shared memory, an InfiniBand-class and an Ethernet-class latency, or anything between; the
  // jitter reaches past the latency, so that messages between different pairs overtake each
  // other.
  const int64_t latencies[] = {400, 1500, 35000, draw.Between(200, 60000)};
  o.network.latencyNs = latencies[draw.Between(0, 3)];
  o.network.jitterNs = draw.Between(0, 2 * o.network.latencyNs + 5000);
  o.network.wireNsPerByte = 0.1 * static_cast<double>(draw.Between(1, 8));
  o.network.seed = draw.Next();
  o.costs.nodeNs = static_cast<double>(draw.Between(300, 1500));

  // One slow rank and one stalled rank (the master may be either).
  o.faults.assign(static_cast<size_t>(o.ranks), RankFaults{});
  s.slowRank = static_cast<int32_t>(draw.Between(0, o.ranks - 1));
  o.faults[static_cast<size_t>(s.slowRank)].nodeCostFactor =
      static_cast<double>(draw.Between(2, 16));
  s.stalledRank = static_cast<int32_t>(draw.Between(0, o.ranks - 1));
  if (s.stalledRank == s.slowRank) s.stalledRank = (s.stalledRank + 1) % o.ranks;
  RankFaults& stalled = o.faults[static_cast<size_t>(s.stalledRank)];
  // Mostly short stalls; now and then one longer than the master waits for the acknowledgements
  // of a new search, so that a search starts without the stalled rank and meets it later.
  if (draw.Chance(15)) {
    stalled.stallForNs = draw.Between(50 * NS_PER_MS, 700 * NS_PER_MS);
    stalled.stallEveryNs = stalled.stallForNs * draw.Between(2, 4);
  } else {
    stalled.stallForNs = draw.Between(200 * NS_PER_US, 8 * NS_PER_MS);
    stalled.stallEveryNs = stalled.stallForNs * draw.Between(2, 12);
  }
  stalled.stallFirstNs = draw.Between(0, stalled.stallEveryNs);
  const int64_t settleMs = (2 * stalled.stallForNs) / NS_PER_MS + SETTLE_EXTRA_MS;

  std::string& script = s.script;
  script = "uci\nsetoption name Hash value " + std::to_string(draw.Between(1, 2)) +
           "\nisready\n%wait readyok\n";
  int32_t isready = 1;
  int32_t gos = 0;  // go lines so far: the k-th bestmove answers the k-th go
  const auto pause = [&](int64_t lowUs, int64_t highUs) {
    script += "%after " + Ms(draw.Between(lowUs, highUs) * NS_PER_US) + "\n";
  };
  const auto go = [&](const std::string& words) {
    script += "go " + words + "\n";
    ++gos;
  };
  // Waits for the bestmove of every go so far (one given after the search ended by itself, like a
  // late stop, finds it all the same).
  const auto answered = [&]() { script += "%written " + std::to_string(gos) + " bestmove\n"; };
  const auto ready = [&]() {
    script += "isready\n";
    ++isready;
  };
  const int64_t searches = draw.Between(shape.minSearches, shape.maxSearches);
  for (int32_t k = 1; k <= searches; ++k) {
    // A new table size between searches (the workers get it with the next go).
    if (k > 1 && draw.Chance(15)) {
      script += "setoption name Hash value " + std::to_string(draw.Between(1, 3)) + "\n";
    }
    script += std::string("position ") + POSITIONS[draw.Between(0, POSITION_COUNT - 1)] + "\n";
    // An isready just before the go: its readyok comes during the search.
    if (draw.Chance(20)) ready();
    switch (draw.Between(0, 7)) {
      case 0:  // to a depth, maybe with an isready and a stop at random moments
        go("depth " + std::to_string(draw.Between(6, 7)));
        if (draw.Chance(30)) {
          pause(0, 5000);
          ready();
        }
        if (draw.Chance(40)) {
          pause(0, 20000);
          script += "stop\n";
        }
        answered();
        break;
      case 1:  // infinite, stopped after a while
        go("infinite");
        pause(0, 30000);
        if (draw.Chance(40)) {
          ready();
          pause(0, 10000);
        }
        script += "stop\n";
        answered();
        break;
      case 2:  // pondering to a depth, then the move is played: the depth ends it
        go("ponder depth " + std::to_string(draw.Between(6, 7)));
        pause(0, 20000);
        if (draw.Chance(30)) ready();
        script += "ponderhit\n";
        answered();
        break;
      case 3:  // pondering, then another move is played
        go("ponder");
        pause(0, 20000);
        script += "stop\n";
        answered();
        break;
      case 4:  // by move time
        go("movetime " + std::to_string(draw.Between(1, 25)));
        if (draw.Chance(30)) {
          pause(0, 5000);
          ready();
        }
        answered();
        break;
      case 5: {  // by the clock: a twentieth of the smaller one
        const int64_t white = draw.Between(20, 500);
        const int64_t black = draw.Between(20, 500);
        go("wtime " + std::to_string(white) + " btime " + std::to_string(black));
        answered();
        break;
      }
      case 6:  // stopped at once, before any iteration has ended
        go(draw.Chance(50) ? "infinite" : "depth 7");
        script += "stop\n";
        answered();
        break;
      default:  // replaced by a go on another position, which answers the first one first
        go(draw.Chance(50) ? "infinite" : "ponder");
        pause(0, 20000);
        script += std::string("position ") + POSITIONS[draw.Between(0, POSITION_COUNT - 1)] + "\n";
        go("depth " + std::to_string(draw.Between(6, 7)));
        answered();
        break;
    }
    if (k == searches || draw.Chance(60)) {
      // Every isready so far answered, then the quiet point's own.
      script += "%written " + std::to_string(isready) + " readyok\n%after-wait " +
                std::to_string(settleMs) + "\n";
      ready();
      script += "%written " + std::to_string(isready) + " readyok\n";
      s.quietIsready.push_back(isready);
      s.quietAfterSearch.push_back(gos);
    } else {
      pause(0, 3000);
    }
  }
  script += "quit\n";
  return s;
}

std::string SeededSchedule::Describe() const {
  const ClusterOptions& o = options;
  char text[512];
  std::snprintf(text, sizeof text,
                "seed %" PRIu64 ": %d ranks, policy %s, latency %" PRId64 " ns, jitter %" PRId64
                " ns, wire %.1f ns/byte, node %.0f ns\n",
                seed, o.ranks, o.policy == WorkPolicy::CLASSIC ? "classic" : "adaptive",
                o.network.latencyNs, o.network.jitterNs, o.network.wireNsPerByte, o.costs.nodeNs);
  std::string description = text;
  if (slowRank >= 0) {
    std::snprintf(text, sizeof text, "slow rank %d: node cost x%.0f\n", slowRank,
                  o.faults[static_cast<size_t>(slowRank)].nodeCostFactor);
    description += text;
  }
  if (stalledRank >= 0) {
    const RankFaults& f = o.faults[static_cast<size_t>(stalledRank)];
    std::snprintf(text, sizeof text, "stalled rank %d: %s ms every %s ms from %s ms\n", stalledRank,
                  Ms(f.stallForNs).c_str(), Ms(f.stallEveryNs).c_str(), Ms(f.stallFirstNs).c_str());
    description += text;
  }
  return description + "script:\n" + script;
}

}  // namespace quorvane::simulation
