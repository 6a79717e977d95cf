#pragma once
// Abandoning a node: taking the top node of a job's stack off without a result, when a cut-off
// or a table answer makes its search useless. Unlike a job being stopped as a whole, an abandoned
// node passes its node counts up, so the counts of the node that goes on stay complete.
#include "search/chess_job.h"
#include "search/search_node.h"

namespace quorvane {

// Adds the node's counts to the counter its parentCount names, as a finishing node does (for a
// root also the per-move counters). A node not yet entered has counted nothing and adds nothing.
void PassNodeCountsUp(const SearchNode& node);

// Pops the top node of job's stack, takes back the move it has on the board, passes its counts
// up, stops the children it gave away and gives the block back. Nothing is written for its score.
// Does nothing on an empty stack.
void AbandonTopNode(ChessJob& job);

}  // namespace quorvane
