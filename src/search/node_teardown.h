#pragma once
// Taking nodes off a job's stack. A node leaves its stack in one of three ways, all through
// Quorvane::TearDownTopNode:
// - it finishes in its own step (the job search's finish): its move is taken back already, its
//   counts go up, the children it gave away are stopped;
// - it is taken off between steps with its counts passed up: abandoned because a cut-off or a
//   table answer below it made its search useless, or finished there by a result from another
//   process. Its move is still on the board and is taken back; the node that goes on keeps
//   complete counts;
// - it is unwound with its whole search (a stopped search or job): its move is taken back and
//   its children stopped, nothing is reported, counts included.
#include "search/chess_job.h"
#include "search/search_node.h"

namespace quorvane {

// What happens to a node taken off its stack besides the pop and the return of its block.
struct NodeTeardown {
  // The node's current or null move (as its state says) is still made and is taken back. Set for
  // every node taken off between steps; such a node may also be a child pushed and not yet
  // entered, which has nothing on the board, counted nothing and gave nothing away.
  bool takeBackMove;
  bool passCountsUp;  // its counts go to the counter at parentCount (for a root, per move too)
  bool stopChildren;  // every process holding one of its children gets a STOP_MESSAGE
};

constexpr NodeTeardown TEARDOWN_IN_STEP{false, true, true};
constexpr NodeTeardown TEARDOWN_BETWEEN_STEPS{true, true, true};
constexpr NodeTeardown TEARDOWN_UNWIND{true, false, true};

// Adds the node's counts to the counter its parentCount names: the counts of its moves and of its
// null-move sub-tree; a root (ply 0) also leaves each move's count in the per-move counters.
void PassNodeCountsUp(const SearchNode& node);

// Takes the top node of job's stack off between steps, without a result. Does nothing on an
// empty stack.
void AbandonTopNode(ChessJob& job);
// Abandons every node above `node` on job's stack, top first: `node` is on top afterwards.
void AbandonNodesAbove(ChessJob& job, const SearchNode& node);

}  // namespace quorvane
