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

  SearchNode* root = TakeNode();
  root->alpha = SCORE_WORST;
  root->beta = SCORE_KING_CAPTURE;
  root->depth = int16_t(depth);
  root->ply = 0;
  root->nodeType = 1;
  root->parentCount = rootCounters;
  root->moveIn = &previousMove;
  root->moveInCapture = 0;
  root->side = job.pos.sideToMove;
  root->probeId = 0;
  root->nullMove = NullMove();
  root->bestOut = &bestMove;
  root->carryA = root->carryB = 0;
  root->tableMove = NoMove();
  root->tableAuxMove = NoMove();
  root->tableBound = root->tableAuxBound = root->tablePending = 0;
  root->flags = root->parentFlags = root->grandparentFlags = 0;
  root->extraA = root->extraB = 0;
  root->resultSlot = &rootScore;
  root->state = NODE_NEW;
  job.nodeStack = &job.stack;
  job.stack.Push(root);

  const uint32_t serialBefore = nodeSerial;
  while (!job.stack.Empty()) job.StepJob(&job.stack, table);
  return FixedDepthResult{int16_t(-rootScore), bestMove, uint64_t(nodeSerial - serialBefore)};
}

}  // namespace quorvane
