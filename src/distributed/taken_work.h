#pragma once
// TakenWork: a piece of work another process handed this one, from its WORK_MESSAGE to the
// RESULT_MESSAGE for its giver. Both roles take work: a worker when it asks for work and when a
// job of its own waits for moves searched elsewhere, the master when its search waits.
//
// The work's path is played on a job that holds the search position, and the given child is
// pushed as the job's sub-tree root under the father's null window. When the stack has run empty
// the child is searched once more with the window up to the father's beta if its score fell
// inside it; after that the result goes back to the giver and the board returns to the search
// position. Work that cannot be searched is refused: the refusal gives the move back to its
// father, which searches it itself.
#include <cstdint>

#include "distributed/rank_stats.h"
#include "distributed/wire/result_message.h"
#include "distributed/wire/work_message.h"
#include "distributed/wire/work_refused_message.h"
#include "frame/communicator.h"
#include "position/move.h"
#include "position/position.h"
#include "search/chess_job.h"
#include "search/transposition_table.h"

namespace quorvane {

// Deepest remaining depth a piece of work may name; deeper work is refused.
constexpr int16_t MAX_WORK_DEPTH = 64;

// The position pieces of work are played from, with the values a job set up on it takes.
struct WorkBase {
  const Position* position = nullptr;  // the search position, its game history included
  int16_t seqThreshold = 0;
  uint16_t setupTag = 0;
};

// Loads the search position into `job` (board, game history, thresholds) and links it to the
// rank's search context.
void SetUpAtBase(ChessJob& job, const WorkBase& base, SearchContext* context);

// How much of a WORK_MESSAGE could be read.
enum class WorkReading : uint8_t {
  DECODED,     // the whole piece
  NAMED_ONLY,  // malformed, but its name is read: it can be refused (and must be, or its
               // father waits for ever)
  UNREADABLE,  // too short even for its name: a protocol error, nobody to answer
};

class TakenWork {
 public:
  // Decodes a WORK_MESSAGE into `work`; anything but DECODED is logged.
  WorkReading Decode(const Message& message, int32_t rank);
  // The decoded work describes real work of the search `baseSearchId` loaded here (`loaded`
  // false: no search is loaded): a path of fatherPly + 1 moves, a depth the sequential search
  // can reach the end of, a child index inside a move list. False is logged, with the kind of
  // refusal in `kind`: work of a search not loaded yet overtook its NEW_SEARCH_MESSAGE, work of an
  // older one is stale, anything else is corrupt.
  bool IsPlausible(bool loaded, int32_t baseSearchId, int32_t rank, RefusalKind* kind);
  // Makes `job`, which holds the search position, the job of the decoded work from `giver`: the
  // work's values, its path played, the sub-tree root pushed. False (logged) when the path
  // cannot be played; the board is then back at the search position.
  bool Start(ChessJob& job, int32_t giver, int32_t baseSearchId, int32_t rank);
  // The decoded work goes back to `giver` unsearched.
  void SendRefusal(Communicator& communicator, int32_t giver);

  // For a job whose stack has run empty: pushes the one re-search with the father's window when
  // the first search failed high against its bound and below beta (true), else nothing (false:
  // the job is done). The re-search starts from the father's bound if that has risen above the
  // score found.
  static bool PushResearch(ChessJob& job);
  // Sends the done job's result to its giver; the board goes back to the search position.
  void SendResult(Communicator& communicator, ChessJob& job);

  WorkMessage work;  // the last decoded work

 private:
  bool PlayPath(ChessJob& job, int32_t rank);
  bool IsGeneratedMove(ChessJob& job, Move move, Move* generated);
  static void PushSubtreeRoot(ChessJob& job, int16_t alpha, int16_t beta);

  ResultMessage result;
  uint8_t resultPayload[RESULT_MAX_BYTES] = {};
  uint8_t refusalPayload[WORK_REFUSED_BYTES] = {};
  Move generatedQuiet[MAX_QUIET_MOVES];
  Move generatedCaptures[MAX_CAPTURE_MOVES];
};

}  // namespace quorvane
