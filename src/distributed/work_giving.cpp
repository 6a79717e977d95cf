#include "distributed/work_giving.h"

#include "distributed/wire/work_message.h"
#include "frame/message.h"
#include "search/node_stack.h"
#include "search/search_node.h"
#include "search/transposition_table.h"

namespace quorvane {
namespace {

// The node type of a node expected to cut off: a later move of a PV node, and every move of a
// node expected to fail low (SuccessorType, search/engine.h).
constexpr uint8_t EXPECTED_CUT_NODE_TYPE = 2;

// What a father offers under the adaptive policy: its remaining depth, one ply less for a node
// expected to cut off. Such a node has already failed to cut off with its first move, but one of
// its next moves may still do it, and then every move given away after that one is searched for
// nothing; a node that must search all its moves wastes none.
int32_t GivingDepth(const SearchNode& n) {
  return n.nodeType == EXPECTED_CUT_NODE_TYPE ? n.depth - 1 : n.depth;
}

// A node of the principal variation whose moves so far score below the exact value its table
// entry gave it (the iteration before found that value, one ply less deep): one of its later
// moves is likely to reach that value. Each move given now goes out against the lower bound, and
// against a bound below its value the reply node, expected to cut off, finds no refutation and
// searches every reply. One process finds one such move; many find one each, and every worker
// holds the root of a full sub-tree with no one left to help it. Simulated, one position to
// depth 13: where the first move of such a node fell 5 below the table's 0, every worker held
// one of its later moves for seconds, and the deepest iteration searched 5 to 20 times one
// rank's nodes.
bool IsFallenPvNode(const SearchNode& n) {
  return n.nodeType == ROOT_NODE_TYPE && n.tableBound == BOUND_EXACT &&
         n.tableDepth >= n.depth - 1 && n.nwAlpha < n.tableScore;
}

// Such a node has at most givingSlots of its moves out: one at the start of its move loop, and one
// more for each given move that came back failing low. Where the value has really fallen its
// moves fail low cheaply and the slots grow with each; where a later move reaches the value, the
// moves out against the lower bound are few, and the workers help below them. Simulated, the
// same position to depth 13, eleven runs on 16 to 512 ranks: 27 % less time, all six
// blow-ups gone (one run blew up that had not); two positions to depth 12, 53 runs on 16 to 1024
// ranks: 1.5 % more time, 25 of them faster.
bool SlotsFull(const SearchNode& n) {
  int32_t total = n.moveCount + n.captureCount;
  if (total > MAX_MOVES) total = MAX_MOVES;
  int32_t held = 0;
  for (int32_t i = 0; i < total; ++i) held += HeldRemotely(n.remoteId[i]) ? 1 : 0;
  return held >= n.givingSlots;
}

bool IsCandidate(const SearchNode& n) {
  return (n.state == NODE_AWAIT_CHILD || n.state == NODE_AWAIT_RESEARCH) && n.current > 0 &&
         n.current + 1 < n.moveCount + n.captureCount;
}

// The first move after the current one that is neither given away nor finished, nor handed back
// by a process that could not take it; -1 when none.
int32_t FirstFreeMove(const SearchNode& n) {
  int32_t total = n.moveCount + n.captureCount;
  if (total > MAX_MOVES) total = MAX_MOVES;
  for (int32_t i = n.current + 1; i < total; ++i) {
    if (n.remoteId[i] == REMOTE_NOT_GIVEN && n.remoteRank[i] != REMOTE_RANK_KEPT) return i;
  }
  return -1;
}

// Builds and sends the WORK_MESSAGE for child `index` of `father`, the node `below` nodes above
// the bottom of job's stack. False (nothing sent, nothing marked) when the path would not fit.
bool Give(const HandlerContext& context, ChessJob& job, SearchNode& father, int32_t below,
          int32_t index, int32_t requester) {
  const int32_t pathCount = job.pos.pathCount < 0 ? 0 : job.pos.pathCount;
  const int32_t lastPathIndex = pathCount + below;
  if (lastPathIndex >= WORK_MAX_PATH_MOVES) return false;

  WorkMessage& work = context.buffers->work;
  work.workId = context.workIds->Draw();
  work.fatherPly = father.ply;
  work.fatherDepth = father.depth;
  work.fatherNullDepth = father.nullDepth;
  work.fatherAlpha = father.alpha;
  work.fatherBeta = father.beta;
  work.fatherNwAlpha = father.nwAlpha;
  work.fatherNwBeta = father.nwBeta;
  work.fatherBestScore = father.bestScore;
  work.fatherState = father.state;
  work.lastPathIndex = lastPathIndex;
  work.childIndex = index;
  work.baseSearchId = job.baseSearchId;
  work.fatherNodeType = father.nodeType;
  work.fatherCarryA = father.carryA;
  work.fatherCarryB = father.carryB;
  work.searchTag = context.searchPosition->searchTag;
  // The giving job's own id: its stop and its bound updates name the piece by it.
  work.searchId = job.searchId;
  work.fatherFlags = father.flags;
  work.fatherParentFlags = father.parentFlags;
  work.fatherExtraB = father.extraB;
  work.fatherExtraA = father.extraA;
  work.fatherTableAuxMove = father.tableAuxMove;
  work.fatherCurrentMove = father.currentMove;
  work.fatherHandle = father.handle;

  int32_t k = 0;
  for (int32_t i = 0; i < pathCount; ++i) work.path[k++] = job.pos.path[i].move;
  FindInStack(job.stack, [&](const SearchNode& n) {
    if (&n == &father) return true;
    work.path[k++] = n.currentMove;
    return false;
  });
  work.path[k] = father.moveList[index];

  uint8_t* payload = context.buffers->workPayload;
  const int length = EncodeWorkMessage(work, payload);
  if (length == 0) return false;
  father.remoteId[index] = work.workId;
  father.remoteRank[index] = requester;
  SendPayload(*context.communicator, WORK_MESSAGE, requester, payload, length);
  if (context.counters != nullptr) ++context.counters->workGiven;
  return true;
}

// classic: the shallowest candidate of each job decides for that job.
WorkChoice ChooseClassic(const JobList& jobs) {
  for (Job* entry = jobs.Front(); entry != nullptr; entry = entry->next) {
    ChessJob& job = *ChessJob::FromJob(entry);
    WorkChoice choice;
    FindInStack(job.stack, [&](SearchNode& n, int32_t below) {
      if (!IsCandidate(n)) return false;
      const int32_t index = FirstFreeMove(n);
      if (index >= 0) choice = WorkChoice{&job, &n, below, index};
      return true;
    });
    if (choice.father != nullptr) return choice;
  }
  return WorkChoice{};
}

bool CameFrom(const ChessJob& job, int32_t rank) {
  return job.fromWork && job.work.giverRank == rank;
}

bool AnyJobCameFrom(const JobList& jobs, int32_t rank) {
  for (Job* entry = jobs.Front(); entry != nullptr; entry = entry->next) {
    if (CameFrom(*ChessJob::FromJob(entry), rank)) return true;
  }
  return false;
}

// adaptive: every node of every job is looked at; the most giving depth wins, the node nearer
// the root (and the job nearer the head) on a tie. A requester that gave one of the jobs gets
// work of those jobs only.
WorkChoice ChooseAdaptive(const JobList& jobs, int32_t requester, int32_t ranks) {
  const bool limitFallenPv = ranks > FALLEN_PV_RANKS;
  WorkChoice best;
  const bool onlyItsJobs = requester >= 0 && AnyJobCameFrom(jobs, requester);
  for (Job* entry = jobs.Front(); entry != nullptr; entry = entry->next) {
    ChessJob& job = *ChessJob::FromJob(entry);
    if (onlyItsJobs && !CameFrom(job, requester)) continue;
    FindInStack(job.stack, [&](SearchNode& n, int32_t below) {
      if (!IsCandidate(n) || n.depth < MIN_ADAPTIVE_FATHER_DEPTH) return false;
      if (limitFallenPv && IsFallenPvNode(n) && SlotsFull(n)) return false;
      if (best.father != nullptr && GivingDepth(n) <= GivingDepth(*best.father)) return false;
      const int32_t index = FirstFreeMove(n);
      if (index >= 0) best = WorkChoice{&job, &n, below, index};
      return false;
    });
  }
  return best;
}

// The job list's choice, or the helper piece's where the master has one and it gives more depth.
WorkChoice ChooseForContext(const HandlerContext& context, WorkPolicy policy, int32_t requester) {
  const int32_t ranks = context.communicator != nullptr ? context.communicator->Size() : 1;
  const bool hasHelper = context.helperJobs != nullptr && !context.helperJobs->Empty();
  const WorkChoice helper =
      hasHelper ? ChooseWork(*context.helperJobs, policy, requester, ranks) : WorkChoice{};
  // The giver of the master's helper piece may be waiting for it: it gets work of that piece
  // only, as a worker's giver gets work of its own jobs only.
  if (hasHelper && AnyJobCameFrom(*context.helperJobs, requester)) return helper;
  const WorkChoice own = ChooseWork(*context.jobs, policy, requester, ranks);
  if (own.father == nullptr) return helper;
  if (helper.father == nullptr) return own;
  return GivingDepth(*helper.father) > GivingDepth(*own.father) ? helper : own;
}

}  // namespace

WorkChoice ChooseWork(const JobList& jobs, WorkPolicy policy, int32_t requester, int32_t ranks) {
  return policy == WorkPolicy::CLASSIC ? ChooseClassic(jobs)
                                       : ChooseAdaptive(jobs, requester, ranks);
}

bool GiveWork(const HandlerContext& context, int32_t requester) {
  const WorkChoice choice = ChooseForContext(context, context.policy, requester);
  if (context.peers != nullptr) context.peers->NoteIdle(requester);
  if (choice.father != nullptr &&
      Give(context, *choice.job, *choice.father, choice.below, choice.index, requester)) {
    // The piece is large enough to be given from again: the requester has work now.
    if (context.peers != nullptr && choice.father->depth > MIN_ADAPTIVE_FATHER_DEPTH) {
      context.peers->NoteHasWork(requester);
    }
    return true;
  }
  SendHeaderOnly(*context.communicator, NO_WORK_MESSAGE, requester);
  if (context.counters != nullptr) ++context.counters->noWorkSent;
  return false;
}

}  // namespace quorvane
