// The engine as a chess interface sees it: UCI through pipes.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "position/setup.h"
#include "support/engine_process.h"

namespace quorvane::e2e {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds SHORT{5000};
constexpr milliseconds LONG{60000};

const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Whether `move` is a legal move of the position given as FEN text plus moves.
bool IsLegal(const std::string& fen, const std::string& moves, const std::string& move) {
  static Position pos;
  static HistoryEntry history[GAME_HISTORY_CAPACITY];
  const char* reason = nullptr;
  if (!SetupFen(pos, fen.c_str(), moves.c_str(), history, GAME_HISTORY_CAPACITY, &reason)) {
    return false;
  }
  Move m;
  return ParseLegalMove(pos, move.c_str(), false, &m);
}

// The move named by a "bestmove" line.
std::string BestMoveOf(const std::string& line) {
  std::smatch m;
  static const std::regex PATTERN("bestmove (\\S+)( ponder (\\S+))? ?");
  return std::regex_match(line, m, PATTERN) ? m[1].str() : "";
}

class UciTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine.Start({QUORVANE_BINARY})); }

  void Ready() {
    engine.WriteLine("isready");
    ASSERT_TRUE(engine.WaitForLine("readyok", LONG));
  }

  std::string WaitBestMove(milliseconds timeout, std::vector<std::string>* lines = nullptr) {
    auto line = engine.WaitForLine("bestmove", timeout, lines);
    return line ? *line : "";
  }

  EngineProcess engine;
};

TEST_F(UciTest, IdentityAndReadiness) {
  engine.WriteLine("uci");
  EXPECT_EQ(engine.ReadLine(SHORT), "id author Brantel");
  EXPECT_EQ(engine.ReadLine(SHORT), "id name Quorvane 1.06 JA (Stelvar alpha)");
  EXPECT_EQ(engine.ReadLine(SHORT), "option name Hash type spin default 175 min 1 max 4096");
  EXPECT_EQ(engine.ReadLine(SHORT), "option name Ponder type check default false");
  EXPECT_EQ(engine.ReadLine(SHORT), "uciok");
  engine.WriteLine("isready");
  EXPECT_EQ(engine.ReadLine(LONG), "");
  EXPECT_EQ(engine.ReadLine(SHORT), "setoption name Hash value 175");
  EXPECT_EQ(engine.ReadLine(SHORT), "readyok");
  engine.WriteLine("isready");
  EXPECT_EQ(engine.ReadLine(SHORT), "readyok");
  engine.WriteLine("quit");
  EXPECT_EQ(engine.WaitForExit(SHORT), 0);
}

TEST_F(UciTest, GoDepthReportsIterationsAndEndsWithALegalMove) {
  Ready();
  engine.WriteLine("position startpos moves e2e4 e7e5");
  EXPECT_EQ(engine.ReadLine(SHORT), "info string Userkommando: position startpos ");
  engine.WriteLine("go depth 8");
  std::vector<std::string> lines;
  const std::string best = WaitBestMove(LONG, &lines);
  std::vector<int> depths;
  const std::regex score(
      "info score (?:cp|mate) -?\\d+(?: lowerbound| upperbound)? depth (\\d+) time \\d+ pv "
      "([a-h][1-8][a-h][1-8][qrbn]? )+");
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, score)) depths.push_back(std::stoi(m[1]));
  }
  ASSERT_FALSE(depths.empty());
  EXPECT_EQ(depths.front(), 6);
  EXPECT_EQ(depths.back(), 7);
  EXPECT_TRUE(IsLegal(START_FEN, "e2e4 e7e5", BestMoveOf(best))) << best;
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex("info nodes \\d+ nps \\d+")))
      << lines.back();
}

TEST_F(UciTest, StopAndClockEndSearchesWithExactlyOneLegalBestMove) {
  Ready();
  struct Case {
    const char* go;
    int stopAfterMs;  // -1: the clock ends it
  } cases[] = {
      {"go infinite", 20},
      {"go movetime 300", -1},
      {"go wtime 2000 btime 2000", -1},
      {"go wtime 100000 btime 100000 movestogo 0", 50},
  };
  for (const Case& c : cases) {
    engine.WriteLine("position startpos");
    engine.WriteLine(c.go);
    if (c.stopAfterMs >= 0) {
      std::this_thread::sleep_for(milliseconds(c.stopAfterMs));
      engine.WriteLine("stop,");
    }
    const std::string best = WaitBestMove(LONG);
    EXPECT_TRUE(IsLegal(START_FEN, "", BestMoveOf(best))) << c.go << ": " << best;
    // Nothing more: a second bestmove would confuse an interface.
    engine.WriteLine("isready");
    std::vector<std::string> between;
    ASSERT_TRUE(engine.WaitForLine("readyok", SHORT, &between));
    for (const std::string& line : between) EXPECT_NE(line.rfind("bestmove", 0), 0u) << line;
  }
}

TEST_F(UciTest, PonderStopNamesThePonderMoveAndPonderhitPlaysOn) {
  Ready();
  engine.WriteLine("position startpos");
  engine.WriteLine("go ponder depth 9");
  ASSERT_TRUE(engine.WaitForLine("info score cp", LONG));
  ASSERT_TRUE(engine.WaitForLine("info score cp", LONG));
  engine.WriteLine("stop");
  const std::string best = WaitBestMove(LONG);
  EXPECT_TRUE(std::regex_match(best, std::regex("bestmove \\S+ ponder \\S+"))) << best;

  engine.WriteLine("go ponder movetime 200");
  std::this_thread::sleep_for(milliseconds(50));
  engine.WriteLine("ponderhit");
  const std::string after = WaitBestMove(LONG);
  EXPECT_TRUE(std::regex_match(after, std::regex("bestmove \\S+( ponder \\S+| )"))) << after;
}

TEST_F(UciTest, RootsWithoutLegalMovesAnswerNullMove) {
  Ready();
  for (const char* fen : {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", "k7/8/1Q6/8/8/8/8/7K b - - 0 1"}) {
    engine.WriteLine(std::string("position fen ") + fen);
    engine.WriteLine("go depth 8");
    EXPECT_EQ(WaitBestMove(LONG), "bestmove 0000") << fen;
  }
}

TEST_F(UciTest, RefusedInputKeepsTheGamePosition) {
  Ready();
  engine.WriteLine("position startpos moves e2e4");
  ASSERT_TRUE(engine.WaitForLine("info string Userkommando", SHORT));
  const char* refused[] = {
      "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1",
      "position fen 8/8/8/8/8/8/8/8 w - - 0 1",
      "position startpos moves e2e4 e7e5 e1e3",
      "MOVE e2e4",
      "MOVE a3",
      // Fields and promotion letters the rules do not allow.
      "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR W KQkq - 0 1",
      "position fen 4k3/8/8/3pP3/8/8/8/4K3 w - d3 0 1 moves e5d6",
      "position fen 4k3/P7/8/8/8/8/8/4K3 w - - 0 1 moves a7a8k",
      "position startpos moves e2e4q",
      "MOVE e7e5q",
  };
  for (const char* line : refused) {
    engine.WriteLine(line);
    auto reply = engine.WaitForLine("info string", SHORT);
    ASSERT_TRUE(reply) << line;
    EXPECT_NE(reply->find("refused"), std::string::npos) << line << " -> " << *reply;
  }
  // The game position is still the one after 1.e4: black to move, a legal reply is accepted.
  engine.WriteLine("MOVE e7e5");
  EXPECT_EQ(engine.ReadLine(SHORT), "'e7e5'");
  engine.WriteLine("isready");
  std::vector<std::string> between;
  ASSERT_TRUE(engine.WaitForLine("readyok", SHORT, &between));
  for (const std::string& line : between) EXPECT_EQ(line.find("refused"), std::string::npos);
  engine.WriteLine("PRINT position 0");
  ASSERT_TRUE(engine.WaitForLine("Userkommando: PRINT position 0", SHORT));
  const std::string diagram = engine.ErrorText();
  EXPECT_NE(diagram.find("|  |  |  |  |wB|  |  |  |"), std::string::npos) << diagram;
  EXPECT_NE(diagram.find("|  |  |  |  |sB|  |  |  |"), std::string::npos) << diagram;
}

TEST_F(UciTest, EndOfInputEndsAfterTheRunningSearch) {
  Ready();
  engine.WriteLine("position startpos");
  engine.WriteLine("go movetime 300");
  engine.CloseStdin();
  EXPECT_NE(WaitBestMove(LONG), "");
  EXPECT_EQ(engine.WaitForExit(SHORT), 0);
}

// Console input is taken as it comes: a line that has not ended holds neither the loop nor the
// clock of the running search, whether it is short or far longer than a line may be.
TEST_F(UciTest, AnUnfinishedLineHoldsNeitherTheSearchNorItsClock) {
  Ready();
  engine.WriteLine("position startpos");
  engine.WriteLine("go wtime 100 btime 100");
  engine.Write("is");
  EXPECT_TRUE(IsLegal(START_FEN, "", BestMoveOf(WaitBestMove(LONG))));
  engine.WriteLine("ready");
  EXPECT_TRUE(engine.WaitForLine("readyok", LONG));

  // 4 MB without a newline while the search runs: its bestmove comes while the line is unfinished,
  // and the line, once ended, is dropped as too long.
  engine.WriteLine("go wtime 100 btime 100");
  std::thread writer([this] { engine.Write(std::string(4 << 20, 'x')); });
  const std::string best = WaitBestMove(LONG);
  writer.join();
  EXPECT_TRUE(IsLegal(START_FEN, "", BestMoveOf(best))) << best;
  engine.Write("\nisready\n");
  EXPECT_TRUE(
      engine.WaitForLine("info string line too long (over 9999 characters), ignored", LONG));
  EXPECT_TRUE(engine.WaitForLine("readyok", LONG));
}

// The longest line kept is 9,999 characters, whatever line end follows it: a CR before the
// newline is not part of the line.
TEST_F(UciTest, TheLongestLineIsKeptWithEitherLineEnd) {
  Ready();
  const std::string command = "position startpos moves e2e4";
  const std::string longest = command + std::string(9999 - command.size(), ' ');
  for (const char* end : {"\n", "\r\n"}) {
    engine.Write(longest + end);
    auto reply = engine.WaitForLine("info string", LONG);
    ASSERT_TRUE(reply) << end[0];
    EXPECT_EQ(*reply, "info string Userkommando: position startpos ") << int(end[0]);
    engine.Write(longest + "x" + end);
    EXPECT_EQ(engine.WaitForLine("info string", LONG),
              "info string line too long (over 9999 characters), ignored")
        << int(end[0]);
  }
}

// When the interface goes away, nobody reads the answer: every search stops at once, writes its
// bestmove, and the engine ends. A go cut off by the end of input is read as a bare go.
TEST(UciEndOfInputTest, EverySearchStopsAtOnceAndTheEngineEnds) {
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"bare go", {"go\n"}},
      {"go depth 40", {"go depth 40\n"}},
      {"ponderhit without a clock", {"go ponder\n", "ponderhit\n"}},
      {"a go cut off by the end", {"go movet"}},
  };
  for (const auto& [name, lines] : cases) {
    EngineProcess engine;
    ASSERT_TRUE(engine.Start({QUORVANE_BINARY}));
    engine.WriteLine("position startpos");
    for (const std::string& line : lines) engine.Write(line);
    engine.CloseStdin();
    auto best = engine.WaitForLine("bestmove", LONG);
    ASSERT_TRUE(best) << name;
    EXPECT_TRUE(IsLegal(START_FEN, "", BestMoveOf(*best))) << name << ": " << *best;
    EXPECT_EQ(engine.WaitForExit(LONG), 0) << name;
  }
}

}  // namespace
}  // namespace quorvane::e2e
