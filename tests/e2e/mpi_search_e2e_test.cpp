// The distributed search on 2, 3 and 4 MPI processes: readiness counted over every worker,
// searches that end with a legal move after the workers searched parts of the tree and results
// were merged back (on 4 ranks under each work policy named on the command line), stopped work
// unwound without harm, and the end of every rank.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/engine_process.h"

namespace quorvane::e2e {
namespace {

constexpr Milliseconds START_WAIT{30000};
constexpr Milliseconds SEARCH_WAIT{180000};
// The waits only bound a hang: what the tests wait for comes on a message, however loaded the
// machine is.
constexpr Milliseconds EXIT_WAIT{60000};
constexpr Milliseconds ANSWER_WAIT{60000};  // for a 300 ms search or a stop

const char* const POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R b KQkq - 2 5",
    "r1bq1rk1/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP1N1PPP/R1BQ1RK1 w - - 0 8",
};

// The summary lines the roles write to their logs when they end.
struct Summary {
  long workTaken = 0, refused = 0, overtaken = 0, stale = 0, corrupt = 0, resultsSent = 0,
       workGiven = 0, resultsMerged = 0, cutOffs = 0, jobsStopped = 0;
};

// A worker writes its totals when a new search starts and when it ends; the last line counts.
std::optional<Summary> WorkerSummary(const std::string& log) {
  static const std::regex PATTERN(
      "work taken: (\\d+), refused: (\\d+) \\(overtaken (\\d+), stale (\\d+), corrupt (\\d+)\\), "
      "results sent: (\\d+), work given: (\\d+), results merged: (\\d+), cut-offs: (\\d+), "
      "jobs stopped: (\\d+)\n");
  std::optional<Summary> last;
  for (std::sregex_iterator it(log.begin(), log.end(), PATTERN), end; it != end; ++it) {
    const std::smatch& m = *it;
    last = Summary{std::stol(m[1]), std::stol(m[2]), std::stol(m[3]), std::stol(m[4]),
                   std::stol(m[5]), std::stol(m[6]), std::stol(m[7]), std::stol(m[8]),
                   std::stol(m[9]), std::stol(m[10])};
  }
  return last;
}

std::optional<Summary> MasterSummary(const std::string& log) {
  static const std::regex PATTERN(
      "work given: (\\d+), results merged: (\\d+), cut-offs: (\\d+), jobs stopped: (\\d+)\n");
  std::smatch m;
  if (!std::regex_search(log, m, PATTERN)) return std::nullopt;
  Summary s;
  s.workGiven = std::stol(m[1]);
  s.resultsMerged = std::stol(m[2]);
  s.cutOffs = std::stol(m[3]);
  s.jobsStopped = std::stol(m[4]);
  return s;
}

// The "taken" and "nodes" figures of every "search stats:" line of a log, in order.
std::vector<std::pair<long, long>> SearchFigures(const std::string& log) {
  static const std::regex PATTERN(
      "search stats: search \\d+ wall-us \\d+ nodes (\\d+) .* taken (\\d+) ");
  std::vector<std::pair<long, long>> figures;
  for (std::sregex_iterator it(log.begin(), log.end(), PATTERN), end; it != end; ++it) {
    figures.emplace_back(std::stol((*it)[2]), std::stol((*it)[1]));
  }
  return figures;
}

// Whether `move` is legal after `fen`: the single-process engine refuses a position whose move
// list holds an illegal move.
bool IsLegal(const std::string& fen, const std::string& move) {
  EngineProcess oracle;
  if (!oracle.Start({QUORVANE_BINARY})) return false;
  oracle.WriteLine("position fen " + fen + " moves " + move);
  const std::optional<std::string> answer = oracle.WaitForLine("info string ", START_WAIT);
  oracle.WriteLine("quit");
  return answer && answer->rfind("info string Userkommando", 0) == 0;
}

template <typename Param>
class MpiEngineTest : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    if (std::string(QUORVANE_MPI_BINARY).empty()) GTEST_SKIP() << "built without MPI";
    ASSERT_TRUE(StartMpiEngine(engine, Ranks(), QUORVANE_MPI_BINARY, scratch.Path(), Arguments()));
  }

  virtual int Ranks() const = 0;
  virtual std::vector<std::string> Arguments() const { return {}; }
  std::string Log(int rank) const {
    return ReadFile(scratch.Path() + "/Error/SFehler" + std::to_string(rank)).value_or("");
  }

  // Jobs the workers have dropped on a stop, by their last totals.
  long StoppedJobs() const {
    long stopped = 0;
    for (int rank = 1; rank < Ranks(); ++rank) {
      const std::optional<Summary> s = WorkerSummary(Log(rank));
      if (s) stopped += s->jobsStopped;
    }
    return stopped;
  }

  void Ready() {
    ASSERT_TRUE(engine.WriteLine("isready"));
    ASSERT_TRUE(engine.WaitForLine("readyok", START_WAIT)) << engine.ErrorText();
  }

  // Searches `fen` to depth 9 and returns the best move; the lines before it go to `lines`.
  std::string Search(const std::string& fen, std::vector<std::string>* lines) {
    engine.WriteLine("position fen " + fen);
    engine.WriteLine("go depth 9");
    const std::optional<std::string> best = engine.WaitForLine("bestmove ", SEARCH_WAIT, lines);
    if (!best) return "";
    static const std::regex PATTERN("bestmove (\\S+)( ponder \\S+| )?");
    std::smatch m;
    return std::regex_match(*best, m, PATTERN) ? m[1].str() : "";
  }

  void EndAndExpectEveryRankGone(const std::string& word) {
    ASSERT_TRUE(engine.WriteLine(word));
    EXPECT_EQ(engine.WaitForExit(EXIT_WAIT), 0) << engine.ErrorText();
    EXPECT_TRUE(SessionGone());
  }

  // Whether every process of the session is gone, or goes within EXIT_WAIT.
  bool SessionGone() {
    constexpr Milliseconds POLL{10};
    for (Milliseconds waited{0}; waited < EXIT_WAIT; waited += POLL) {
      if (engine.SessionProcesses().empty()) return true;
      std::this_thread::sleep_for(POLL);
    }
    return engine.SessionProcesses().empty();
  }

  // With workers the first iteration is of depth 5 under the adaptive rules, one below that of a
  // single process; the classic rules start at depth 6 as one process does.
  virtual int FirstDepth() const { return 5; }

  // Searches every position; each ends with a legal move, the master handed out work and merged
  // what came back, and every worker that searched reported back.
  void SearchAndExpectMergedResults() {
    Ready();
    std::vector<std::string> lines;
    static const std::regex ITERATION(
        "info score (?:cp|mate) -?\\d+(?: lowerbound| upperbound)? depth (\\d+) time .*");
    for (const char* fen : POSITIONS) {
      std::vector<std::string> searchLines;
      const std::string best = Search(fen, &searchLines);
      ASSERT_FALSE(best.empty()) << fen << "\n" << engine.ErrorText();
      EXPECT_TRUE(IsLegal(fen, best)) << fen << ": " << best;
      std::vector<int> depths;
      for (const std::string& line : searchLines) {
        std::smatch m;
        if (std::regex_match(line, m, ITERATION)) depths.push_back(std::stoi(m[1]));
      }
      ASSERT_FALSE(depths.empty()) << fen;
      EXPECT_EQ(depths.front(), FirstDepth()) << fen;
      EXPECT_EQ(depths.back(), 8) << fen;
      lines.insert(lines.end(), searchLines.begin(), searchLines.end());
    }
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find("illegal remote work"), std::string::npos) << line;
      EXPECT_EQ(line.rfind("info string fatal", 0), std::string::npos) << line;
    }
    EndAndExpectEveryRankGone("quit");

    // The master handed out work and merged what came back; every worker that searched reported
    // back. A corrupt piece of work would mean a worker's board had left the search position,
    // for instance a stopped job that was not unwound.
    const std::optional<Summary> master = MasterSummary(Log(0));
    ASSERT_TRUE(master) << Log(0);
    EXPECT_GT(master->workGiven, 0);
    EXPECT_GT(master->resultsMerged, 0);
    Summary workers;
    for (int rank = 1; rank < Ranks(); ++rank) {
      const std::string log = Log(rank);
      EXPECT_EQ(log.find("protocol error"), std::string::npos) << log;
      // What a worker's search reports goes to its log.
      EXPECT_EQ(log.find("illegal remote work"), std::string::npos) << log;
      EXPECT_EQ(log.find("Fatal"), std::string::npos) << log;
      EXPECT_EQ(log.find("Error in Chessjob-Handling"), std::string::npos) << log;
      // One line of figures per search; the pieces of work they count are those of the totals.
      const std::vector<std::pair<long, long>> perSearch = SearchFigures(log);
      EXPECT_EQ(perSearch.size(), std::size(POSITIONS)) << log;
      long taken = 0;
      for (const auto& [pieces, nodes] : perSearch) taken += pieces;
      const std::optional<Summary> s = WorkerSummary(log);
      EXPECT_EQ(taken, s ? s->workTaken : 0) << log;
      if (!s) continue;  // a rank that never got work writes no summary
      // Work that overtook its NEW_SEARCH_MESSAGE, or that was given from a job whose stop was
      // still on the way, is refused by a race every message order allows; corrupt work never.
      EXPECT_EQ(s->corrupt, 0) << "rank " << rank << "\n" << log;
      EXPECT_EQ(s->refused, s->overtaken + s->stale + s->corrupt) << "rank " << rank;
      workers.overtaken += s->overtaken;
      workers.stale += s->stale;
      workers.workTaken += s->workTaken;
      workers.resultsSent += s->resultsSent;
      workers.jobsStopped += s->jobsStopped;
      workers.cutOffs += s->cutOffs;
    }
    EXPECT_GT(workers.resultsSent, 0);
    EXPECT_EQ(Log(0).find("protocol error"), std::string::npos) << Log(0);
    const std::vector<std::pair<long, long>> masterFigures = SearchFigures(Log(0));
    ASSERT_EQ(masterFigures.size(), std::size(POSITIONS)) << Log(0);
    for (const auto& [pieces, nodes] : masterFigures) EXPECT_GT(nodes, 0);
    this->RecordProperty("workerJobsStopped", std::to_string(workers.jobsStopped));
    this->RecordProperty("refusedOvertaken", std::to_string(workers.overtaken));
    this->RecordProperty("refusedStale", std::to_string(workers.stale));
    this->RecordProperty("cutOffsFromResults", std::to_string(workers.cutOffs + master->cutOffs));
  }

  TemporaryDirectory scratch;
  EngineProcess engine;
};

class MpiSearchE2eTest : public MpiEngineTest<int> {
 protected:
  int Ranks() const override { return GetParam(); }
};

class MpiPolicyE2eTest : public MpiEngineTest<const char*> {
 protected:
  int Ranks() const override { return 4; }
  std::vector<std::string> Arguments() const override {
    return {std::string("--work-policy=") + GetParam()};
  }
  int FirstDepth() const override { return std::string(GetParam()) == "classic" ? 6 : 5; }
};

TEST_P(MpiSearchE2eTest, OneReadyokPerIsreadyAfterEveryWorkerAnswered) {
  Ready();
  Ready();
  EndAndExpectEveryRankGone("quit");
  EXPECT_EQ(engine.ReadRest(EXIT_WAIT).find("readyok"), std::string::npos);
}

TEST_P(MpiSearchE2eTest, WorkersSearchAndEverySearchEndsWithALegalMove) {
  SearchAndExpectMergedResults();
}

TEST_P(MpiPolicyE2eTest, FourRanksSearchAndMergeResults) { SearchAndExpectMergedResults(); }

TEST_P(MpiSearchE2eTest, StoppedSearchesStopTheWorkersJobsAndLeaveThemSound) {
  // "stop" in the middle of an iteration unwinds the master's job, which stops every piece of
  // work still out; the holders stop what they gave away in turn. Work of the searches after
  // it replays only on a worker board that is back on the search position. Whether work is out
  // at the moment of a stop depends on the moment, so searches are stopped until the workers'
  // totals (written when the next search starts) show stopped jobs.
  Ready();
  static const std::regex DEPTH8(
      "info score (?:cp|mate) -?\\d+(?: lowerbound| upperbound)? depth 8 time .*");
  static const std::regex BESTMOVE("bestmove (\\S+)( ponder \\S+| )?");
  const int delays[] = {200, 600, 100, 1200, 400, 2000};
  std::vector<std::string> lines;
  for (int round = 0; round < 4 * int(std::size(delays)); ++round) {
    const char* fen = POSITIONS[round % 4];
    engine.WriteLine(std::string("position fen ") + fen);
    engine.WriteLine("go depth 30");
    ASSERT_TRUE(engine.WaitForMatch(DEPTH8, SEARCH_WAIT, &lines)) << fen << "\n"
                                                                  << engine.ErrorText();
    const bool stoppedBefore = StoppedJobs() > 0;
    std::this_thread::sleep_for(Milliseconds(delays[round % std::size(delays)]));
    engine.WriteLine("stop");
    const std::optional<std::string> best = engine.WaitForLine("bestmove ", SEARCH_WAIT, &lines);
    ASSERT_TRUE(best) << fen;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*best, m, BESTMOVE)) << *best;
    EXPECT_TRUE(IsLegal(fen, m[1].str())) << fen << ": " << *best;
    if (stoppedBefore) break;
  }
  const std::string best = Search(POSITIONS[2], &lines);
  EXPECT_TRUE(IsLegal(POSITIONS[2], best)) << best;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("illegal remote work"), std::string::npos) << line;
  }
  EndAndExpectEveryRankGone("quit");

  for (int rank = 1; rank < Ranks(); ++rank) {
    const std::string log = Log(rank);
    EXPECT_EQ(log.find("protocol error"), std::string::npos) << log;
    EXPECT_EQ(log.find("illegal remote work"), std::string::npos) << log;
    const std::optional<Summary> s = WorkerSummary(log);
    if (s) {
      EXPECT_EQ(s->corrupt, 0) << "rank " << rank << "\n" << log;
    }
  }
  EXPECT_GT(StoppedJobs(), 0);
}

TEST_P(MpiSearchE2eTest, QuitDuringASearchEndsEveryRank) {
  Ready();
  engine.WriteLine("position startpos");
  engine.WriteLine("go depth 20");
  ASSERT_TRUE(engine.WaitForLine("info score", SEARCH_WAIT)) << engine.ErrorText();
  EndAndExpectEveryRankGone("quit");
}

TEST_P(MpiSearchE2eTest, EndeDuringASearchEndsEveryRank) {
  Ready();
  engine.WriteLine("position startpos");
  engine.WriteLine("go depth 20");
  ASSERT_TRUE(engine.WaitForLine("info score", SEARCH_WAIT)) << engine.ErrorText();
  EndAndExpectEveryRankGone("ENDE");
}

// A worker that takes no messages (stopped with SIGSTOP) must not hold the master: the new search
// of 26,896 bytes it is sent completes only once it receives, and every go still answers within
// its clock or on stop, the master going on without the missing acknowledgement. Continued, the
// worker catches up and the engine ends cleanly.
class MpiStoppedWorkerE2eTest : public MpiSearchE2eTest {};

TEST_P(MpiStoppedWorkerE2eTest, AStoppedWorkerHoldsNoSearch) {
  Ready();
  const std::optional<pid_t> worker = engine.MpiRankProcess(1);
  ASSERT_TRUE(worker) << "no process of rank 1";
  ASSERT_EQ(kill(*worker, SIGSTOP), 0);
  const std::string start = POSITIONS[0];
  // The move of a "bestmove" line.
  const auto moveOf = [](const std::string& line) {
    const size_t end = line.find(' ', 9);
    return line.substr(9, end == std::string::npos ? std::string::npos : end - 9);
  };

  engine.WriteLine("position startpos");
  engine.WriteLine("go movetime 300");
  std::optional<std::string> best = engine.WaitForLine("bestmove ", ANSWER_WAIT);
  ASSERT_TRUE(best) << "go movetime 300 got no answer\n" << Log(0);
  EXPECT_TRUE(IsLegal(start, moveOf(*best))) << *best;

  engine.WriteLine("go infinite");
  std::this_thread::sleep_for(Milliseconds(800));
  engine.WriteLine("stop");
  best = engine.WaitForLine("bestmove ", ANSWER_WAIT);
  ASSERT_TRUE(best) << "stop got no answer\n" << Log(0);
  EXPECT_TRUE(IsLegal(start, moveOf(*best))) << *best;
  EXPECT_NE(Log(0).find("acknowledgement(s) missing"), std::string::npos) << Log(0);

  ASSERT_EQ(kill(*worker, SIGCONT), 0);
  Ready();
  std::vector<std::string> lines;
  EXPECT_TRUE(IsLegal(POSITIONS[2], Search(POSITIONS[2], &lines)));
  EndAndExpectEveryRankGone("quit");
}

// Searches go on while a worker is stopped, far beyond what the sends to it could hold: each sends
// it a new search that it never takes. Every go answers, within its budget and a generous margin
// for a loaded machine (a hang is the fault this catches), and isready after the last one too.
// Continued, the worker takes what was kept for it and the engine searches and ends cleanly.
TEST_P(MpiStoppedWorkerE2eTest, FourHundredSearchesWithAWorkerStoppedAllAnswer) {
  constexpr int SEARCHES = 400;
  constexpr int MOVE_TIME_MS = 10;
  constexpr Milliseconds MARGIN{10000};
  Ready();
  const std::optional<pid_t> worker = engine.MpiRankProcess(1);
  ASSERT_TRUE(worker) << "no process of rank 1";
  ASSERT_EQ(kill(*worker, SIGSTOP), 0);
  engine.WriteLine("position startpos");
  using Clock = std::chrono::steady_clock;
  Milliseconds longest{0};
  for (int search = 1; search <= SEARCHES; ++search) {
    const Clock::time_point start = Clock::now();
    engine.WriteLine("go movetime " + std::to_string(MOVE_TIME_MS));
    const std::optional<std::string> best =
        engine.WaitForLine("bestmove ", Milliseconds(MOVE_TIME_MS) + MARGIN);
    if (!best) kill(*worker, SIGCONT);
    ASSERT_TRUE(best) << "search " << search << " got no answer\n" << Log(0);
    longest = std::max(longest, std::chrono::duration_cast<Milliseconds>(Clock::now() - start));
  }
  engine.WriteLine("isready");
  const bool ready = engine.WaitForLine("readyok", MARGIN).has_value();
  ASSERT_EQ(kill(*worker, SIGCONT), 0);
  // isready waits for every worker: the stopped one answers once it runs again.
  EXPECT_TRUE(ready || engine.WaitForLine("readyok", ANSWER_WAIT)) << Log(0);
  std::printf("longest answer of %d searches with a worker stopped: %lld ms\n", SEARCHES,
              static_cast<long long>(longest.count()));
  EXPECT_NE(Log(0).find("Rank 1 takes no messages"), std::string::npos) << Log(0);
  std::vector<std::string> lines;
  EXPECT_TRUE(IsLegal(POSITIONS[2], Search(POSITIONS[2], &lines)));
  EndAndExpectEveryRankGone("quit");
}

// A worker that never reaches the end (stopped, stuck, or cut off by the network) must not hold
// the others: after quit every process waits a bounded time for the rest, then the job is aborted,
// the stopped worker with it, and the master's log says so.
TEST_P(MpiStoppedWorkerE2eTest, QuitEndsEveryRankWhileAWorkerIsStopped) {
  Ready();
  const std::optional<pid_t> worker = engine.MpiRankProcess(1);
  ASSERT_TRUE(worker) << "no process of rank 1";
  ASSERT_EQ(kill(*worker, SIGSTOP), 0);
  engine.WriteLine("position startpos");
  engine.WriteLine("go movetime 200");
  ASSERT_TRUE(engine.WaitForLine("bestmove ", ANSWER_WAIT)) << Log(0);

  ASSERT_TRUE(engine.WriteLine("quit"));
  const std::optional<int> status = engine.WaitForExit(START_WAIT);
  if (!status) kill(*worker, SIGCONT);  // leaves the engine free to end at teardown
  ASSERT_TRUE(status) << "the engine did not end with a worker stopped\n" << Log(0);
  EXPECT_NE(*status, 0);
  EXPECT_NE(Log(0).find("job aborted"), std::string::npos) << Log(0);
  // The abort reaches the stopped worker a few milliseconds after mpirun has ended.
  EXPECT_TRUE(SessionGone());
}

INSTANTIATE_TEST_SUITE_P(Ranks, MpiSearchE2eTest, ::testing::Values(2, 3, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Ranks";
                         });
INSTANTIATE_TEST_SUITE_P(Ranks, MpiStoppedWorkerE2eTest, ::testing::Values(3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Ranks";
                         });

INSTANTIATE_TEST_SUITE_P(Policies, MpiPolicyE2eTest, ::testing::Values("classic", "adaptive"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace quorvane::e2e
