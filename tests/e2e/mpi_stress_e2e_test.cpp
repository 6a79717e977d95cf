// Many short searches in a row on many processes, as an impatient interface sends them: every
// search ends with exactly one bestmove, every worker still answers afterwards, and no piece of
// work is corrupt or lost on the way (a lost result or acknowledgement would hang a search).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/engine_process.h"

namespace quorvane::e2e {
namespace {

constexpr int RANKS = 8;
constexpr int ROUNDS = 30;
constexpr Milliseconds START_WAIT{30000};
// The waits only bound a hang (a lost result or acknowledgement): every answer comes on a
// message, however loaded the machine is.
constexpr Milliseconds SEARCH_WAIT{120000};
constexpr Milliseconds EXIT_WAIT{60000};

const char* const POSITIONS[] = {
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "1Q5r/3k1p2/1P3Pp1/2b3Kp/P1p4P/3r4/1B6/4R1N1 b - - 1 39",
    "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - - 0 7",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
};

int Count(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

TEST(MpiStressE2eTest, EverySearchOnManyRanksEndsWithExactlyOneBestmove) {
  if (std::string(QUORVANE_MPI_BINARY).empty()) GTEST_SKIP() << "built without MPI";
  TemporaryDirectory scratch;
  EngineProcess engine;
  ASSERT_TRUE(StartMpiEngine(engine, RANKS, QUORVANE_MPI_BINARY, scratch.Path()));
  ASSERT_TRUE(engine.WriteLine("isready"));
  ASSERT_TRUE(engine.WaitForLine("readyok", START_WAIT)) << engine.ErrorText();

  // Searches to a fixed depth, searches stopped at once, and searches stopped after a while.
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE(round);
    const char* fen = POSITIONS[round % 4];
    engine.WriteLine(std::string("position fen ") + fen);
    switch (round % 3) {
      case 0:
        engine.WriteLine("go depth 7");
        break;
      case 1:
        engine.WriteLine("go infinite");
        engine.WriteLine("stop");
        break;
      default:
        engine.WriteLine("go depth 30");
        std::this_thread::sleep_for(Milliseconds(30 * round));
        engine.WriteLine("stop");
        break;
    }
    std::vector<std::string> lines;
    ASSERT_TRUE(engine.WaitForLine("bestmove ", SEARCH_WAIT, &lines))
        << fen << "\n"
        << (lines.empty() ? "" : lines.back()) << engine.ErrorText();
    // Every worker answers the next isready, and nothing of the search comes after its bestmove.
    engine.WriteLine("isready");
    std::vector<std::string> after;
    ASSERT_TRUE(engine.WaitForLine("readyok", SEARCH_WAIT, &after)) << fen;
    EXPECT_EQ(Count(after, "bestmove"), 0) << fen;
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find("illegal remote work"), std::string::npos) << line;
    }
  }
  ASSERT_TRUE(engine.WriteLine("quit"));
  EXPECT_EQ(engine.WaitForExit(EXIT_WAIT), 0) << engine.ErrorText();

  // Refusals by a race (work that overtook its search, or of a job whose stop was on the way)
  // are allowed; corrupt work is not.
  static const std::regex CORRUPT("refused: \\d+ \\(overtaken \\d+, stale \\d+, corrupt (\\d+)\\)");
  for (int rank = 0; rank < RANKS; ++rank) {
    const std::string log =
        ReadFile(scratch.Path() + "/Error/SFehler" + std::to_string(rank)).value_or("");
    EXPECT_EQ(log.find("protocol error"), std::string::npos) << "rank " << rank << "\n" << log;
    // What a worker's search reports goes to its log.
    EXPECT_EQ(log.find("illegal remote work"), std::string::npos) << "rank " << rank;
    for (std::sregex_iterator it(log.begin(), log.end(), CORRUPT), end; it != end; ++it) {
      EXPECT_EQ((*it)[1].str(), "0") << "rank " << rank;
    }
  }
}

}  // namespace
}  // namespace quorvane::e2e
