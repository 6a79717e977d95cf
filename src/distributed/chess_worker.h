#pragma once
// ChessWorker: the worker role of the chess engine.
//
// A worker searches sub-trees other processes hand it. While idle it asks a randomly chosen other
// process for work, waiting twice as many idle turns after every refusal (up to
// MAX_REQUEST_THRESHOLD). A
// WORK_MESSAGE becomes a job: the work's path is played on a copy of the search position and the
// given child is searched with the job search, one slice per loop turn, under the father's null
// window and once more with the window up to the father's beta when the score falls inside it.
// The result goes back to the giver, the board returns to the search position and the job object
// is kept for the next work of the same search, which saves copying the position again. While it
// searches, the worker gives parts of its own sub-tree away by the same rules as the master.
// Under the adaptive policy a worker whose front job waits for moves held elsewhere asks their
// holders for work (holder_asking.h); a piece it gets becomes a new job in front of the list and
// the waiting job resumes once the piece is done.
//
// The role state below exists once per rank, in the one worker object; what both roles hold
// (jobs, table, figures, the taken work) is its SearchPeer's.
#include <cstdint>
#include <random>

#include "distributed/rank_stats.h"
#include "distributed/search_peer.h"
#include "distributed/victim_choice.h"
#include "distributed/wire/new_search_message.h"
#include "distributed/worker.h"
#include "frame/rank_clock.h"
#include "frame/reporter.h"
#include "position/position.h"
#include "search/chess_job.h"

namespace quorvane {

// Idle turns a worker waits at most between two work requests (classic policy).
constexpr int32_t MAX_REQUEST_THRESHOLD = 10001;
// Adaptive policy: the pause after every other process has refused work once, doubled after each
// further such round up to the maximum, in microseconds.
constexpr int64_t FIRST_REQUEST_PAUSE_US = 20;
constexpr int64_t MAX_REQUEST_PAUSE_US = 500;
// A worker with nothing to search and no search to ask work for (none loaded yet, or the loaded
// one has ended) sleeps between two looks for messages: FIRST_IDLE_SLEEP_US after a message,
// doubling up to MAX_IDLE_SLEEP_US, so that it takes almost no processor time and still takes
// the next search's first message within about a millisecond.
constexpr int64_t FIRST_IDLE_SLEEP_US = 50;
constexpr int64_t MAX_IDLE_SLEEP_US = 1000;
// Job objects of one search whose boards the worker knows to hold the search position.
constexpr int32_t KNOWN_SETUP_JOBS = 8;

class ChessWorker final : public Worker {
 public:
  // Under `policy`; every time read and pause of the worker goes through `clock`.
  explicit ChessWorker(WorkPolicy policy = WorkPolicy::ADAPTIVE,
                       RankClock& clock = SteadyRankClock());
  // Writes the role's totals to the log.
  ~ChessWorker();
  ChessWorker(const ChessWorker&) = delete;
  ChessWorker& operator=(const ChessWorker&) = delete;

  void HandleMessage(Communicator& communicator, Message& message) override;
  void IdleStep(Communicator& communicator) override;
  bool AddNodeCount(Message& message) override;

  // The jobs (only the head is searched), the table, the figures and the taken work.
  SearchPeer peer;
  // The search position of the current search, with the values of its NEW_SEARCH_MESSAGE;
  // nothing is searched on it, jobs are set up from it.
  ChessJob searchTemplate;
  HistoryEntry historyBuffer[GAME_HISTORY_CAPACITY] = {};
  bool searchLoaded = false;  // a NEW_SEARCH_MESSAGE has been loaded
  // The master has answered the loaded search (SEARCH_END_MESSAGE): no work is asked for until
  // the next one.
  bool searchEnded = false;
  int64_t idleSleepUs = 0;    // the next sleep while idle; 0 until the first
  uint64_t messagesSeen = 0;  // messages handled, to start the sleeps afresh after each
  uint64_t messagesSeenAtSleep = 0;
  // The searchId of the loaded NEW_SEARCH_MESSAGE. The template's searchId rises with the work
  // of later iterations; this one names the position and changes only with the next search.
  int32_t loadedSearchId = 0;
  // Job objects set up from searchTemplate in this search (a free one holds the search
  // position), up to KNOWN_SETUP_JOBS of them, the newest replacing the oldest.
  ChessJob* setUpJobs[KNOWN_SETUP_JOBS] = {};
  int32_t setUpJobCount = 0;
  bool requestPending = false;  // a WORK_REQUEST_MESSAGE is unanswered
  // The pending request went to a holder of the waiting front job's moves.
  bool requestForHelp = false;
  int32_t idleTurns = 1;         // idle turns since the last answer
  int32_t requestThreshold = 1;  // idle turns to wait before the next request
  // Adaptive request pacing: what the worker has seen of the others, and when the next request
  // may go out (after a round in which every other process refused).
  VictimChoice peers;
  int64_t requestPauseUs = 0;
  int64_t nextRequestNs = 0;  // on the worker's clock
  std::minstd_rand random;

  // What the worker's searches and handlers report goes to its log (rank set by every message).
  LogReporter reporter{0};

 private:
  RankClock& clock;
  void WriteSummary();
  void WriteAnswerTimes();
  void SleepWhileIdle();
  void ResizeTable(Communicator& communicator, const Message& message);
  void LoadSearch(Communicator& communicator, const Message& message);
  void TakeWork(Communicator& communicator, const Message& message);
  ChessJob* JobForWork(Communicator& communicator);
  bool KnownSetUp(const ChessJob* job) const;
  void ForgetSetUpJobs();
  void RequestWork(Communicator& communicator);
  void EnsurePeers(Communicator& communicator);
  void ResetPeers(Communicator& communicator);
  void NoteRefusal(int32_t rank);
  void NoteAnswerTime(Communicator& communicator, int32_t rank, uint64_t microseconds);
  void EndOlderJobs();
  void RefuseSearch(Communicator& communicator, const Message& message);

  int32_t ownRank = -1;  // known from the first message or idle step
  uint64_t summarizedEvents = 0;
  bool randomSeeded = false;
  NewSearchMessage newSearch;  // decoding room for the 26896-byte payload
  Position scratch;            // a received position is checked here before it is loaded
};

}  // namespace quorvane
