#pragma once
// Answering a work request: one sub-tree of a running search, or NO_WORK_MESSAGE.
//
// Work comes only from a node that is in its move loop (waiting for the child of its current
// move, first search or re-search) and has finished its first move, and only among the moves
// after the one it searches itself; the first such move not yet given away is given. Which node
// gives is the policy's choice (work_policy.h): under the classic policy the node nearest the
// root of each job, and a job whose shallowest such node has nothing left to give offers nothing,
// whatever deeper nodes could; under the adaptive policy the node with the most remaining depth
// over all nodes of all jobs, counted one ply less for a node expected to cut off, provided it
// has at least MIN_ADAPTIVE_FATHER_DEPTH. When the requester gave one of the jobs, only the jobs
// it gave are looked at: it may be waiting for their results (holder_asking.h), and a piece of
// them brings those results nearer, where a piece from elsewhere would hold its waiting job up
// behind unrelated work. The master's helper piece (HandlerContext::helperJobs) is looked at
// beside its job list by the same rules. Past FALLEN_PV_RANKS the adaptive policy also limits
// how many moves a node of the principal variation has out while its moves so far score below
// the exact value its table entry gave it.
#include <cstdint>

#include "distributed/handler_context.h"
#include "distributed/work_policy.h"

namespace quorvane {

// A node to give from, and the move: the father is the node `below` nodes above the bottom of
// job's stack, and `index` its move. No father when nothing may be given.
struct WorkChoice {
  ChessJob* job = nullptr;
  SearchNode* father = nullptr;
  int32_t below = 0;
  int32_t index = -1;
};

// `ranks` is the number of processes of the search: past FALLEN_PV_RANKS a node of the principal
// variation whose moves so far score below the exact value its table entry gave it has at most
// its givingSlots moves given away at once.
WorkChoice ChooseWork(const JobList& jobs, WorkPolicy policy, int32_t requester = -1,
                      int32_t ranks = 1);

// Up to this many processes every node gives as many of its moves as are asked for: this
// machine's rank counts have not been timed with the limit.
constexpr int32_t FALLEN_PV_RANKS = 14;

// Sends one WORK_MESSAGE or one NO_WORK_MESSAGE to `requester`, by the process's policy. True
// when work was given.
bool GiveWork(const HandlerContext& context, int32_t requester);

}  // namespace quorvane
