#pragma once
// ChessMaster: the master role of the chess engine. It interprets console lines (UCI and a few
// private commands), keeps the game position, starts and steps the search, and handles the
// messages of the distributed search on the master's side.
#include <cstdint>
#include <vector>

#include "distributed/handler_context.h"
#include "distributed/search_peer.h"
#include "distributed/wire/job_image.h"
#include "distributed/wire/new_search_message.h"
#include "distributed/wire/node_count_message.h"
#include "distributed/wire/work_message.h"
#include "master/console_reporter.h"
#include "master/key_press.h"
#include "master/master.h"
#include "master/search_control.h"
#include "position/move.h"
#include "position/position.h"
#include "search/root_moves.h"
#include "search/search_context.h"
#include "search/transposition_table.h"

namespace quorvane {

class ChessMaster final : public Master, public RootLineSink {
 public:
  // The game position starts as the initial position, as after "position startpos".
  explicit ChessMaster(ConsoleSource& input = StandardInput(),
                       ConsoleOutput& output = StandardOutput(),
                       WorkPolicy policy = WorkPolicy::ADAPTIVE,
                       RankClock& clock = SteadyRankClock());
  // Gives the jobs back and writes the summary of the distributed search's handlers to the log.
  ~ChessMaster();
  ChessMaster(const ChessMaster&) = delete;
  ChessMaster& operator=(const ChessMaster&) = delete;

  void FillNodeCount(Message& message) override;
  void ShowNodeCount(Message& message) override;
  int32_t HandleCommand(Communicator& communicator, char* line) override;
  void HandleMessage(Communicator& communicator, Message& message) override;
  void Step(Communicator& communicator) override;
  // A worker's result improved the root: its line, with the master's time and node count.
  void RootImproved(int score, int alpha, int beta, int depth, const Move* line) override;

  // Skips blanks, copies the next token (ended by blank, newline, comma, full stop, semicolon or
  // the end of the text) into token, and returns the text just behind its delimiter.
  static const char* NextToken(char* token, const char* text);

  // The role state as a new master has it: no jobs (they go back to the pool), the search
  // control and the clock cells at their initial values, the initial position with an empty
  // game history. The table, the clock source and the counters of isready and of the handlers
  // stay.
  void ResetState();

  // The distributed side: jobs, the table (made by the first isready or go), work ids, handler
  // buffers, figures, the request service, the taken work and the holders to ask.
  SearchPeer peer;
  // The root moves of "go searchmoves", which the master hands to the search through the peer's
  // search context.
  RootMoves rootMoves;

  // READY_MESSAGE answers still outstanding over every isready, and acknowledgements of the new
  // search still expected.
  int32_t ReadyAnswersPending() const { return readyAnswersPending; }
  int32_t NewSearchAcksPending() const { return newSearchAcksPending; }

 private:
  friend struct ChessMasterProbe;  // the tests' view of the state below

  // The master's role state. The search control and the peer's job list belong to the running
  // search; gameJob holds the game position ("position", "MOVE"), gameHistory the moves that led
  // to it.
  SearchControl searchControl;
  ChessJob gameJob;
  HistoryEntry gameHistory[GAME_HISTORY_CAPACITY] = {};
  // Adaptive policy: while the search job's top node waits for moves held elsewhere, the master
  // asks their holders for work (one request at a time) and searches a piece it gets here, at the
  // search position and with the master's table. The piece's job is kept apart from the job list,
  // which the iterations step: the giving rules and the result handlers look at it beside the
  // list (HandlerContext::helperJobs). At most one is held, and it is dropped unfinished when the
  // search ends.
  JobList helperJobs;

  // Starts a search of the game position ("go"), or the test search of "TESTGO".
  void StartSearch(Communicator& communicator, bool testForm);
  // Pushes the root node of an iteration with the window (a, b) seen from white.
  void NewRoot(ChessJob& job, int16_t a, int16_t b, int depth);
  void ClearJobs();
  void CommandGo(Communicator& communicator, const char* rest);
  void CommandIsReady(Communicator& communicator);
  void CommandSetOption(const char* rest);
  void SendTableSize(Communicator& communicator);
  void CommandPosition(Communicator& communicator, char* line, const char* rest);
  void CommandMove(const char* rest);
  void CommandNewJob(Communicator& communicator);
  void CommandPrint(Communicator& communicator, const char* rest);
  // Has the peer make the table at the wanted size if there is none or, between searches, if
  // the size wanted changed; `announce`: the first one made is told on the console.
  void TakeTableSize(bool announce);
  void LinkGameJob(Communicator& communicator);
  void SendToWorkers(Communicator& communicator, int32_t tag);

  void ReadyAnswer(int32_t source, int32_t size);
  void ParseGo(const char* rest);
  void StopRunningSearch(Communicator& communicator);
  bool SearchLimitReached();
  void GiveUpWaitingForWorkers();
  // Helping the holders of the waiting search job's moves.
  ChessJob* RunningSearchJob();
  void TakeHelperWork(Communicator& communicator, const Message& message);
  void DropHelper();
  bool StopHelper(Communicator& communicator, const Message& message);

  // The steps of StartSearch.
  ChessJob& PushSearchJob(Communicator& communicator, bool testForm);
  void StartFirstIteration(ChessJob& job, int depth);
  void CountRootMoves(ChessJob& job);
  void StartSearchClock(const ChessJob& job);
  void BeginStepping();
  void StartOnWorkers(Communicator& communicator);

  void StopSearch(Communicator& communicator, ChessJob& job);
  void EndIteration(Communicator& communicator, ChessJob& job);
  // The steps of EndIteration: the iteration's info line; a re-search when the score fell
  // outside the window (true); else the accepted iteration, which completes the search or starts
  // the next one.
  void ReportIteration(const ChessJob& job);
  bool ResearchOutsideWindow(ChessJob& job);
  void AcceptIteration(ChessJob& job, int moverScore);
  void StartNextIteration(ChessJob& job, int score);
  void ReportNodeCount(Communicator& communicator);
  // Sends the node count round the ring of workers, marked with the running search; when it
  // comes back it writes an "info nodes" line if `writesLine`.
  void SendNodeCountRing(Communicator& communicator, bool writesLine = true);
  // The count and search id of a NODE_COUNT_MESSAGE; FillNodeCount adds that a line is owed.
  void FillCount(Message& message);
  // Under "go nodes" with workers one ring is always out, so that the limit counts the workers'
  // nodes too, not later than one round after they were searched.
  void SendLimitRing(Communicator& communicator);
  // The node count of the running search: the master's own count, or the last total that came
  // back from the ring when that is larger.
  uint64_t CountedNodes() const;
  // CountedNodes, never less than a count shown before.
  uint64_t KnownNodes();
  // "info nodes N nps R" with the count KnownNodes gives.
  void WriteNodeCountLine();
  // Once a second between two iterations: "info depth D time T nodes N nps R".
  void ReportProgress(Communicator& communicator);

  // READY_MESSAGE answers still outstanding over every isready (each worker answers each isready
  // in order); every isready gets its own readyok once each worker has answered it.
  int32_t readyAnswersPending = 0;
  int32_t newSearchAcksPending = 0;
  // The table size set by "setoption name Hash", taken at the next isready or go between
  // searches, and the size the workers were last told (they start with the default).
  uint32_t tableEntriesWanted = TABLE_ENTRIES;
  uint32_t workersTableEntries = TABLE_ENTRIES;
  uint32_t tableEntriesMade = 0;  // the size of the table TakeTableSize made; 0 before it did
  // The search id the last NEW_SEARCH_MESSAGE named; only acknowledgements naming it count.
  int32_t awaitedSearchId = -1;
  uint64_t goMicroseconds = 0;  // when the new search went to the workers (for the log)
  // Set while the last "position" was refused: a "go" then answers "bestmove 0000" at once.
  bool positionRefused = false;
  char refusalReason[200] = {};
  // What the search and the handlers report goes to the console.
  ConsoleReporter console{conversation};
  bool helpRequestPending = false;  // a holder was asked for work and has not answered yet
  char token[CONSOLE_LINE_CAPACITY] = {};
  char movesText[CONSOLE_LINE_CAPACITY] = {};
  uint8_t nodeCountPayload[NODE_COUNT_BYTES] = {};
  // The search whose node counts are shown (the first root's searchId; -1 when none runs): a ring
  // count that comes back for another search, or after the bestmove, is dropped.
  int32_t countedSearchId = -1;
  uint64_t ringNodes = 0;   // the last total back from the ring for that search
  uint64_t shownNodes = 0;  // the largest count shown for it
  // Rings sent for an "info nodes" line that have not come back: the rings a node limit sends
  // write no line.
  int32_t nodeLinesOwed = 0;
  bool limitRingOut = false;  // a ring sent for the node limit has not come back
  int32_t lastInfoMs = 0;     // Elapsed at the last line of the search

  Move rootQuiet[MAX_QUIET_MOVES];
  Move rootCaptures[MAX_CAPTURE_MOVES];
  // The new-search message: the game job's image and its encoding with the game history.
  JobImage newSearchImage;
  uint8_t newSearchPayload[NEW_SEARCH_BYTES] = {};
  // isready queries sent to the workers, answers counted by rank, readyok lines written.
  int32_t readyQueries = 0;
  int32_t readyWritten = 0;
  std::vector<int32_t> readyAnswers;
  Position searchRoot;  // the position the running search started from
};

}  // namespace quorvane
