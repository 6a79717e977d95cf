#include "search/node_teardown.h"

#include "search/node_stack.h"

namespace quorvane {

void PassNodeCountsUp(const SearchNode& node) {
  const int32_t count = node.moveCount < MAX_MOVES ? node.moveCount : MAX_MOVES;
  uint64_t sum = node.ownNodes;
  for (int32_t j = 0; j < count; ++j) sum += node.childNodes[j];
  *node.parentCount += sum;
  if (node.ply == 0) {
    for (int32_t j = 0; j < count; ++j) node.parentCount[j] = node.childNodes[j];
  }
}

void Quorvane::TearDownTopNode(NodeStack* stack, NodeTeardown how) {
  SearchNode* node = stack->TopNode();
  if (node == nullptr) return;
  stack->Pop();
  if (how.takeBackMove) TakeBackNodeMove(*node);
  // Between steps the top node may be a child pushed and not yet entered (the null-move child
  // waits a turn so): its block still holds the counts and remote slots of its last use. A node
  // finishing in its own step has been entered, even when it finishes still in NODE_NEW.
  const bool entered = !how.takeBackMove || NodeEntered(node->state);
  if (entered && how.passCountsUp) PassNodeCountsUp(*node);
  if (entered && how.stopChildren) StopGivenChildren(*node);
  GiveBackNode(node);
}

void AbandonTopNode(ChessJob& job) { job.TearDownTopNode(&job.stack, TEARDOWN_BETWEEN_STEPS); }

void AbandonNodesAbove(ChessJob& job, const SearchNode& node) {
  while (!job.stack.Empty() && job.stack.TopNode() != &node) AbandonTopNode(job);
}

}  // namespace quorvane
