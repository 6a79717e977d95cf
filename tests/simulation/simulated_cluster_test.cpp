// The real engine on a few simulated ranks: every go gets exactly one legal bestmove, the same
// script and seed give the same run byte for byte, and the run's views of where its time went
// agree with the nodes searched.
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

// The views of a run that say where its time went: the nodes counted per span of the timeline,
// per iteration and per cost all come to the nodes the ranks searched, and a look at the ranks in
// the middle of a search finds the master's root job.
TEST(SimulatedClusterViews, TheTimelineIterationsCostsAndJobsAgreeWithTheNodesSearched) {
  ClusterOptions options;
  options.ranks = 4;
  options.costs.nodeNs = 400;
  options.timeLimitNs = int64_t{60} * 1000000000;
  options.timelineNs = 1000000;
  options.holdingsAtNs = {20000000, 21000000};
  SimulatedCluster cluster(options);
  std::string error;
  ASSERT_TRUE(
      cluster.LoadScript("uci\nsetoption name Hash value 2\nisready\n%wait readyok\n"
                         "position startpos\ngo infinite\n%after 30\nstop\n"
                         "%wait bestmove\nquit\n",
                         &error))
      << error;
  ASSERT_TRUE(cluster.Run());

  uint64_t charged = 0;
  for (int32_t rank = 0; rank < options.ranks; ++rank) charged += cluster.NodesCharged(rank);
  ASSERT_GT(charged, 0u);
  uint64_t inTimeline = 0;
  for (uint64_t nodes : cluster.Timeline()) inTimeline += nodes;
  EXPECT_EQ(inTimeline, charged);
  const double nodeNs = static_cast<double>(cluster.Spent(CostKind::NODES));
  EXPECT_NEAR(nodeNs, static_cast<double>(charged) * options.costs.nodeNs, options.ranks);
  int64_t spent = 0;
  for (int k = 0; k < static_cast<int>(CostKind::COUNT); ++k) {
    spent += cluster.Spent(static_cast<CostKind>(k));
  }
  EXPECT_LE(spent, cluster.EndNs() * options.ranks);

  const std::vector<SearchFigures> searches = cluster.Searches();
  ASSERT_EQ(searches.size(), 1u);
  ASSERT_FALSE(searches[0].depths.empty());
  uint64_t before = 0;
  for (const SearchFigures::Depth& d : searches[0].depths) {
    EXPECT_GE(d.nodesSoFar, before) << "depth " << d.depth;
    before = d.nodesSoFar;
  }
  EXPECT_LE(before, charged);

  const std::vector<Holdings>& looks = cluster.HoldingsSeen();
  ASSERT_EQ(looks.size(), 2u);
  EXPECT_GE(looks[0].ns, options.holdingsAtNs[0]);
  EXPECT_GE(looks[1].ns, options.holdingsAtNs[1]);
  bool masterRoot = false;
  for (const Holdings::HeldJob& job : looks[0].jobs) {
    ASSERT_FALSE(job.nodes.empty());
    if (job.rank == 0 && job.nodes[0].ply == 0) masterRoot = true;
  }
  EXPECT_TRUE(masterRoot);
}

INSTANTIATE_TEST_SUITE_P(Ranks, SimulatedClusterTest, testing::Values(2, 4),
                         [](const testing::TestParamInfo<int32_t>& info) {
                           return std::to_string(info.param) + "Ranks";
                         });

}  // namespace
}  // namespace quorvane::simulation
