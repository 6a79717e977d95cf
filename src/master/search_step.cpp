// Stepping the running search: one slice per loop turn, iteration reports with the aspiration
// window, and the stop with its bestmove.
#include "distributed/holder_asking.h"
#include "distributed/work_policy.h"
#include "master/chess_master.h"
#include "master/search_control.h"
#include "position/legal_line.h"
#include "position/notation.h"
#include "search/fixed_depth_search.h"
#include "search/job_slice.h"
#include "search/search_stats.h"

namespace quorvane {
namespace {

// Aspiration windows. An iteration starts with a window of ASPIRATION_HALF_WIDTH either side of
// the previous score. A score outside the window is searched again with a window opened toward
// it, wider the wider the window that failed: up to NARROW_FAILED_WINDOW points wide it is
// widened to NARROW_RESEARCH_WIDTH, up to MEDIUM_FAILED_WINDOW to MEDIUM_RESEARCH_WIDTH, else to
// WIDE_RESEARCH_WIDTH.
constexpr int ASPIRATION_HALF_WIDTH = 32;
constexpr int NARROW_FAILED_WINDOW = 64;
constexpr int NARROW_RESEARCH_WIDTH = 256;
constexpr int MEDIUM_FAILED_WINDOW = 192;
constexpr int MEDIUM_RESEARCH_WIDTH = 768;
constexpr int WIDE_RESEARCH_WIDTH = 5000;
// Below this score the window's lower edge would fall under SCORE_WORST: the window is open
// downward. Above OPEN_ABOVE_SCORE its upper edge would reach SCORE_KING_CAPTURE: open upward.
constexpr int OPEN_BELOW_SCORE = SCORE_WORST + ASPIRATION_HALF_WIDTH;
constexpr int OPEN_ABOVE_SCORE = SCORE_KING_CAPTURE - ASPIRATION_HALF_WIDTH - 1;
static_assert(OPEN_BELOW_SCORE == -14968 && OPEN_ABOVE_SCORE == 14967);
// The hook arguments of a re-search toward the other side of the window (Master::OnResearch).
constexpr int32_t RESEARCH_HOOK_KIND = 4;
constexpr int32_t RESEARCH_HOOK_DIRECTION = 1;

int WidthFor(int a, int b) {
  const int width = b - a;
  if (width <= NARROW_FAILED_WINDOW) return NARROW_RESEARCH_WIDTH;
  if (width <= MEDIUM_FAILED_WINDOW) return MEDIUM_RESEARCH_WIDTH;
  return WIDE_RESEARCH_WIDTH;
}

}  // namespace

bool ChessMaster::SearchLimitReached() {
  if (TimeIsUp()) return true;
  // The workers' nodes count as the last ring counted them.
  if (timeControl.nodeLimit > 0 && CountedNodes() >= uint64_t(timeControl.nodeLimit)) return true;
  return searchControl.searchComplete;
}

void ChessMaster::GiveUpWaitingForWorkers() {
  Print(0, "new search: %d acknowledgement(s) missing after %d ms, searching without them\n",
        newSearchAcksPending, int(ClockMilliseconds()));
  // A late acknowledgement then counts below zero and starts nothing.
  newSearchAcksPending = 0;
  searchControl.localSearch = true;
}

void ChessMaster::Step(Communicator& communicator) {
  const bool endsOnlyOnStop = searchControl.ponder || searchControl.infinite;
  if (!searchControl.localSearch) {
    if (newSearchAcksPending <= 0 || peer.jobs.Empty()) {
      searchControl.stopRequested = false;
      // Jobs left on the list while no search runs are the empty ones of "NEW chessjob": they
      // do not keep the master busy.
      searchActive = false;
      return;
    }
    // Waiting for the workers to load the new search. A worker that does not answer must not
    // hold the answer back: on stop, at the end of the budget, or after a short wait the master
    // goes on without it (workers that answer later still ask for work and get it).
    searchActive = true;
    const bool spent = !endsOnlyOnStop && SearchLimitReached();
    if (!searchControl.stopRequested && !spent &&
        ClockMilliseconds() <= ACKNOWLEDGEMENT_WAIT_MILLISECONDS) {
      return;
    }
    GiveUpWaitingForWorkers();
    if (spent) searchControl.stopRequested = true;
  }
  Job* front = peer.jobs.Front();
  SendLimitRing(communicator);
  if (!endsOnlyOnStop && SearchLimitReached()) {
    searchControl.stopRequested = true;
  }
  if (front == nullptr) {
    SetTimer(false, 0);
    searchControl.localSearch = false;
    searchActive = false;
    return;
  }
  ChessJob& job = *ChessJob::FromJob(front);
  if (searchControl.stopRequested) {
    StopSearch(communicator, job);
    return;
  }
  peer.stats.NoteWaiting(TopNodeWaits(job));
  // Adaptive: while the top node waits for moves held elsewhere, the master asks their holders
  // for work and searches what it gets instead of the waiting job.
  const bool helps =
      peer.policy == WorkPolicy::ADAPTIVE && communicator.Size() > 1 && WaitsForHeldMoves(job);
  if (helps && !helpRequestPending && helperJobs.Empty() && peer.AskHolder(communicator, job)) {
    helpRequestPending = true;
  }
  peer.stats.NoteHelping(helps && !helperJobs.Empty());
  if (!job.stack.Empty()) {
    ReportProgress(communicator);
    peer.InstallService(communicator);
    peer.service.Tick();
    if (helps && !helperJobs.Empty()) {
      peer.StepPiece(communicator, helperJobs, *ChessJob::FromJob(helperJobs.Front()));
      return;
    }
    StepJobSlice(job, peer.table.get(), communicator);
    return;
  }
  if (job.jobId != searchControl.currentJobId) {
    peer.jobs.Remove(&job);
    GiveBackJob(&job);
    return;
  }
  if (searchControl.searchComplete) {
    // Done, but only "stop" (or "ponderhit") may end it: wait without keeping a core busy.
    WaitForInput(IDLE_WAIT_MILLISECONDS);
    return;
  }
  EndIteration(communicator, job);
}

void ChessMaster::StopRunningSearch(Communicator& communicator) {
  if (!searchActive) return;
  for (Job* j = peer.jobs.Front(); j != nullptr; j = j->next) {
    ChessJob* job = ChessJob::FromJob(j);
    if (job->jobId != searchControl.currentJobId) continue;
    if (!searchControl.localSearch && newSearchAcksPending > 0) GiveUpWaitingForWorkers();
    StopSearch(communicator, *job);
    break;
  }
}

void ChessMaster::StopSearch(Communicator& communicator, ChessJob& job) {
  searchControl.stopRequested = false;
  const bool current = job.jobId == searchControl.currentJobId;
  if (current) DropHelper();
  job.UnwindStack(&job.stack);
  job.TakeBackPath();
  if (current) {
    // Written from the job's board, which is back at the search position: a line is used only
    // as far as its moves are legal.
    const int pvLength = LegalLineLength(job.pos, job.pvTable.RootLine(), 2);
    Move answer = NoMove();
    if (pvLength > 0) {
      answer = job.pvTable.RootLine()[0];
    } else {
      // No iteration has produced a line yet (a short clock): answer with the best root move
      // found so far, else with that of a quick shallow search of the root (a few
      // milliseconds), else the first legal one, so that an interface waiting for bestmove is
      // never left hanging and never gets a move chosen blindly.
      answer = searchControl.rootBestMove;
      if (answer.from != NO_MOVE && LegalLineLength(job.pos, &answer, 1) == 0) answer = NoMove();
      if (answer.from == NO_MOVE && searchControl.rootMoveCount > 0) {
        // Searched here alone, serving no message: a move of it given to a worker would never
        // come back, as the search it belongs to has ended. The next step installs the hooks.
        peer.service.Remove();
        // Within the budget: cut off by the clock once a root move is searched, it answers
        // with the best one so far.
        const SearchCutOff clock{
            [](void* master) { return static_cast<Master*>(master)->TimeIsUp(); }, this};
        answer = SearchToDepth(job, FALLBACK_SEARCH_DEPTH, peer.table.get(), clock).bestMove;
      }
      if (answer.from == NO_MOVE) answer = searchControl.firstLegalRootMove;
    }
    // The last count comes before the bestmove, from what the master knows now: a count still
    // travelling round the workers would arrive after it, and is dropped then.
    WriteNodeCountLine();
    countedSearchId = -1;
    // The reply the line expects, whenever it has a legal one: the interface may ponder on it.
    conversation.BestMove(answer, pvLength > 0,
                          pvLength > 1 ? &job.pvTable.RootLine()[1] : nullptr);
  }
  if (current) {
    // The workers stop asking for work until the next search.
    for (int32_t rank = 1; rank < communicator.Size(); ++rank) {
      SendHeaderOnly(communicator, SEARCH_END_MESSAGE, rank, 0, job.baseSearchId);
    }
    peer.stats.NoteHolding(false);
    peer.stats.NoteWaiting(false);
    peer.stats.NoteHelping(false);
    peer.stats.WriteSearchLine(*this, communicator.Rank());
  }
  peer.jobs.Remove(&job);
  GiveBackJob(&job);
}

void ChessMaster::EndIteration(Communicator& communicator, ChessJob& job) {
  // The root reports the negation of its value, which is seen from the side to move.
  const int moverScore = -searchControl.rootScore;
  ReportNodeCount(communicator);
  ReportIteration(job);
  if (!ResearchOutsideWindow(job)) AcceptIteration(job, moverScore);
}

void ChessMaster::ReportIteration(const ChessJob& job) {
  // The side to move at the master's first report decides how rootScore is kept from then on:
  // with black first it stays as the root reported it, with white first it is negated. The line
  // shows the score of the side to move either way.
  if (!searchControl.latchBlackFirst && !searchControl.latchWhiteFirst) {
    if (job.pos.sideToMove == BLACK) {
      searchControl.latchBlackFirst = true;
    } else {
      searchControl.latchWhiteFirst = true;
    }
  }
  int score = 0;
  if (searchControl.latchBlackFirst) {
    score = -searchControl.rootScore;
  } else {
    searchControl.rootScore = int16_t(-searchControl.rootScore);
    score = searchControl.rootScore;
  }
  // A score at or beyond an edge of the window is only a bound (the depth is searched again).
  const bool white = job.pos.sideToMove == WHITE;
  const int alpha = white ? searchControl.windowAlpha : -searchControl.windowBeta;
  const int beta = white ? searchControl.windowBeta : -searchControl.windowAlpha;
  lastInfoMs = Elapsed();
  conversation.IterationScore(score, alpha, beta, timeControl.depth, long(lastInfoMs),
                              LegalLineToText(job.pos, job.pvTable.RootLine()));
}

bool ChessMaster::ResearchOutsideWindow(ChessJob& job) {
  const int s = searchControl.rootScore;
  const int a = searchControl.windowAlpha;
  const int b = searchControl.windowBeta;
  // The window and the score are seen from white: the side to move fails high above the window
  // when it is white, below it when it is black.
  const bool afterFailHigh =
      searchControl.aspirationState == AspirationState::RESEARCHED_AFTER_FAIL_HIGH;
  enum { ACCEPT, UP, DOWN } next = ACCEPT;
  AspirationState nextState = AspirationState::FIRST_WINDOW;
  if (job.pos.sideToMove != BLACK) {
    if (a < s && s < b) {
      next = ACCEPT;
    } else if (s >= b && s > a) {
      next = UP;
      nextState = AspirationState::RESEARCHED_AFTER_FAIL_HIGH;
    } else if (!afterFailHigh) {
      OnResearch(RESEARCH_HOOK_KIND, RESEARCH_HOOK_DIRECTION);
      next = DOWN;
      nextState = AspirationState::RESEARCHED_AFTER_FAIL_LOW;
    }
  } else {
    if (a < s && s < b) {
      next = ACCEPT;
    } else if (s <= a && s < b) {
      next = DOWN;
      nextState = AspirationState::RESEARCHED_AFTER_FAIL_HIGH;
    } else if (!afterFailHigh) {
      OnResearch(RESEARCH_HOOK_KIND, RESEARCH_HOOK_DIRECTION);
      next = UP;
      nextState = AspirationState::RESEARCHED_AFTER_FAIL_LOW;
    }
  }
  if (next == ACCEPT) return false;
  const int w = WidthFor(a, b);
  if (next == UP) {
    searchControl.windowAlpha = int16_t(s - 1);
    searchControl.windowBeta =
        int16_t(s - 1 + w < SCORE_KING_CAPTURE ? s - 1 + w : SCORE_KING_CAPTURE);
  } else if (s < SCORE_WORST) {
    searchControl.windowAlpha = SCORE_WORST;
    searchControl.windowBeta = SCORE_WORST;
  } else {
    searchControl.windowAlpha = int16_t(s + 1 - w > SCORE_WORST ? s + 1 - w : SCORE_WORST);
    searchControl.windowBeta = int16_t(s + 1);
  }
  NewRoot(job, searchControl.windowAlpha, searchControl.windowBeta, timeControl.depth);
  searchControl.aspirationState = nextState;
  return true;
}

void ChessMaster::AcceptIteration(ChessJob& job, int moverScore) {
  const int s = searchControl.rootScore;
  uint64_t rootSum = 0;
  for (int32_t i = 0; i < searchControl.rootMoveCount && i < MAX_MOVES; ++i) {
    rootSum += searchControl.rootMoveCounters[i];
  }
  ContinueIterating(searchControl.rootMoveCount, timeControl.depth, 1, -s, -s,
                    job.pvTable.IsEmpty() ? 0 : 1, rootSum, searchControl.rootMoveCounters[0]);
  // A proven mate in the moves asked for, or the last iteration, completes the search.
  if (searchControl.mateLimit > 0 && moverScore <= MATE_BASE &&
      moverScore >= MATE_BASE - MATE_SCORE_PLIES &&
      int64_t{moverScore} >= MATE_BASE - (int64_t{2} * searchControl.mateLimit - 1)) {
    searchControl.searchComplete = true;
  }
  if (timeControl.depth >= LAST_ITERATION_DEPTH) searchControl.searchComplete = true;
  if (searchControl.searchComplete) return;
  StartNextIteration(job, s);
}

void ChessMaster::StartNextIteration(ChessJob& job, int score) {
  ++timeControl.depth;
  if (score < OPEN_BELOW_SCORE) {
    searchControl.windowAlpha = SCORE_WORST;
    searchControl.windowBeta = int16_t(score + ASPIRATION_HALF_WIDTH);
  } else {
    searchControl.windowAlpha = int16_t(score - ASPIRATION_HALF_WIDTH);
    searchControl.windowBeta =
        int16_t(score > OPEN_ABOVE_SCORE ? SCORE_KING_CAPTURE : score + ASPIRATION_HALF_WIDTH);
  }
  NewRoot(job, searchControl.windowAlpha, searchControl.windowBeta, timeControl.depth);
  searchControl.aspirationState = AspirationState::FIRST_WINDOW;
}

}  // namespace quorvane
