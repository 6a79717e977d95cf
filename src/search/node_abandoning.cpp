/*
 * Removes a node that will not finish, while keeping the board and the node totals right for the
 * nodes below it.
 */
#include "search/node_abandoning.h"

namespace quorvane {

void PassNodeCountsUp(const SearchNode& node) {
  if (node.state == NODE_NEW) return;
  const int32_t count = node.moveCount < MAX_MOVES ? node.moveCount : MAX_MOVES;
  uint64_t sum = node.ownNodes;
  for (int32_t j = 0; j < count; ++j) sum += node.childNodes[j];
  *node.parentCount += sum;
  if (node.ply == 0) {
    for (int32_t j = 0; j < count; ++j) node.parentCount[j] = node.childNodes[j];
  }
}

void AbandonTopNode(ChessJob& job) {
  SearchNode* node = job.stack.TopNode();
  if (node == nullptr) return;
  job.stack.Pop();
  job.TakeBackNodeMove(*node);
  PassNodeCountsUp(*node);
  if ((node->state & 0xfff) != 0) job.StopGivenChildren(*node);
  // Comes last, because the steps above still read the node, and the pool may hand the block out
  // again.
  GiveBackNode(node);
}

}  // namespace quorvane
