/*
 * Counts and times one process's part in the search and logs the figures of each search. The
 * counters keep running: BeginSearch copies them, and WriteSearchLine prints how far they have
 * moved since. Both first close the running intervals, so time that spans a boundary is split
 * between the windows.
 */
#include "distributed/rank_stats.h"

namespace quorvane {

void RankStats::RequestSent() {
  ++counts.requestsSent;
  requestSentAt = Microseconds();
}

uint64_t RankStats::AnswerReceived(bool work) {
  if (!work) ++counts.noWorkReceived;
  // Cleared before the early return, so an answer without a timed request reads as a wait of 0.
  lastAnswerWait = 0;
  if (requestSentAt == 0) return 0;
  const uint64_t waited = Microseconds() - requestSentAt;
  // A second answer to the same request is then not timed again.
  requestSentAt = 0;
  lastAnswerWait = waited;
  ++counts.answersTimed;
  counts.answerWaitSum += waited;
  if (waited > answerWaitMax) answerWaitMax = waited;
  return waited;
}

void RankStats::TimedCondition::Close(uint64_t now, uint64_t& sum) {
  // A condition on since 100 and closed at 250 adds 150; closed again at 300 it adds only 50,
  // because since has moved to 250. While it is off, only since moves.
  if (on) sum += now - since;
  since = now;
}

void RankStats::CloseIntervals(uint64_t now) {
  holding.Close(now, counts.heldMicroseconds);
  waiting.Close(now, counts.waitingMicroseconds);
  helping.Close(now, counts.helpingMicroseconds);
}

void RankStats::PieceTaken() {
  ++counts.workTaken;
  pieceStartNodes = AllNodes();
}

void RankStats::PieceFinished(bool holdsJob) {
  ++counts.resultsSent;
  // Covers every node the process searched since PieceTaken, whichever job it was for: 1000 then
  // and 1800 now give 800.
  const uint64_t nodes = AllNodes() - pieceStartNodes;
  counts.takenNodes += nodes;
  if (nodes > pieceNodesMax) pieceNodesMax = nodes;
  NoteHolding(holdsJob);
}

void RankStats::BeginSearch() {
  const uint64_t now = Microseconds();
  CloseIntervals(now);
  // The copy must follow the closing, or time from before this search would count in its window.
  atStart = counts;
  startTime = now;
  startNodes = AllNodes();
  // A maximum cannot be had by subtraction, so both restart with the window.
  answerWaitMax = 0;
  pieceNodesMax = 0;
  searchOpen = true;
  ++searches;
}

void RankStats::WriteSearchLine(CommPrint& log, int rank) {
  if (!searchOpen) return;
  searchOpen = false;
  const uint64_t now = Microseconds();
  CloseIntervals(now);
  const RankCounts& c = counts;
  const RankCounts& s = atStart;
  using Ull = unsigned long long;
  // The differences are unsigned, so a 32-bit counter that wrapped once within the window still
  // gives the right figure.
  log.Print(
      rank,
      "search stats: search %u wall-us %llu nodes %llu held-us %llu requests %u no-work %u "
      "wait-count %u wait-sum-us %llu wait-max-us %llu taken %u taken-nodes %llu "
      "taken-max-nodes %llu refused %u overtaken %u stale %u corrupt %u results %u given %u "
      "no-work-sent %u merged %u "
      "merged-job-nodes %llu cut-offs %u stops %u waiting-us %llu helping-us %llu\n",
      searches, Ull(now - startTime), Ull(AllNodes() - startNodes),
      Ull(c.heldMicroseconds - s.heldMicroseconds), c.requestsSent - s.requestsSent,
      c.noWorkReceived - s.noWorkReceived, c.answersTimed - s.answersTimed,
      Ull(c.answerWaitSum - s.answerWaitSum), Ull(answerWaitMax), c.workTaken - s.workTaken,
      Ull(c.takenNodes - s.takenNodes), Ull(pieceNodesMax), c.WorkRefused() - s.WorkRefused(),
      c.refusedOvertaken - s.refusedOvertaken, c.refusedStale - s.refusedStale,
      c.refusedCorrupt - s.refusedCorrupt, c.resultsSent - s.resultsSent,
      c.handlers.workGiven - s.handlers.workGiven, c.handlers.noWorkSent - s.handlers.noWorkSent,
      c.handlers.resultsMerged - s.handlers.resultsMerged,
      Ull(c.handlers.mergedNodes - s.handlers.mergedNodes), c.handlers.cutOffs - s.handlers.cutOffs,
      c.handlers.jobsStopped - s.handlers.jobsStopped,
      Ull(c.waitingMicroseconds - s.waitingMicroseconds),
      Ull(c.helpingMicroseconds - s.helpingMicroseconds));
}

}  // namespace quorvane
