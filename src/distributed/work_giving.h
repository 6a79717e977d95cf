#pragma once
// Answering a work request: one sub-tree of a running search, or NO_WORK_MESSAGE.
//
// Work comes only from a node that is in its move loop (waiting for the child of its current
// move, first search or re-search) and has finished its first move (on many processes also from
// a node that failed low before, see EARLY_ALL_NODE_RANKS), and only among the moves after the
// one it searches itself; the first such move not yet given away is given. Which node
// gives is the policy's choice (work_policy.h): under the classic policy the node nearest the
// root of each job, and a job whose shallowest such node has nothing left to give offers nothing,
// whatever deeper nodes could; under the adaptive policy the node with the most remaining depth
// over all nodes of all jobs, counted one ply less for a node expected to cut off, provided it
// has at least MIN_ADAPTIVE_FATHER_DEPTH. When the requester gave one of the jobs, only the jobs
// it gave are looked at: it may be waiting for their results (holder_asking.h), and a piece of
// them brings those results nearer, where a piece from elsewhere would hold its waiting job up
// behind unrelated work. The master's helper piece (HandlerContext::helperJobs) is looked at
// beside its job list by the same rules.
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

// Past EARLY_ALL_NODE_RANKS processes the adaptive policy does not wait for the first move of a
// node expected to fail low (node type 3, the first move of a node expected to cut off) whose
// table entry, from the previous iteration, failed low (an upper bound at or below its alpha): its
// later moves may be given while its first is searched. Such a node searches every move unless it
// cuts off after all, and its null window does not move with its first move's score, so a piece
// given early is searched as it would be after that move. On many processes the wait for first
// moves is what leaves most of them idle: a search waits for one chain of nodes each searching
// its first move, one process deep below the other (simulated, InfiniBand-class, the second
// scaling position to depth 11 on 256 ranks: the workers searched 46 % of the time in the last
// iteration, for 60 ms only 2 to 21 jobs existed). Simulated, the first two scaling positions to
// depth 11, seeds 1 to 4, on 256 ranks: 510 to 576 ms against 567 to 591, faster in every seed;
// on 64 and 128 ranks the seeds went either way. Without the table's word every node of that
// type giving early was slower on 64 ranks and no faster on 256.
constexpr int32_t EARLY_ALL_NODE_RANKS = 128;

// `processes`: the process count of the search (EARLY_ALL_NODE_RANKS).
WorkChoice ChooseWork(const JobList& jobs, WorkPolicy policy, int32_t requester = -1,
                      int32_t processes = 1);

// Sends one WORK_MESSAGE or one NO_WORK_MESSAGE to `requester`, by the process's policy. True
// when work was given.
bool GiveWork(const HandlerContext& context, int32_t requester);

}  // namespace quorvane
