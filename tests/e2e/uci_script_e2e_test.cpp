// Console scripts as interfaces and client libraries send them, through the real binary on one
// process and on 2 MPI ranks: what must come back (or must not come back yet) after each line.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "position/setup.h"
#include "support/engine_process.h"

namespace quorvane::e2e {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds ANSWER_WAIT{30000};  // generous: sanitizer builds are slow
// The limit once standard input has closed: a search that ran on, as go infinite or a bare go
// would, misses it and fails the test.
constexpr milliseconds SHORT_WAIT{5000};

const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The position a script's answers are judged in.
struct Game {
  // The default is the initial position, so a plain Game{} judges a search that was given no
  // position line.
  std::string fen = START_FEN;
  std::string moves;
};

// Whether every move of `line` (blank-separated) is legal, one after the other, from `game`.
bool LegalLine(const Game& game, const std::string& line, std::string* firstIllegal = nullptr) {
  // Both are static and set up anew by SetupFen for every move, so two threads must not be in here
  // at once.
  static Position pos;
  static HistoryEntry history[GAME_HISTORY_CAPACITY];
  std::istringstream words(line);
  // Grows by each accepted move, so that the next one is judged in the position after it: for
  // `e2e4 e7e5` the first pass sets up the game as given, the second the game plus e2e4.
  std::string played = game.moves;
  for (std::string move; words >> move;) {
    const char* reason = nullptr;
    // The position is rebuilt from the FEN for each move rather than advanced. A move fails if the
    // set-up is refused, if it is not legal there, or if it holds an upper-case piece letter:
    // squares are written in lower case, so a text like a7a8Q is caught by its last letter.
    if (!SetupFen(pos, game.fen.c_str(), played.c_str(), history, GAME_HISTORY_CAPACITY, &reason) ||
        !ParseLegalMove(pos, move.c_str(), false, nullptr) ||
        move.find_first_of("QRBN") != std::string::npos) {
      if (firstIllegal != nullptr) *firstIllegal = move;
      return false;
    }
    played += " " + move;
  }
  // A line without words gets here without a set-up and counts as legal.
  return true;
}

// Tries the 4,096 pairs of from and to squares through LegalLine and stops at the first legal one.
// Run needs it to tell whether the answer 0000 is justified.
bool HasLegalMove(const Game& game) {
  for (const char* f : {"a", "b", "c", "d", "e", "f", "g", "h"})
    for (const char* r : {"1", "2", "3", "4", "5", "6", "7", "8"})
      for (const char* t : {"a", "b", "c", "d", "e", "f", "g", "h"})
        for (const char* u : {"1", "2", "3", "4", "5", "6", "7", "8"}) {
          if (LegalLine(game, std::string(f) + r + t + u)) return true;
        }
  return false;
}

// Decides how long Run waits and what it checks; the three kinds that want a bestmove share one
// wait and differ only in how the answer is judged.
enum class Expect {
  NOTHING,      // send only
  LINE,         // a line starting with `text` comes within the answer wait
  NO_BESTMOVE,  // no bestmove within `withinMs`
  BESTMOVE,     // one bestmove within `withinMs` (or the answer wait), legal in the game
  BESTMOVE_IS,  // one bestmove naming `text`
  PONDER,       // one bestmove with a ponder move, legal after it
  EXIT,         // the engine ends with status 0 and no process of it is left
};

// One line to send and one outcome to wait for. An empty `send` writes nothing and just reads on,
// so several outcomes can follow one command, as the option lines and uciok follow uci.
struct Step {
  std::string send;  // written as is (a newline is added unless it ends with one)
  Expect expect = Expect::NOTHING;
  // The start of the line for LINE, the move for BESTMOVE_IS; the other kinds do not read it.
  std::string text = {};
  // Zero means ANSWER_WAIT. LINE and EXIT wait ANSWER_WAIT whatever stands here, and a NO_BESTMOVE
  // step without a value would sit out the full 30 seconds.
  int withinMs = 0;
};

// The steps run in order on one engine. `game` must match the position of each search that prints
// lines, because the moves in them are replayed from it.
struct Script {
  const char* name;
  Game game;  // the position the answers are judged in (after the script's position line)
  std::vector<Step> steps;
};

// The copies follow one another with nothing between, so a text that is to form separate words
// brings its own leading blank, as the one for LONG_GAME does.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// 1,200 plies of knight moves with exchanges between them, then 1.e4: a legal game far longer
// than the game history.
const std::string LONG_GAME = Repeat(" g1f3 g8f6 f3g1 f6g8", 300) + " e2e4";

// Each script meets a new engine, so one without a position line searches the initial position. A
// recurring pair of steps is NO_BESTMOVE with a short wait, which shows that no answer has come
// yet, then `stop` or an empty send with BESTMOVE, which collects it.
std::vector<Script> Scripts() {
  const Game start;
  const Game afterE4{START_FEN, "e2e4"};
  // Bare kings give a tiny tree, so depth 40 is allowed only 20 seconds, and go infinite or go
  // ponder must hold the answer back even when the search has nothing left to do.
  const Game simple{"7k/8/8/8/8/8/8/K7 w - - 0 1", ""};
  // White mates at once with h5f7, which go mate 1 has to find. Neither e7e6 nor zz is a legal
  // move here: next to h2h3 they must be ignored, and where e7e6 stands alone any legal move is
  // accepted.
  const Game scholar{START_FEN, "e2e4 e7e5 d1h5 b8c6 f1c4 g8f6"};
  // Every fourth ply brings back the initial placement, so the engine has to give a move in spite
  // of hundreds of repetitions. LegalLine sets up the same long game to judge that move.
  const Game longGame{START_FEN, LONG_GAME};
  // The clock rows bound the search from both sides: with 20 seconds left it must still be running
  // after 300 ms and answer within 10 seconds more. Negative times must still end in a move, and
  // 4294967295 must not count as time used up. In the options row Hash 0 lies below the minimum of
  // 1, so the echo after isready still has to say 16.
  return {
      {"a fresh engine searches the initial position", start, {{"go depth 7", Expect::BESTMOVE}}},
      {"go infinite after a timed search waits for stop",
       start,
       {{"go movetime 300", Expect::BESTMOVE},
        {"go infinite", Expect::NO_BESTMOVE, "", 1500},
        {"stop", Expect::BESTMOVE}}},
      {"a clock after go depth uses its budget",
       start,
       {{"go depth 7", Expect::BESTMOVE},
        {"go wtime 20000 btime 20000", Expect::NO_BESTMOVE, "", 300},
        {"", Expect::BESTMOVE, "", 10000}}},
      {"a movetime does not cap the next search",
       start,
       {{"go movetime 50", Expect::BESTMOVE},
        {"go wtime 20000 btime 20000", Expect::NO_BESTMOVE, "", 300},
        {"stop", Expect::BESTMOVE}}},
      {"small, zero and large depths end",
       simple,
       {{"position fen 7k/8/8/8/8/8/8/K7 w - - 0 1"},
        {"go depth 3", Expect::BESTMOVE, "", 10000},
        {"go depth 0 movetime 200", Expect::BESTMOVE, "", 10000},
        {"go depth 40", Expect::BESTMOVE, "", 20000}}},
      {"go infinite in a simple position ends only on stop",
       simple,
       {{"position fen 7k/8/8/8/8/8/8/K7 w - - 0 1"},
        {"go infinite", Expect::NO_BESTMOVE, "", 1500},
        {"stop", Expect::BESTMOVE}}},
      {"go ponder ends on stop, and at once after ponderhit when done",
       simple,
       {{"position fen 7k/8/8/8/8/8/8/K7 w - - 0 1"},
        {"go ponder wtime 100000 btime 100000", Expect::NO_BESTMOVE, "", 1500},
        {"ponderhit", Expect::BESTMOVE, "", 10000}}},
      {"negative and huge clock values",
       start,
       {{"go movetime -1", Expect::BESTMOVE, "", 10000},
        {"go wtime -1000 btime -1000 movestogo 10", Expect::BESTMOVE, "", 10000},
        {"go wtime 4294967295 btime 4294967295", Expect::NO_BESTMOVE, "", 500},
        {"stop", Expect::BESTMOVE}}},
      {"nodes, mate and searchmoves",
       scholar,
       {{"position startpos moves e2e4 e7e5 d1h5 b8c6 f1c4 g8f6"},
        {"go nodes 20000", Expect::BESTMOVE, "", 20000},
        {"go mate 1", Expect::BESTMOVE_IS, "h5f7", 20000},
        {"go depth 7 searchmoves h2h3 e7e6 zz", Expect::BESTMOVE_IS, "h2h3"},
        {"go depth 7 searchmoves e7e6", Expect::BESTMOVE}}},
      {"CR LF and tabs",
       afterE4,
       {{"uci\r\n", Expect::LINE, "id author Brantel"},
        {"", Expect::LINE, "uciok"},
        {"isready\r\n", Expect::LINE, "readyok"},
        {"position startpos moves e2e4\r\n"},
        {"go\tmovetime\t300\r\n", Expect::BESTMOVE},
        {"go infinite\r\n", Expect::NO_BESTMOVE, "", 300},
        {"stop\r\n", Expect::BESTMOVE},
        {"quit\r\n", Expect::EXIT}}},
      {"a short opponent clock does not shorten the search",
       start,
       {{"go wtime 20000 btime 300", Expect::NO_BESTMOVE, "", 500},
        {"", Expect::BESTMOVE, "", 10000},
        {"go wtime 20000 btime 300 winc 1000 binc 1000", Expect::NO_BESTMOVE, "", 1200},
        {"", Expect::BESTMOVE, "", 10000}}},
      {"the options and the ponder move",
       start,
       {{"uci", Expect::LINE, "option name Hash type spin default 175 min 1 max 4096"},
        {"", Expect::LINE, "option name Ponder type check default false"},
        {"", Expect::LINE, "uciok"},
        {"setoption name Ponder value true"},
        {"setoption name Hash value 16"},
        {"setoption name Hash value 0", Expect::LINE, "info string setoption refused: Hash"},
        {"setoption name No Such Thing value 3", Expect::LINE,
         "info string setoption refused: no option 'No Such Thing'"},
        {"isready", Expect::LINE, "setoption name Hash value 16"},
        {"", Expect::LINE, "readyok"},
        {"go depth 8", Expect::PONDER},
        {"go movetime 500", Expect::PONDER}}},
      {"a refused position is not searched",
       start,
       {{"position startpos moves e2e4"},
        {"position startpos moves e2e4 e7e5 e1e3", Expect::LINE, "info string position refused"},
        {"go depth 7", Expect::LINE, "info string go refused"},
        {"", Expect::BESTMOVE_IS, "0000"},
        {"go\tinfinite", Expect::BESTMOVE_IS, "0000"},
        {"position startpos"},
        {"go depth 7", Expect::BESTMOVE}}},
      {"a game of 1,201 plies",
       longGame,
       {{"position startpos moves" + LONG_GAME}, {"go depth 7", Expect::BESTMOVE}}},
  };
}

// Runs the plain binary for parameter 1 and the MPI binary on that many ranks otherwise. Run
// drives the engine through a script and hands the lines it reads to Judge.
class UciScriptTest : public ::testing::TestWithParam<int> {
 protected:
  // Also called directly between scripts, so it has to be able to start the engine again on a
  // member that was just killed.
  void SetUp() override {
    if (GetParam() > 1) {
      if (std::string(QUORVANE_MPI_BINARY).empty()) GTEST_SKIP() << "built without MPI";
      ASSERT_TRUE(StartMpiEngine(engine, GetParam(), QUORVANE_MPI_BINARY, scratch.Path()));
    } else {
      ASSERT_TRUE(engine.Start({QUORVANE_BINARY}));
    }
  }

  // Checks every line read while waiting: printed lines replay legally, no promotion letter is
  // upper case; counts the bestmove lines.
  void Judge(const Script& script, const std::vector<std::string>& lines, int* bestmoves,
             std::string* lastBestmove) {
    // Blanks on both sides keep `multipv` from matching, and the greedy first part makes the group
    // start after the last ` pv ` of the line.
    static const std::regex PV_LINE(".* pv (.*)");
    for (const std::string& line : lines) {
      std::smatch m;
      if (line.rfind("info score", 0) == 0 && std::regex_match(line, m, PV_LINE)) {
        std::string bad;
        // An EXPECT, so the lines after a bad one are still checked; `bad` names the first move
        // that could not be played.
        EXPECT_TRUE(LegalLine(script.game, m[1].str(), &bad))
            << script.name << ": " << line << " (" << bad << ")";
      }
      // rfind from position 0 can match only at the start of the line, which makes it a prefix
      // test.
      if (line.rfind("bestmove", 0) == 0) {
        // Added to and not reset here, so the caller must start the count at zero.
        ++*bestmoves;
        *lastBestmove = line;
      }
    }
  }

  // Each step writes, waits, has the lines read judged and then checks the answer. A failed ASSERT
  // leaves only this function: the rest of the script is skipped, since its steps build on the
  // missing answer, and the caller goes on with the next script.
  void Run(const Script& script) {
    for (const Step& step : script.steps) {
      if (!step.send.empty()) {
        // Texts that end in CR LF go out unchanged, without a second newline that would make an
        // empty line.
        const bool hasNewline = step.send.back() == '\n';
        engine.Write(hasNewline ? step.send : step.send + "\n");
      }
      std::vector<std::string> lines;
      int bestmoves = 0;
      std::string best;
      const milliseconds wait = step.withinMs > 0 ? milliseconds(step.withinMs) : ANSWER_WAIT;
      switch (step.expect) {
        case Expect::NOTHING:
          break;
        case Expect::LINE:
          EXPECT_TRUE(engine.WaitForLine(step.text, ANSWER_WAIT, &lines))
              << script.name << ": " << step.send;
          break;
        case Expect::NO_BESTMOVE:
          // Success takes the whole wait, so `withinMs` is time the test really spends.
          EXPECT_FALSE(engine.WaitForLine("bestmove", wait, &lines))
              << script.name << ": " << step.send;
          break;
        case Expect::BESTMOVE:
        case Expect::PONDER:
        case Expect::BESTMOVE_IS: {
          auto line = engine.WaitForLine("bestmove", wait, &lines);
          ASSERT_TRUE(line) << script.name << ": no bestmove after '" << step.send << "'";
          // WaitForLine leaves the line it found out of `lines`, so it is added here; without this
          // Judge would count no bestmove.
          lines.push_back(*line);
          break;
        }
        case Expect::EXIT:
          EXPECT_EQ(engine.WaitForExit(ANSWER_WAIT), 0) << script.name;
          // The exit status is that of the process started here; this check finds ranks that were
          // left behind.
          EXPECT_TRUE(engine.SessionProcesses().empty()) << script.name;
          // Skips the isready below, which an ended engine could not answer, so EXIT has to be the
          // last step of a script.
          return;
      }
      Judge(script, lines, &bestmoves, &best);
      if (step.expect == Expect::BESTMOVE || step.expect == Expect::BESTMOVE_IS ||
          step.expect == Expect::PONDER) {
        EXPECT_EQ(bestmoves, 1) << script.name << ": " << step.send;
        std::smatch m;
        // The whole line must match. Group 1 is the move and group 3 the ponder move, unset
        // without one; the last part admits the blank that follows a move, as in `bestmove h5f7 `.
        ASSERT_TRUE(std::regex_match(best, m, std::regex("bestmove (\\S+)( ponder (\\S+))? ?")))
            << best;
        const std::string move = m[1].str();
        if (step.expect == Expect::PONDER) {
          EXPECT_TRUE(m[3].matched) << script.name << ": " << step.send << " -> " << best;
        }
        if (step.expect == Expect::BESTMOVE_IS) {
          // Compared as text only and not replayed, which lets a script expect 0000 after a
          // refused position although the game has legal moves.
          EXPECT_EQ(move, step.text) << script.name << ": " << step.send;
        } else if (move == "0000") {
          // 0000 means that there is no move, so it is right only where no legal one is found.
          EXPECT_FALSE(HasLegalMove(script.game)) << script.name << ": " << step.send;
        } else {
          // The ponder move is replayed behind the move: `bestmove e2e4 ponder e7e5` is judged as
          // the line `e2e4 e7e5`, so e7e5 must be legal after e2e4.
          EXPECT_TRUE(LegalLine(script.game, m[3].matched ? move + " " + m[3].str() : move))
              << script.name << ": " << step.send << " -> " << best;
        }
      }
    }
    // Nothing more: every go got exactly one answer.
    engine.WriteLine("isready");
    std::vector<std::string> rest;
    ASSERT_TRUE(engine.WaitForLine("readyok", ANSWER_WAIT, &rest)) << script.name;
    // A surplus bestmove printed before readyok is among the lines passed over while waiting for
    // it.
    for (const std::string& line : rest) EXPECT_NE(line.rfind("bestmove", 0), 0u) << line;
  }

  // Declared before `engine` and so destroyed after it: the directory outlives the engine that was
  // started with it.
  TemporaryDirectory scratch;
  EngineProcess engine;
};

// Killing the engine after each script keeps options, positions and searches still running from
// reaching the next one.
TEST_P(UciScriptTest, EveryScriptGetsWhatTheProtocolPromises) {
  for (const Script& script : Scripts()) {
    SCOPED_TRACE(script.name);
    Run(script);
    engine.Kill();
    SetUp();
  }
}

// The engine's move and every printed line carry lower-case promotion letters.
TEST_P(UciScriptTest, PromotionsAreWrittenInLowerCase) {
  // Has no steps: the test drives the engine itself, and Judge needs only the name and the
  // position to replay from.
  const Script script{"promotion", Game{"8/P6k/8/8/8/8/8/K7 w - - 0 1", ""}, {}};
  engine.WriteLine("position fen 8/P6k/8/8/8/8/8/K7 w - - 0 1");
  // Pondering holds the answer back until the stop below, so the score lines can be read before
  // it.
  engine.WriteLine("go ponder depth 8");
  std::vector<std::string> lines;
  for (int i = 0; i < 2; ++i) {
    auto score = engine.WaitForLine("info score", ANSWER_WAIT, &lines);
    ASSERT_TRUE(score);
    lines.push_back(*score);
  }
  engine.WriteLine("stop");
  auto best = engine.WaitForLine("bestmove", ANSWER_WAIT, &lines);
  ASSERT_TRUE(best);
  // The blank closes the move, so no other letter can follow the q, while a ponder move still may.
  EXPECT_EQ(best->rfind("bestmove a7a8q ", 0), 0u) << *best;
  lines.push_back(*best);
  int bestmoves = 0;
  std::string last;
  Judge(script, lines, &bestmoves, &last);
  bool sawPromotionInPv = false;
  for (const std::string& line : lines) {
    if (line.find("pv a7a8q") != std::string::npos) sawPromotionInPv = true;
  }
  // Without a promotion in a printed line, the letter check in Judge would have had nothing to
  // look at.
  EXPECT_TRUE(sawPromotionInPv);
}

// A position that is mated within the line: every printed line replays legally (none goes on with
// the mated side's move into check).
TEST_P(UciScriptTest, MatingLinesReplayLegally) {
  // The scholar position of the script table, given as a FEN with White to mate by h5f7.
  const Script script{
      "mate", Game{"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4", ""}, {}};
  engine.WriteLine("position fen " + script.game.fen);
  // Nine plies reach far beyond the mate on the first, where a printed line could run on past the
  // end of the game.
  engine.WriteLine("go depth 9");
  std::vector<std::string> lines;
  auto best = engine.WaitForLine("bestmove", ANSWER_WAIT, &lines);
  ASSERT_TRUE(best);
  // Compares the whole line with its closing blank, so a ponder move after the mate would fail
  // too.
  EXPECT_EQ(*best, "bestmove h5f7 ");
  int bestmoves = 0;
  std::string last;
  Judge(script, lines, &bestmoves, &last);
}

INSTANTIATE_TEST_SUITE_P(Processes, UciScriptTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Gives the names 1Process and 2Ranks; GoogleTest accepts only letters,
                           // digits and underscores in them.
                           return std::to_string(info.param) +
                                  (info.param == 1 ? "Process" : "Ranks");
                         });

// Two isready before the first readyok: two readyok, on 2 ranks.
TEST(UciRanksTest, EveryIsreadyGetsItsReadyok) {
  if (std::string(QUORVANE_MPI_BINARY).empty()) GTEST_SKIP() << "built without MPI";
  TemporaryDirectory scratch;
  EngineProcess engine;
  ASSERT_TRUE(StartMpiEngine(engine, 2, QUORVANE_MPI_BINARY, scratch.Path()));
  // One write carries both lines, so the second can already be waiting while the first is
  // answered.
  engine.Write("isready\nisready\n");
  ASSERT_TRUE(engine.WaitForLine("readyok", ANSWER_WAIT));
  ASSERT_TRUE(engine.WaitForLine("readyok", ANSWER_WAIT));
  engine.Write("isready\nisready\nisready\n");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine.WaitForLine("readyok", ANSWER_WAIT)) << i;
  engine.WriteLine("quit");
  EXPECT_EQ(engine.WaitForExit(ANSWER_WAIT), 0);
}

// The interface goes away during a search that would run on (until stop, or for the 83 minutes of
// a bare go): the search stops at once, answers, and every rank ends.
TEST(UciRanksTest, EndOfInputDuringASearchEndsEveryProcess) {
  if (std::string(QUORVANE_MPI_BINARY).empty()) GTEST_SKIP() << "built without MPI";
  for (const char* go : {"go infinite", "go"}) {
    TemporaryDirectory scratch;
    EngineProcess engine;
    ASSERT_TRUE(StartMpiEngine(engine, 2, QUORVANE_MPI_BINARY, scratch.Path()));
    engine.WriteLine("isready");
    ASSERT_TRUE(engine.WaitForLine("readyok", ANSWER_WAIT));
    engine.WriteLine("position startpos");
    engine.WriteLine(go);
    // A score line shows that the search is under way; closing the input earlier could end the
    // engine before it had begun to search.
    ASSERT_TRUE(engine.WaitForLine("info score", ANSWER_WAIT)) << go;
    engine.CloseStdin();
    auto best = engine.WaitForLine("bestmove", SHORT_WAIT);
    ASSERT_TRUE(best) << go;
    // `bestmove ` has nine characters. In `bestmove e2e4 ponder e7e5` the next blank is at 13,
    // which gives 13 - 9 = 4 characters, e2e4. With no blank after the move the length becomes
    // huge and substr stops at the end of the line.
    EXPECT_TRUE(LegalLine(Game{}, best->substr(9, best->find(' ', 9) - 9))) << *best;
    EXPECT_EQ(engine.WaitForExit(SHORT_WAIT), 0) << go;
    EXPECT_TRUE(engine.SessionProcesses().empty()) << go;
  }
}

}  // namespace
}  // namespace quorvane::e2e
