#pragma once
// The master's record of the running search (the clock cells are in time_control.h). ChessMaster
// owns it, with the game position and the master's job list.
#include <cstdint>

#include "master/master.h"
#include "position/move.h"
#include "position/position.h"
#include "search/chess_job.h"
#include "search/search_node.h"

namespace quorvane {

// Depth of the quick search that picks the answer when a search ends before its first iteration.
// The root is expanded by the job search; its children are searched sequentially at depth 3.
constexpr int FALLBACK_SEARCH_DEPTH = 4;
constexpr int SEARCH_TAG_OFFSET = 11;  // searchTag = root depth + 11
// Scores within this many plies of MATE_BASE are mates (a side mated at ply p scores p -
// MATE_BASE).
constexpr int MATE_SCORE_PLIES = 128;
// Longest wait for the workers' acknowledgements of a new search; a search whose workers have not
// all answered by then (or by its stop or the end of its budget) goes on without them.
constexpr int32_t ACKNOWLEDGEMENT_WAIT_MILLISECONDS = 500;
// Between two lines of a search at most this long passes: then "info depth D time T nodes N".
constexpr int32_t PROGRESS_INTERVAL_MILLISECONDS = 1000;

// Where the iteration stands with its aspiration window. The side to move's score failing high is
// searched again with the window opened upward, failing low with the window opened downward; once
// a fail high was searched again, a fail low after it is accepted as it is.
enum class AspirationState {
  FIRST_WINDOW,                // the iteration's window around the previous score (or the first)
  RESEARCHED_AFTER_FAIL_HIGH,  // searched again after the score failed high
  RESEARCHED_AFTER_FAIL_LOW,   // searched again after the score failed low
};

struct SearchControl {
  // The search steps on the master: every worker has acknowledged the new search, the master
  // went on without them, or it runs alone.
  bool localSearch = false;
  bool ponder = false;    // "go ponder" until "ponderhit": only "stop" ends the search
  bool infinite = false;  // "go infinite": only "stop" ends the search
  int32_t mateLimit = 0;  // "go mate N": the search ends once a mate in N or fewer is proven
  // The search has nothing left to do (its last iteration is done, or the mate asked for is
  // found): it ends at once, or, while it may end only on stop, waits for it.
  bool searchComplete = false;
  bool stopRequested = false;  // "stop", or the limit reached: the next step ends the search
  int32_t currentJobId = 0;
  // Ids given to the jobs of "go", so that Step can tell the current search's job from older
  // ones and from the empty jobs of "NEW chessjob" (those keep -1): other jobs are dropped
  // without a report when they come to the front with nothing left to search.
  int32_t lastSearchJobId = 0;
  int16_t rootScore = 0;
  int16_t windowAlpha = 0;
  int16_t windowBeta = 0;
  AspirationState aspirationState = AspirationState::FIRST_WINDOW;
  int32_t nextSearchId = 0;
  // The side to move at the first iteration report (see ChessMaster::ReportIteration).
  bool latchBlackFirst = false;
  bool latchWhiteFirst = false;
  uint64_t rootMoveCounters[MAX_MOVES] = {};
  Move rootPreviousMove{0, 0, 0};
  Move rootBestMove{NO_MOVE, 0, 0};
  int32_t rootMoveCount = 0;
  // The first legal root move counted at "go": the answer when a search ends before any root
  // move has a result (NO_MOVE when the root has none).
  Move firstLegalRootMove{NO_MOVE, 0, 0};
};

}  // namespace quorvane
