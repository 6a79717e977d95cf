// The real engine on a few simulated ranks: every go gets exactly one legal bestmove, and the same
// script and seed give the same run byte for byte.
#include "simulation/simulated_cluster.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "position/notation.h"
#include "position/position.h"
#include "position/setup.h"

namespace quorvane::simulation {
namespace {

const char* const FENS[] = {
    "r1b2r2/1pb5/2p2pkp/p7/P2P4/1PP4P/1N4B1/R4RK1 w - - 0 26",
    "r3k2r/5ppp/p1pbb3/8/1p1P1n2/1P5P/2P3PR/RNB1NK2 b kq - 0 18",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
};

bool IsLegal(const std::string& fen, const std::string& move) {
  static Position pos;
  static HistoryEntry history[GAME_HISTORY_CAPACITY];
  const char* reason = nullptr;
  if (!SetupFen(pos, fen.c_str(), "", history, GAME_HISTORY_CAPACITY, &reason)) return false;
  Move m;
  return ParseLegalMove(pos, move.c_str(), false, &m);
}

// Three searches one after the other in one engine, a small table on every rank, the second
// search stopped by a "stop" at a set virtual time.
std::string Script() {
  std::string script = "uci\nsetoption name Hash value 2\nisready\n%wait readyok\n";
  for (const char* fen : FENS) {
    script += std::string("position fen ") + fen + "\n";
    if (fen == FENS[1]) {
      script += "go infinite\n%after 3\nstop\n%wait bestmove\n";
    } else {
      script += "go depth 5\n%wait bestmove\n";
    }
  }
  return script + "isready\n%wait readyok\nquit\n";
}

struct Outcome {
  std::string transcript;
  std::string logs;
  std::vector<SearchFigures> searches;
};

Outcome Simulate(int32_t ranks, uint64_t seed) {
  ClusterOptions options;
  options.ranks = ranks;
  options.network.jitterNs = 2000;
  options.network.seed = seed;
  options.costs.nodeNs = 400;
  options.timeLimitNs = int64_t{60} * 1000000000;
  SimulatedCluster cluster(options);
  std::string error;
  EXPECT_TRUE(cluster.LoadScript(Script(), &error)) << error;
  EXPECT_TRUE(cluster.Run());
  Outcome run;
  std::ostringstream text;
  for (const ConsoleLine& line : cluster.Transcript()) {
    text << line.ns << (line.input ? " < " : " > ") << line.text << "\n";
  }
  run.transcript = text.str();
  for (int32_t rank = 0; rank < ranks; ++rank) run.logs += cluster.Log(rank) + "\n--\n";
  run.searches = cluster.Searches();
  return run;
}

class SimulatedClusterTest : public testing::TestWithParam<int32_t> {};

TEST_P(SimulatedClusterTest, EveryGoGetsOneLegalBestmoveAndTheRunRepeats) {
  const int32_t ranks = GetParam();
  const Outcome first = Simulate(ranks, 11);
  ASSERT_EQ(first.searches.size(), 3u);
  for (size_t k = 0; k < first.searches.size(); ++k) {
    const SearchFigures& search = first.searches[k];
    std::istringstream words(search.bestmove);
    std::string word;
    std::string move;
    words >> word >> move;
    EXPECT_EQ(word, "bestmove") << "search " << k + 1;
    EXPECT_TRUE(IsLegal(FENS[k], move)) << search.bestmove << " in " << FENS[k];
    EXPECT_GT(search.endNs, search.startNs);
  }
  size_t bestmoves = 0;
  size_t readyoks = 0;
  std::istringstream lines(first.transcript);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(" > bestmove") != std::string::npos) ++bestmoves;
    if (line.find(" > readyok") != std::string::npos) ++readyoks;
  }
  EXPECT_EQ(bestmoves, 3u);
  EXPECT_EQ(readyoks, 2u);
  EXPECT_EQ(first.logs.find("rotocol error"), std::string::npos) << first.logs;

  const Outcome again = Simulate(ranks, 11);
  EXPECT_EQ(again.transcript, first.transcript);
  EXPECT_EQ(again.logs, first.logs);
}

INSTANTIATE_TEST_SUITE_P(Ranks, SimulatedClusterTest, testing::Values(2, 4),
                         [](const testing::TestParamInfo<int32_t>& info) {
                           return std::to_string(info.param) + "Ranks";
                         });

}  // namespace
}  // namespace quorvane::simulation
