#pragma once
// What the message handlers shared by master and workers work on: the calling rank's own job
// list, table, search-position job, work-id counter and message buffers. The rank's SearchPeer
// builds one context from what it owns and what its role links in, and passes it to GiveWork,
// MergeResult, StopJob and the table handlers; the handlers keep no state of their own between
// messages.
#include <cstdint>

#include "distributed/victim_choice.h"
#include "distributed/wire/result_message.h"
#include "distributed/wire/table_messages.h"
#include "distributed/wire/work_message.h"
#include "distributed/work_id.h"
#include "distributed/work_policy.h"
#include "frame/communicator.h"
#include "frame/reporter.h"
#include "search/chess_job.h"
#include "search/node_stack.h"
#include "search/transposition_table.h"

namespace quorvane {

// Running totals of the handlers' work, for the summary a role writes to its log when it ends.
struct HandlerCounters {
  uint32_t workGiven = 0;
  uint32_t noWorkSent = 0;  // requests answered with NO_WORK_MESSAGE
  uint32_t resultsMerged = 0;
  uint64_t mergedNodes = 0;  // job-search nodes the merged results report
  uint32_t cutOffs = 0;      // results that reached the father's beta
  uint32_t jobsStopped = 0;
  uint32_t requestsAnsweredEarly = 0;  // answered from inside a search step
};

// The room the handlers build and decode messages in, owned by the peer: one per rank, reused
// by every message, so handling allocates nothing. Nothing in it outlives the handler call.
struct HandlerBuffers {
  WorkMessage work;  // the piece of work GiveWork hands out
  uint8_t workPayload[WORK_MAX_BYTES] = {};
  ResultMessage result;  // the result MergeResult folds in
  uint8_t tableAnswer[TABLE_ANSWER_BYTES] = {};
};

// Where the master shows a result from another process that improves its root: the line gets
// the master's own figures (time, nodes) and score form. The node's score is seen from the side to
// move at the root, as is its window at entry.
class RootLineSink {
 public:
  virtual void RootImproved(int score, int alpha, int beta, int depth, const Move* line) = 0;

 protected:
  ~RootLineSink() = default;
};

struct HandlerContext {
  Communicator* communicator = nullptr;
  WorkPolicy policy = WorkPolicy::ADAPTIVE;  // the rank's, as its role was made with
  JobList* jobs = nullptr;
  TranspositionTable* table = nullptr;       // may be null before the first table exists
  const ChessJob* searchPosition = nullptr;  // its searchTag goes out with work
  WorkIdCounter* workIds = nullptr;
  HandlerBuffers* buffers = nullptr;
  // Set on the master only: a result that improves a root node is stored here and reported as
  // an "info score" line.
  int16_t* rootScore = nullptr;
  // Set on the master only: the position its search started from, on which a reported line is
  // replayed so that it is printed only as far as its moves are legal.
  const Position* rootPosition = nullptr;
  HandlerCounters* counters = nullptr;  // optional
  Reporter* reporter = nullptr;         // where the root report goes; null: nowhere
  // Set on the master only: shows a root improvement instead of the reporter's plain line.
  RootLineSink* rootLines = nullptr;
  // Optional: what a worker learns about the others from their requests (for its own asking).
  VictimChoice* peers = nullptr;
  // Set on the master only: the piece of another process it searches apart from its job list.
  // Work is given from it, and its nodes take the results, refusals, bounds and table answers of
  // what it gave, as the job list's nodes do.
  JobList* helperJobs = nullptr;

  int32_t Rank() const { return communicator != nullptr ? communicator->Rank() : 0; }
};

// Hands every job of the context to `visit`, the job list's from its head first, then the helper
// piece; stops at the first for which `visit` returns true, and returns whether one did.
template <typename Visit>
bool AnyJob(const HandlerContext& context, Visit visit) {
  for (const JobList* list : {context.jobs, context.helperJobs}) {
    if (list == nullptr) continue;
    for (Job* entry = list->Front(); entry != nullptr; entry = entry->next) {
      if (visit(*ChessJob::FromJob(entry))) return true;
    }
  }
  return false;
}

// The first node, over the jobs as AnyJob hands them and each stack from the bottom, for which
// `test` is true; its job goes to *owner. Null when none is.
template <typename Test>
SearchNode* FindNode(const HandlerContext& context, Test test, ChessJob** owner) {
  SearchNode* found = nullptr;
  AnyJob(context, [&](ChessJob& job) {
    found = FindInStack(job.stack, test);
    if (found != nullptr) *owner = &job;
    return found != nullptr;
  });
  return found;
}

}  // namespace quorvane
