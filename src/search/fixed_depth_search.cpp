#include "search/fixed_depth_search.h"

#include "search/search_node.h"
#include "search/search_stats.h"

namespace quorvane {

FixedDepthResult SearchToDepth(ChessJob& job, int depth, TranspositionTable* table,
                               SearchCutOff cutOff) {
  static uint64_t rootCounters[MAX_MOVES];
  static Move previousMove;
  static Move bestMove;
  static int16_t rootScore;
  for (uint64_t& c : rootCounters) c = 0;
  previousMove = NullMove();
  bestMove = NoMove();

  RootNodeSetup setup{};
  setup.alpha = SCORE_WORST;
  setup.beta = SCORE_KING_CAPTURE;
  setup.depth = int16_t(depth);
  setup.nodeType = 1;
  setup.side = job.pos.sideToMove;
  setup.parentCount = rootCounters;
  setup.moveIn = &previousMove;
  setup.bestOut = &bestMove;
  setup.resultSlot = &rootScore;
  SearchNode* root = MakeRootNode(setup);
  job.nodeStack = &job.stack;
  job.stack.Push(root);

  const uint32_t serialBefore = nodeSerial;
  while (!job.stack.Empty()) {
    job.StepJob(&job.stack, table);
    if (cutOff.test != nullptr && !job.stack.Empty() && bestMove.from != NO_MOVE &&
        cutOff.test(cutOff.context)) {
      job.UnwindStack(&job.stack);
      job.TakeBackPath();
      return FixedDepthResult{int16_t(-rootScore), bestMove, uint64_t(nodeSerial - serialBefore),
                              true};
    }
  }
  return FixedDepthResult{int16_t(-rootScore), bestMove, uint64_t(nodeSerial - serialBefore),
                          false};
}

}  // namespace quorvane
