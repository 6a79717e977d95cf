#include "distributed/result_merging.h"

#include "distributed/bound_updates.h"
#include "distributed/table_sharing.h"
#include "distributed/work_policy.h"
#include "position/legal_line.h"
#include "position/notation.h"
#include "search/node_stack.h"
#include "search/node_teardown.h"
#include "search/search_node.h"

namespace quorvane {
namespace {

constexpr int32_t MERGING_STATES = NODE_AWAIT_CHILD | NODE_AWAIT_RESEARCH | NODE_AWAIT_REMOTE;
constexpr int32_t SEARCHING_FATHER_STATES = NODE_AWAIT_CHILD | NODE_AWAIT_RESEARCH;
// The most moves a working line holds (a line of the root, without its end marker, is shorter).
constexpr int SAVED_LINE_MOVES = PV_ROOT_SLOTS;

// Puts the result's line behind the move the grandfather searches, through the father's working
// line, and leaves the father's working line as the local search had it. The line is cut to the
// room of the working line (PV_ROOT_SLOTS - ply slots with its end marker).
void AdoptLine(PvTable& pv, int ply, const ResultMessage& result) {
  Move* line = pv.WorkingLine(ply);
  const int room = PV_ROOT_SLOTS - ply - 1;  // moves, without the end marker
  Move saved[SAVED_LINE_MOVES];
  int savedCount = 0;
  while (savedCount < room && savedCount < SAVED_LINE_MOVES && line[savedCount].from != NO_MOVE) {
    saved[savedCount] = line[savedCount];
    ++savedCount;
  }
  const int count = result.lineLength < room ? result.lineLength : room;
  for (int i = 0; i < count; ++i) line[i] = result.line[i];
  line[count].from = NO_MOVE;
  pv.BackUp(ply);
  for (int i = 0; i < savedCount; ++i) line[i] = saved[i];
  line[savedCount].from = NO_MOVE;
}

// The father finishes with its best score: the nodes above it are abandoned, its move is taken
// back, its parent's slot gets the score, its counts go up and its held children are stopped.
void FinishFather(ChessJob& job, SearchNode* father) {
  AbandonNodesAbove(job, *father);
  *father->resultSlot = int16_t(-father->bestScore);
  job.TearDownTopNode(&job.stack, TEARDOWN_BETWEEN_STEPS);
}

}  // namespace

MergeOutcome MergeResult(const HandlerContext& context, const Message& message) {
  ResultMessage& result = context.buffers->result;
  if (!DecodeResultMessage(message.data, message.header.length, &result)) {
    CommPrint{}.Print(context.Rank(), "protocol error: result of %d bytes from %d refused\n",
                      message.header.length, message.header.source);
    return MergeOutcome::REJECTED;
  }
  return MergeDecodedResult(context, result);
}

MergeOutcome MergeDecodedResult(const HandlerContext& context, const ResultMessage& result) {
  const int rank = context.Rank();
  if (!HeldRemotely(result.workId)) {
    CommPrint{}.Print(rank, "protocol error: result with work id %d refused\n", result.workId);
    return MergeOutcome::REJECTED;
  }
  ChessJob* job = nullptr;
  SearchNode* father = FindNode(
      context, [&](const SearchNode& n) { return n.handle == result.fatherHandle; }, &job);
  if (father == nullptr) return MergeOutcome::NOT_FOUND;
  int32_t total = father->moveCount + father->captureCount;
  if (total < 1) return MergeOutcome::NOT_FOUND;
  if (total > MAX_MOVES) total = MAX_MOVES;
  int32_t i = 0;
  while (i < total && father->remoteId[i] != result.workId) ++i;
  if (i == total) return MergeOutcome::NOT_FOUND;

  father->remoteId[i] = REMOTE_FINISHED;
  father->childNodes[i] = result.nodeCount;
  if (context.counters != nullptr) {
    ++context.counters->resultsMerged;
    context.counters->mergedNodes += result.nodeCount;
  }
  if ((result.fatherState & SEARCHING_FATHER_STATES) == 0 ||
      (father->state & MERGING_STATES) == 0) {
    return MergeOutcome::COUNTED;
  }

  const int16_t v = result.value;
  if (v >= SCORE_ILLEGAL_BELOW) ++father->legalCount;
  // A move that failed low came back cheaply: the father may have one more out (work_giving.h).
  if (v <= father->nwAlpha && father->givingSlots < MAX_MOVES) ++father->givingSlots;
  const bool raised = v > father->nwAlpha && v < father->beta;
  if (v > father->nwAlpha) father->nwAlpha = v;
  father->nwBeta = int16_t(father->nwAlpha + 1);
  if (raised && context.communicator != nullptr && context.policy == WorkPolicy::ADAPTIVE) {
    SendBoundUpdates(*context.communicator, *father, job->searchId);
  }
  if (v <= father->bestScore) return MergeOutcome::COUNTED;

  if (result.lineLength < 1) {
    CommPrint{}.Print(rank, "Result 1/2: improvement, but no move\n");
    return MergeOutcome::COUNTED;
  }
  *father->bestOut = result.line[0];
  if (result.line[0].from == 0 && result.line[0].to == 0) {
    CommPrint{}.Print(rank, "error:received a strange move!!\n");
  }
  if (father->ply >= 0 && father->ply < RESULT_LINE_PLY_LIMIT) {
    AdoptLine(job->pvTable, father->ply, result);
  }
  father->bestScore = v;
  if (context.rootScore != nullptr && father->ply == 0) {
    *context.rootScore = v;
    if (context.rootLines != nullptr) {
      context.rootLines->RootImproved(v, father->entryAlpha, father->entryBeta, father->depth,
                                      job->pvTable.RootLine());
    } else {
      Report(context.reporter, "info score cp %d depth %d pv %s\n", int(father->bestScore),
             int(father->depth),
             context.rootPosition != nullptr
                 ? LegalLineToText(*context.rootPosition, job->pvTable.RootLine())
                 : LineToText(job->pvTable.RootLine()));
    }
  }
  if (v < father->beta) return MergeOutcome::IMPROVED;

  // Cut-off. The board is still in the position of the top node, so the store goes first. The
  // refutation is shared as the job search shares its own cut-offs: the process that searches
  // this node in the next iteration must try it first, or it searches all the node's moves.
  if (context.table != nullptr) {
    context.table->Store(*father->bestOut, BOUND_LOWER, father->beta, father->depth,
                         result.fatherKey, result.fatherCastling, result.fatherEnPassant,
                         father->side);
  }
  if (context.communicator != nullptr && context.policy == WorkPolicy::ADAPTIVE) {
    ShareTableStore(*context.communicator, result.fatherKey, result.fatherCastling,
                    result.fatherEnPassant, father->side, *father->bestOut, BOUND_LOWER,
                    father->beta, father->depth);
  }
  if (context.counters != nullptr) ++context.counters->cutOffs;
  FinishFather(*job, father);
  return MergeOutcome::CUT_OFF;
}

}  // namespace quorvane
