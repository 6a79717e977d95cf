#pragma once
// RankStats: what one process did in the distributed search, for the figures a benchmark needs
// and the protocol does not carry: nodes of every kind, the time the process held a job, the
// requests it sent and how long their answers took, the work it took and gave.
//
// The counters run from the start of the process. A search opens a window (BeginSearch) and its
// end writes one "search stats:" line with the window's figures to the process's diagnostic log
// (WriteSearchLine); nothing leaves the process otherwise and nothing here changes the search.
// The clock is read only where an event is counted: a request sent, an answer received, a job
// taken up or dropped. The node figure is the process's count of every node searched
// (job-search nodes, alpha-beta and quiescence entries: SearchStats::allNodes).
#include <cstdint>

#include "distributed/handler_context.h"
#include "frame/comm_print.h"
#include "frame/rank_clock.h"
#include "search/search_stats.h"

namespace quorvane {

// Why a piece of work was refused. Pieces that overtook their search's NEW_SEARCH_MESSAGE (sent
// by another process, so nothing orders the two) and pieces of a search or an iteration that has
// ended (their stop still on the way) are races every message order allows; a corrupt piece (its
// bytes, fields or path make no work of the loaded search) is a fault.
enum class RefusalKind : uint8_t { OVERTAKEN, STALE, CORRUPT };

// The counters that a window of a search takes the difference of.
struct RankCounts {
  HandlerCounters handlers;  // the giving side: the handlers shared by master and workers
  uint32_t requestsSent = 0;
  uint32_t noWorkReceived = 0;
  uint32_t workTaken = 0;
  uint32_t refusedOvertaken = 0;
  uint32_t refusedStale = 0;
  uint32_t refusedCorrupt = 0;
  uint32_t resultsSent = 0;
  uint32_t answersTimed = 0;      // answers to a request whose waiting time was taken
  uint64_t answerWaitSum = 0;     // microseconds from a request to its answer, summed
  uint64_t takenNodes = 0;        // every node searched for the pieces of work finished
  uint64_t heldMicroseconds = 0;  // time with a job on the list (closed intervals)
  // Time in which the job being stepped waited for moves out at other processes (its top node
  // in NODE_AWAIT_REMOTE): held, but searching nothing.
  uint64_t waitingMicroseconds = 0;
  // The part of the waiting time in which the process searched a piece taken from a holder of
  // the waiting job's moves (holder_asking.h).
  uint64_t helpingMicroseconds = 0;

  uint32_t WorkRefused() const { return refusedOvertaken + refusedStale + refusedCorrupt; }
  void CountRefusal(RefusalKind kind) {
    uint32_t& count = kind == RefusalKind::OVERTAKEN ? refusedOvertaken
                      : kind == RefusalKind::STALE   ? refusedStale
                                                     : refusedCorrupt;
    ++count;
  }
};

class RankStats {
 public:
  RankCounts counts;

  // The rank's search counters (the node figures; none until attached) and its clock (the real
  // one until attached).
  void Attach(const SearchStats& searchStats, RankClock& rankClock) {
    search = &searchStats;
    clock = &rankClock;
  }
  // Microseconds on the rank's clock, for the figures below.
  uint64_t Microseconds() const { return uint64_t(clock->Nanoseconds() / 1000); }

  // A WORK_REQUEST_MESSAGE went out; the answer (work or not) stops the clock. The answer's
  // waiting time in microseconds, 0 when no request was timed; LastAnswerWait keeps it until the
  // next answer.
  void RequestSent();
  uint64_t AnswerReceived(bool work);
  uint64_t LastAnswerWait() const { return lastAnswerWait; }
  // Once per loop turn: whether the process holds a job now. The clock is read on changes only.
  void NoteHolding(bool holdsJob) { Note(holding, holdsJob, counts.heldMicroseconds); }
  // Once per loop turn: whether the job being stepped waits for results of other processes.
  void NoteWaiting(bool waitsNow) { Note(waiting, waitsNow, counts.waitingMicroseconds); }
  // Once per loop turn: whether the process searches a piece taken to help while its job waits.
  void NoteHelping(bool helpsNow) { Note(helping, helpsNow, counts.helpingMicroseconds); }
  // A piece of work starts being searched, and its result goes back to the giver (after which
  // the process may still hold another job).
  void PieceTaken();
  void PieceFinished(bool holdsJob);

  // Opens the window of a new search (the figures of an open window are dropped unless written).
  void BeginSearch();
  bool SearchOpen() const { return searchOpen; }
  // Writes the figures of the open window to the log of `rank` and closes it; nothing when no
  // window is open.
  void WriteSearchLine(CommPrint& log, int rank);

 private:
  // A condition whose time is summed: the clock is read when it changes and when a window opens
  // or closes.
  struct TimedCondition {
    bool on = false;
    uint64_t since = 0;
    // Adds the open interval up to `now` to sum; the interval goes on from there.
    void Close(uint64_t now, uint64_t& sum);
  };
  void Note(TimedCondition& condition, bool now, uint64_t& sum) {
    if (now != condition.on) {
      condition.Close(Microseconds(), sum);
      condition.on = now;
    }
  }
  uint64_t AllNodes() const { return search != nullptr ? search->allNodes : 0; }
  // Closes the open intervals of the three conditions at `now`.
  void CloseIntervals(uint64_t now);

  TimedCondition holding;
  TimedCondition waiting;
  TimedCondition helping;
  bool searchOpen = false;
  uint32_t searches = 0;
  uint64_t requestSentAt = 0;  // 0: no request waits for its answer
  uint64_t lastAnswerWait = 0;
  uint64_t pieceStartNodes = 0;
  // The window: the counts at its start, and the maxima within it.
  RankCounts atStart;
  uint64_t startTime = 0;
  uint64_t startNodes = 0;
  uint64_t answerWaitMax = 0;
  uint64_t pieceNodesMax = 0;
  const SearchStats* search = nullptr;
  RankClock* clock = &SteadyRankClock();
};

}  // namespace quorvane
