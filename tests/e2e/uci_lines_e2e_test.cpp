// What a chess interface shows of a search, through the real binary on one process and on 3 MPI
// ranks: every line of a search comes before its bestmove, score lines carry time and nodes,
// forced mates are written as "mate N", scores at an edge of the window as bounds, a progress line
// comes between long iterations, and the node count is that of every node searched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/engine_process.h"

namespace quorvane::e2e {
namespace {

constexpr Milliseconds WAIT{120000};  // generous: sanitizer builds are slow

const std::regex SCORE_LINE(
    "info score (cp|mate) (-?\\d+)( lowerbound| upperbound)? depth (\\d+) time (\\d+)"
    "( nodes (\\d+))? pv .*");
const std::regex NODES_LINE("info nodes (\\d+) nps \\d+");
const std::regex PROGRESS_LINE("info depth \\d+ time (\\d+) nodes (\\d+) nps \\d+");

class UciLinesTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (GetParam() > 1) {
      if (std::string(QUORVANE_MPI_BINARY).empty()) GTEST_SKIP() << "built without MPI";
      ASSERT_TRUE(StartMpiEngine(engine, GetParam(), QUORVANE_MPI_BINARY, scratch.Path()));
    } else {
      ASSERT_EQ(mkdir((scratch.Path() + "/Error").c_str(), 0755), 0);
      ASSERT_TRUE(engine.Start({QUORVANE_BINARY}, scratch.Path()));
    }
    engine.WriteLine("isready");
    ASSERT_TRUE(engine.WaitForLine("readyok", WAIT));
  }

  // Sends `go` in `fen` and returns every line up to and with the bestmove.
  std::vector<std::string> Search(const std::string& fen, const std::string& go) {
    engine.WriteLine("position fen " + fen);
    engine.WriteLine(go);
    std::vector<std::string> lines;
    auto best = engine.WaitForLine("bestmove", WAIT, &lines);
    EXPECT_TRUE(best) << go;
    if (best) lines.push_back(*best);
    return lines;
  }

  // The lines that come after the last bestmove up to the readyok of an isready sent a moment
  // later, when a late count would have arrived.
  std::vector<std::string> LinesAfterBestmove() {
    std::this_thread::sleep_for(Milliseconds(200));
    engine.WriteLine("isready");
    std::vector<std::string> lines;
    EXPECT_TRUE(engine.WaitForLine("readyok", WAIT, &lines));
    return lines;
  }

  std::string Log(int rank) {
    return ReadFile(scratch.Path() + "/Error/SFehler" + std::to_string(rank)).value_or("");
  }

  // The nodes of every search-stats line of a log, in order.
  static std::vector<long long> StatsNodes(const std::string& log) {
    static const std::regex STATS("search stats: search \\d+ wall-us \\d+ nodes (\\d+) ");
    std::vector<long long> nodes;
    for (std::sregex_iterator it(log.begin(), log.end(), STATS), end; it != end; ++it) {
      nodes.push_back(std::stoll((*it)[1]));
    }
    return nodes;
  }

  TemporaryDirectory scratch;
  EngineProcess engine;
};

const char* const MIDDLEGAMES[] = {
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 w - - 0 8",
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
};

// Nothing of a search after its bestmove; every score line has its time and node count, both
// never going back within a search; a depth searched again shows the earlier score as a bound.
TEST_P(UciLinesTest, ScoreLinesComeBeforeTheBestmoveWithTimeNodesAndBounds) {
  int researches = 0;
  for (const char* fen : MIDDLEGAMES) {
    const std::vector<std::string> lines = Search(fen, "go depth 9");
    long long lastTime = -1, lastNodes = -1;
    std::string lastDepth, lastBound;
    bool lastWasScore = false;
    for (const std::string& line : lines) {
      std::smatch m;
      if (std::regex_match(line, m, NODES_LINE)) {
        EXPECT_GE(std::stoll(m[1]), lastNodes) << fen << ": " << line;
        lastNodes = std::stoll(m[1]);
        continue;
      }
      if (line.rfind("info score", 0) != 0) continue;
      ASSERT_TRUE(std::regex_match(line, m, SCORE_LINE)) << fen << ": " << line;
      EXPECT_GE(std::stoll(m[5]), lastTime) << fen << ": " << line;
      lastTime = std::stoll(m[5]);
      if (m[7].matched) {
        EXPECT_GE(std::stoll(m[7]), lastNodes) << fen << ": " << line;
        lastNodes = std::stoll(m[7]);
      }
      // An iteration line (no nodes) at the depth of the one before it: that one was a bound.
      if (!m[6].matched && lastWasScore && m[4].str() == lastDepth) {
        ++researches;
        EXPECT_FALSE(lastBound.empty()) << fen << ": the line before " << line;
      }
      if (!m[6].matched) {
        lastWasScore = true;
        lastDepth = m[4].str();
        lastBound = m[3].str();
      }
    }
    for (const std::string& line : LinesAfterBestmove()) {
      EXPECT_NE(line.rfind("info", 0), 0u) << fen << ": after the bestmove: " << line;
    }
  }
  EXPECT_GT(researches, 0) << "no depth was searched again";
}

// A forced mate is "mate N", N moves; negative when the side to move is mated.
TEST_P(UciLinesTest, ForcedMatesAreWrittenAsMoves) {
  struct Case {
    const char* fen;
    const char* score;
  } cases[] = {
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "mate 1"},
      {"7k/8/6K1/8/8/8/8/R7 b - - 0 1", "mate -1"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "cp "},
  };
  for (const Case& c : cases) {
    std::string last;
    for (const std::string& line : Search(c.fen, "go depth 8")) {
      if (line.rfind("info score", 0) == 0) last = line;
    }
    EXPECT_EQ(last.rfind(std::string("info score ") + c.score, 0), 0u) << c.fen << ": " << last;
  }
}

// An analysis whose iteration takes more than a second shows a progress line meanwhile.
TEST_P(UciLinesTest, ProgressLinesComeBetweenLongIterations) {
  engine.WriteLine("position fen " + std::string(MIDDLEGAMES[0]));
  engine.WriteLine("go infinite");
  std::vector<std::string> lines;
  auto progress = engine.WaitForMatch(PROGRESS_LINE, WAIT, &lines);
  ASSERT_TRUE(progress);
  engine.WriteLine("stop");
  ASSERT_TRUE(engine.WaitForLine("bestmove", WAIT, &lines));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(*progress, m, PROGRESS_LINE));
  EXPECT_GE(std::stoll(m[1]), 1000) << *progress;
  EXPECT_GT(std::stoll(m[2]), 0) << *progress;
}

// The count shown is that of every node: on one process exactly the search's own figure, with
// several at least the master's; and go nodes stops near its count, the workers' nodes counted
// (three ranks counting only the master's would show about three times as many).
TEST_P(UciLinesTest, NodeCountsCountEveryNode) {
  std::vector<long long> shown;
  for (const char* go : {"go depth 8", "go nodes 300000"}) {
    long long last = -1;
    for (const std::string& line : Search(MIDDLEGAMES[1], go)) {
      std::smatch m;
      if (std::regex_match(line, m, NODES_LINE)) last = std::stoll(m[1]);
    }
    shown.push_back(last);
  }
  EXPECT_GE(shown[1], 300000);
  EXPECT_LT(shown[1], 2 * 300000);
  engine.WriteLine("quit");
  ASSERT_EQ(engine.WaitForExit(WAIT), 0);
  const std::vector<long long> master = StatsNodes(Log(0));
  ASSERT_EQ(master.size(), 2u);
  if (GetParam() == 1) {
    EXPECT_EQ(shown[0], master[0]);
  } else {
    EXPECT_GE(shown[0], master[0]);
    // What every rank searched for go nodes (each log's last line is that search's).
    long long searched = master[1];
    for (int rank = 1; rank < GetParam(); ++rank) {
      const std::vector<long long> worker = StatsNodes(Log(rank));
      ASSERT_FALSE(worker.empty()) << rank;
      searched += worker.back();
    }
    EXPECT_LT(searched, 2 * 300000);
  }
}

// The processor time of a process so far, in clock ticks (user and system).
long CpuTicks(pid_t pid) {
  const std::optional<std::string> stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return -1;
  std::istringstream fields(stat->substr(stat->rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// Between searches (before the first, after a search, after an analysis) no process keeps a core
// busy, and the next search still starts and answers.
TEST(UciIdleTest, IdleRanksTakeNoProcessorTime) {
  if (std::string(QUORVANE_MPI_BINARY).empty()) GTEST_SKIP() << "built without MPI";
  TemporaryDirectory scratch;
  EngineProcess engine;
  ASSERT_TRUE(StartMpiEngine(engine, 3, QUORVANE_MPI_BINARY, scratch.Path()));
  engine.WriteLine("isready");
  ASSERT_TRUE(engine.WaitForLine("readyok", WAIT));
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  const char* const before[] = {"", "go movetime 300", "go infinite"};
  for (const char* go : before) {
    if (*go != '\0') {
      engine.WriteLine(std::string("position fen ") + MIDDLEGAMES[0]);
      engine.WriteLine(go);
      if (std::string(go) == "go infinite") {
        ASSERT_TRUE(engine.WaitForLine("info score", WAIT));
        engine.WriteLine("stop");
      }
      ASSERT_TRUE(engine.WaitForLine("bestmove", WAIT)) << go;
    }
    std::vector<long> start;
    for (int rank = 0; rank < 3; ++rank) {
      const std::optional<pid_t> pid = engine.MpiRankProcess(rank);
      ASSERT_TRUE(pid) << rank;
      start.push_back(CpuTicks(*pid));
    }
    std::this_thread::sleep_for(Milliseconds(2000));
    for (int rank = 0; rank < 3; ++rank) {
      const long used = CpuTicks(*engine.MpiRankProcess(rank)) - start[size_t(rank)];
      // A tenth of a core at most (a waiting process uses about one hundredth).
      EXPECT_LE(used, 2 * ticksPerSecond / 10) << "rank " << rank << " after '" << go << "'";
    }
  }
  engine.WriteLine("go movetime 300");
  EXPECT_TRUE(engine.WaitForLine("bestmove", WAIT));
  engine.WriteLine("quit");
  EXPECT_EQ(engine.WaitForExit(WAIT), 0);
}

INSTANTIATE_TEST_SUITE_P(Processes, UciLinesTest, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) +
                                  (info.param == 1 ? "Process" : "Ranks");
                         });

}  // namespace
}  // namespace quorvane::e2e
