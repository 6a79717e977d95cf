#include "search/fixed_depth_search.h"

#include "search/search_node.h"
#include "search/search_stats.h"

namespace quorvane {

FixedDepthResult SearchToDepth(ChessJob& job, int depth, TranspositionTable* table) {
  static uint64_t rootCounters[MAX_MOVES];
  static Move previousMove;
  static Move bestMove;
  static int16_t rootScore;
  for (uint64_t& c : rootCounters) c = 0;
  previousMove = NullMove();
  bestMove = NoMove();

  RootNodeSpec spec{};
  spec.alpha = SCORE_WORST;
  spec.beta = SCORE_KING_CAPTURE;
  spec.depth = int16_t(depth);
  spec.nodeType = 1;
  spec.side = job.pos.sideToMove;
  spec.parentCount = rootCounters;
  spec.moveIn = &previousMove;
  spec.bestOut = &bestMove;
  spec.resultSlot = &rootScore;
  SearchNode* root = MakeRootNode(spec);
  job.nodeStack = &job.stack;
  job.stack.Push(root);

  const uint32_t serialBefore = nodeSerial;
  while (!job.stack.Empty()) job.StepJob(&job.stack, table);
  return FixedDepthResult{int16_t(-rootScore), bestMove, uint64_t(nodeSerial - serialBefore)};
}

}  // namespace quorvane
