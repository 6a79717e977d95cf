/*
 * Runs one root search by pushing a root node and stepping the job until its stack is empty. The
 * root writes its best move and score through pointers to locals of SearchToDepth, so no node may
 * survive the return.
 */
#include "search/fixed_depth_search.h"

#include "search/search_node.h"

namespace quorvane {

FixedDepthResult SearchToDepth(ChessJob& job, int depth, TranspositionTable* table,
                               SearchCutOff cutOff) {
  // The root's links point here; the stack is empty (or unwound) before the function returns.
  uint64_t rootCounters[MAX_MOVES] = {};
  Move previousMove = NullMove();
  Move bestMove = NoMove();
  int16_t rootScore = 0;

  RootNodeSetup setup{};
  setup.alpha = SCORE_WORST;
  setup.beta = SCORE_KING_CAPTURE;
  setup.depth = int16_t(depth);
  setup.nodeType = ROOT_NODE_TYPE;
  setup.side = job.pos.sideToMove;
  setup.parentCount = rootCounters;
  setup.moveIn = &previousMove;
  setup.bestOut = &bestMove;
  setup.resultSlot = &rootScore;
  SearchNode* root = MakeRootNode(setup);
  job.nodeStack = &job.stack;
  job.stack.Push(root);

  // The counter is not reset here, so the node count is the difference from this value.
  const uint32_t serialBefore = job.context->nodeSerial;
  while (!job.stack.Empty()) {
    job.StepJob(&job.stack, table);
    // An empty stack means the root has just finished, so the test is not asked and the result
    // counts as complete.
    if (cutOff.test != nullptr && !job.stack.Empty() && bestMove.from != NO_MOVE &&
        cutOff.test(cutOff.context)) {
      // Node moves lie above the path moves on the board, so the stack is unwound first.
      job.UnwindStack(&job.stack);
      job.TakeBackPath();
      return FixedDepthResult{int16_t(-rootScore), bestMove,
                              uint64_t(job.context->nodeSerial - serialBefore), true};
    }
  }
  // The root reports its score as a child does, from the opponent's view; negating it gives the
  // side to move's.
  return FixedDepthResult{int16_t(-rootScore), bestMove,
                          uint64_t(job.context->nodeSerial - serialBefore), false};
}

}  // namespace quorvane
