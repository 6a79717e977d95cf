// Faults the console fuzz target, the soak test and matches found in the master, kept as cases of
// the ordinary suite. The master runs on the loopback transport with a clock of the test's own that
// moves one millisecond per slice; what it writes is read back and checked move by move.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "distributed/wire/work_message.h"
#include "distributed/wire/work_refused_message.h"
#include "master/chess_master.h"
#include "master/search_control.h"
#include "position/setup.h"
#include "search/chess_job.h"
#include "search/transposition_table.h"
#include "support/chess_master_probe.h"
#include "support/fake_rank_clock.h"
#include "support/loopback_transport.h"
#include "support/new_search_payload.h"

namespace quorvane {
namespace {

WallTime testNow{1000, 0};
FakeRankClock testClock(&testNow);

constexpr const char* AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

class ConsoleFixture : public ::testing::Test {
 protected:
  void SetUp() override { StartMaster(1); }
  void TearDown() override {
    master.reset();
    comm.reset();
  }
  // A fresh master on rank 0 of `ranks` processes (the workers are the test's to play), in the
  // state the first isready leaves, with the start position set by the console.
  void StartMaster(int ranks) {
    master.reset();
    comm.reset();
    loopback::Reset(ranks, 0);
    comm = std::make_unique<Communicator>(LinkedTransport(), SteadyRankClock(), commandLine.argc,
                                          commandLine.argv, 1 << 16, 108000, 108000);
    master = std::make_unique<ChessMaster>();
    testNow = WallTime{1000, 0};
    master->clock = &testClock;
    master->ResetClock();
    master->peer.table = std::make_unique<TranspositionTable>(1 << 14);
    // As after the first isready.
    ChessMasterProbe::GameJob(*master).seqThreshold = 3;
    ChessMasterProbe::Control(*master).rootPreviousMove = NullMove();
    Run("position startpos");
  }

  // One console line; answers what the master wrote.
  std::string Run(const std::string& text) {
    std::vector<char> line(text.begin(), text.end());
    line.push_back('\0');
    testing::internal::CaptureStdout();
    master->HandleCommand(*comm, line.data());
    return testing::internal::GetCapturedStdout();
  }
  // `count` search slices; answers what the master wrote.
  std::string Slices(int count) {
    testing::internal::CaptureStdout();
    for (int i = 0; i < count; ++i) {
      testNow.microseconds += 1000;
      master->Step(*comm);
    }
    return testing::internal::GetCapturedStdout();
  }
  bool Idle() const {
    return master->peer.jobs.Empty() && ChessMasterProbe::Control(*master).localSearch == 0;
  }
  // The moves of the "bestmove" lines of a text, in order.
  static std::vector<std::string> Bestmoves(const std::string& text) {
    std::vector<std::string> moves;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("bestmove ", 0) == 0) moves.push_back(Words(line)[1]);
    }
    return moves;
  }
  static std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
  }
  // Whether `move` is a legal move (or "0000" for none) of the position of `fen`.
  static bool LegalIn(const std::string& move, const char* fen) {
    static Position pos;
    static HistoryEntry history[GAME_HISTORY_CAPACITY];
    const char* reason = nullptr;
    EXPECT_TRUE(SetupFen(pos, fen, "", history, GAME_HISTORY_CAPACITY, &reason));
    return move != "0000" && ParseLegalMove(pos, move.c_str(), false, nullptr);
  }

  loopback::CommandLine commandLine;
  std::unique_ptr<Communicator> comm;
  std::unique_ptr<ChessMaster> master;
};

using RegressionConsole = ConsoleFixture;
using RegressionSearchStep = ConsoleFixture;

// Found by the console fuzz target. "NEW chessjob" pushes an empty job on the master's job list
// that no search step takes off. Step's idle branch counted every job on the list as a search, so
// after the end of its input the engine never ended (`printf 'NEW chessjob\n' | build/quorvane`
// ran until killed, and "stop" did not help).
TEST_F(RegressionConsole, NewChessjobLetsTheEngineEndAfterItsInput) {
  Run("NEW chessjob");
  Slices(3);
  EXPECT_EQ(master->searchActive, 0);
  Run("stop");
  Slices(3);
  EXPECT_EQ(master->searchActive, 0);
}

// Found by the console fuzz target. With a search running, the empty job of "NEW chessjob" sat in
// front of it; Step took the front job's empty stack for a finished iteration (every job's id was
// -1, the current id too), wrote "info score cp 0 depth 6 time ... pv " for it, pushed a root on
// its board and searched that board: for the first such job, a board without kings. The search
// then answered with a second bestmove ("bestmove 0000").
TEST_F(RegressionConsole, NewChessjobDuringASearchIsNotSearched) {
  Run("go depth 7");
  Slices(3);
  Run("NEW chessjob");
  const std::string during = Slices(20);
  EXPECT_EQ(during.find("info score"), std::string::npos) << during;
  Run("stop");
  const std::string after = Slices(10);
  EXPECT_EQ(Bestmoves(during + after).size(), 1u) << during << after;
  EXPECT_TRUE(Idle());
}

// Found by the console fuzz target. A go that arrives while a search runs puts its job in front of
// the running one (as designed), but both jobs share the root records of searchControl (the root
// nodes' best-move, score and counter slots, firstLegalRootMove, rootBestMove). Every job's id
// equalled currentJobId (-1), so the older job resumed after the newer one stopped, and when it
// was stopped before it had a line of its own it answered with the newer search's move: here a
// white move for the position after 1.e4 (black to move).
TEST_F(RegressionSearchStep, GoDuringASearchNeverAnswersWithTheOtherSearchsMove) {
  Run(std::string("position fen ") + AFTER_E4);
  Run("go depth 7");
  std::string first = Slices(3);  // the first search (black to move) runs, without a line yet
  Run("position startpos");
  first += Run("go depth 7");  // anything written here answers the first search
  Slices(3);
  Run("stop");
  std::string rest = Slices(3);
  Run("stop");
  rest += Slices(3);
  for (int round = 0; round < 8 && !Idle(); ++round) {
    Run("stop");
    rest += Slices(3);
  }
  EXPECT_TRUE(Idle());
  for (const std::string& move : Bestmoves(first)) EXPECT_TRUE(LegalIn(move, AFTER_E4)) << move;
  const std::vector<std::string> later = Bestmoves(rest);
  ASSERT_FALSE(later.empty());
  // The front job (the second search, from the start position) answers the first stop; whatever
  // answers after it is the first search's.
  EXPECT_TRUE(LegalIn(later[0], START)) << later[0];
  for (std::size_t i = 1; i < later.size(); ++i) {
    EXPECT_TRUE(LegalIn(later[i], AFTER_E4)) << later[i];
  }
}

// Found by the soak test with 4 ranks. A "stop" that arrived after "go" but before every worker had
// acknowledged the new search was lost: while the master waited for the acknowledgements
// (localSearch 0), Step's idle branch cleared stopRequested on every turn. Once the last
// acknowledgement was in, the search ran as if nothing had been said; a ponder or infinite search
// then never answered (`go ponder` followed at once by `stop`, under mpirun -np 4, waited for a
// second stop). A worker that never acknowledges must not hold the answer back either: the stop
// is answered at once, and the late acknowledgement starts nothing.
TEST_F(RegressionSearchStep, StopBeforeTheWorkersAcknowledgeIsAnswered) {
  StartMaster(2);
  Run("go ponder");
  Slices(3);  // the worker has not answered yet
  Run("stop");
  std::string answer = Slices(3);
  EXPECT_EQ(Bestmoves(answer).size(), 1u) << answer;
  EXPECT_TRUE(LegalIn(Bestmoves(answer).at(0), START)) << answer;
  loopback::InjectMessage(MessageHeader{NEW_SEARCH_MESSAGE, 0, 1, 0, 0, 0});
  comm->Poll();
  Message* message = nullptr;
  while (comm->NextMessage(message)) master->Dispatch(*comm, message);
  answer = Slices(5);
  EXPECT_EQ(Bestmoves(answer).size(), 0u) << answer;
  EXPECT_TRUE(Idle());
  loopback::TakeSent();
}

// A worker that never acknowledges the new search: the search goes on without it after a short
// wait, and a timed search answers within its budget.
TEST_F(RegressionSearchStep, MissingAcknowledgementsNeverHoldATimedSearch) {
  StartMaster(3);
  loopback::InjectMessage(MessageHeader{NEW_SEARCH_MESSAGE, 0, 1, 0, 0, 0});
  Run("go movetime 200");
  comm->Poll();
  Message* message = nullptr;
  while (comm->NextMessage(message)) master->Dispatch(*comm, message);
  // Rank 2 never answers; one slice is a millisecond here.
  const std::string answer = Slices(260);
  EXPECT_EQ(Bestmoves(answer).size(), 1u) << answer;
  EXPECT_TRUE(Idle());
  loopback::TakeSent();
}

// Found in a loaded 4-rank run: once the master stopped waiting for missing acknowledgements, a
// worker that had not read the new search yet took its work on the old position ("protocol error:
// work path move 3 (d2d3) cannot be played", or a wrong result when the path happened to be
// playable). Work names the new search the workers were sent, in every iteration of it, so that
// such a worker refuses it.
TEST_F(RegressionSearchStep, WorkOfEveryIterationNamesTheSearchTheWorkersLoaded) {
  StartMaster(2);
  ChessMasterProbe::Control(*master).nextSearchId = 40;  // as after earlier searches
  Run("go depth 9");
  const int32_t loaded = SentSearchId(loopback::TakeSent());
  ASSERT_GE(loaded, 0) << "no new search was sent";
  loopback::InjectMessage(MessageHeader{NEW_SEARCH_MESSAGE, 0, 1, 0, 0, loaded});
  // Rank 1 asks between slices until it gets work of a later iteration than the first.
  bool later = false;
  for (int turn = 0; turn < 20000 && !later && !Idle(); ++turn) {
    loopback::InjectMessage(MessageHeader{WORK_REQUEST_MESSAGE, 0, 1, 0, 0, 0});
    comm->Poll();
    Message* message = nullptr;
    while (comm->NextMessage(message)) master->Dispatch(*comm, message);
    for (const loopback::SentMessage& m : loopback::TakeSent()) {
      if (m.Header().tag != WORK_MESSAGE) continue;
      WorkMessage work;
      const std::vector<uint8_t> payload = m.Payload();
      ASSERT_TRUE(DecodeWorkMessage(payload.data(), int32_t(payload.size()), &work));
      EXPECT_EQ(work.baseSearchId, loaded) << "work of search " << work.searchId;
      later = later || work.searchId > loaded;
      // Handed back at once, so that the master never waits for it.
      WorkRefusal refusal{work.workId, work.fatherHandle, work.childIndex, work.searchId};
      std::vector<uint8_t> bytes(WORK_REFUSED_BYTES);
      EncodeWorkRefusal(refusal, bytes.data());
      loopback::InjectMessage(MessageHeader{WORK_REFUSED_MESSAGE, 0, 1, 0, 0, 0}, bytes);
    }
    Slices(1);
  }
  EXPECT_TRUE(later) << "no work of a later iteration was given";
  Run("stop");
  Slices(5);
  loopback::TakeSent();
}

// Found in matches at 5 s + 0.1 s. A search stopped before any root move was finished answered
// with the first legal root move, whatever it did: here the queen takes a defended rook while a
// rook move mates. The answer now comes from a quick shallow search of the root.
TEST_F(RegressionSearchStep, StopBeforeAnyLineAnswersWithAQuickSearchsMove) {
  constexpr const char* MATE_IN_ONE = "6k1/5ppp/3p4/4p3/3r4/8/8/R2Q2K1 w - - 0 1";
  Run(std::string("position fen ") + MATE_IN_ONE);
  Run("go infinite");
  Run("stop");
  const std::vector<std::string> answer = Bestmoves(Slices(2));
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0], "a1a8");
  EXPECT_TRUE(Idle());
}

// Found by the stress test of many short searches on 8 ranks: "go infinite" and "stop" at once,
// before any root move was finished, left the master without an answer. The quick search that
// picks the answer served work requests in its steps and gave a root move away, whose result
// never came back, as the search it belonged to had ended.
TEST_F(RegressionSearchStep, TheQuickSearchOfAStoppedSearchGivesNoWork) {
  StartMaster(2);
  // A first search installs the message service of the search steps.
  Run("go depth 9");
  loopback::InjectMessage(MessageHeader{NEW_SEARCH_MESSAGE, 0, 1, 0, 0, 0});
  comm->Poll();
  Message* message = nullptr;
  while (comm->NextMessage(message)) master->Dispatch(*comm, message);
  Slices(3);
  Run("stop");
  Slices(5);
  loopback::TakeSent();

  Run("go infinite");
  loopback::InjectMessage(MessageHeader{WORK_REQUEST_MESSAGE, 0, 1, 0, 0, 0});
  Run("stop");
  const std::string text = Slices(2);
  const std::vector<std::string> answer = Bestmoves(text);
  ASSERT_EQ(answer.size(), 1u) << text;
  EXPECT_TRUE(LegalIn(answer[0], START)) << answer[0];
  // The quick search serves no message: the request still waits when the answer is out.
  for (const loopback::SentMessage& m : loopback::TakeSent()) {
    EXPECT_NE(m.Header().tag, WORK_MESSAGE);
    EXPECT_NE(m.Header().tag, NO_WORK_MESSAGE);
  }
}

}  // namespace
}  // namespace quorvane
