/*
 * Messages for this rank are handed to their handlers with a context built afresh for each, and
 * work from other ranks passes through ReadWork, CheckWork and StartPiece, then through StepPiece
 * turn by turn. The piece read last sits in the single member `taken`, so the first three calls
 * must finish with one piece before the next is read. A piece that fails CheckWork or StartPiece
 * is answered with a refusal.
 */
#include "distributed/search_peer.h"

#include "distributed/bound_updates.h"
#include "distributed/job_stopping.h"
#include "distributed/refused_work.h"
#include "distributed/result_merging.h"
#include "distributed/table_handlers.h"
#include "distributed/work_giving.h"
#include "distributed/work_policy.h"
#include "search/job_slice.h"

namespace quorvane {

SearchPeer::SearchPeer(RankClock& clock) : service(clock), holders(clock) {
  searchContext.stopGivenChildren = true;
  stats.Attach(searchContext.stats, clock);
}

// Call this before InstallService, which passes the policy on by value and installs nothing unless
// it is adaptive.
void SearchPeer::SetPolicy(WorkPolicy rankPolicy) {
  policy = rankPolicy;
  roleView.policy = rankPolicy;
  // A result or a stop may concern the very search a slice steps.
  searchContext.endSliceWhenMessagesWait = rankPolicy == WorkPolicy::ADAPTIVE;
}

SearchPeer::~SearchPeer() {
  // The hooks point into this object, so they go before the jobs and members they would use.
  service.Remove();
  GiveBackJobs();
}

void SearchPeer::GiveBackJobs() {
  while (!jobs.Empty()) Release(jobs, *ChessJob::FromJob(jobs.Front()));
}

// The context only borrows the peer's parts and must not outlive them. Building it for each use
// also picks up a table that ResizeTable has replaced since.
HandlerContext SearchPeer::Context(Communicator& communicator) {
  HandlerContext context = roleView;
  context.communicator = &communicator;
  context.jobs = &jobs;
  context.table = table.get();
  context.workIds = &workIds;
  context.buffers = &buffers;
  context.counters = &stats.counts.handlers;
  // What the requests tell about the others is used by the adaptive asking only.
  if (policy != WorkPolicy::ADAPTIVE) context.peers = nullptr;
  return context;
}

HandlerContext SearchPeer::ContextOf(void* peer, Communicator& communicator) {
  return static_cast<SearchPeer*>(peer)->Context(communicator);
}

void SearchPeer::InstallService(Communicator& communicator) {
  service.Install(searchContext, communicator, policy, this, &SearchPeer::ContextOf);
}

void SearchPeer::HandleShared(Communicator& communicator, Message& message) {
  const HandlerContext context = Context(communicator);
  switch (message.header.tag) {
    case WORK_REQUEST_MESSAGE:
      GiveWork(context, message.header.source);
      break;
    case RESULT_MESSAGE:
      MergeResult(context, message);
      break;
    case WORK_REFUSED_MESSAGE:
      TakeBackRefusedWork(context, message);
      break;
    case BOUND_MESSAGE:
      ApplyBoundUpdate(context, message);
      break;
    case STOP_MESSAGE:
      // A stop is described by the header alone; no payload is decoded.
      StopJob(context, message.header.source, message.header.workId, message.header.searchId);
      break;
    default:
      HandleTableMessage(context, message);
      break;
  }
}

void SearchPeer::EnsureTable() {
  if (table != nullptr) return;
  table = std::make_unique<TranspositionTable>(tableEntries);
  table->Reset(1);
}

void SearchPeer::ResizeTable(uint32_t entries) {
  tableEntries = entries;
  // Without a table only the size is remembered, for EnsureTable to use later. The old table is
  // freed before the new one is made, so the two never take up memory together.
  if (table != nullptr && table->Size() != entries) {
    table.reset();
    EnsureTable();
  }
}

bool SearchPeer::AskHolder(Communicator& communicator, const ChessJob& waiting) {
  // The waiting job must have a node on its stack. The request is counted only if one was sent.
  if (!holders.AskNext(communicator, *waiting.stack.TopNode())) return false;
  stats.RequestSent();
  return true;
}

bool SearchPeer::ReadWork(Communicator& communicator, const Message& message) {
  // The answer is counted before decoding, so unreadable work also counts as an answer.
  stats.AnswerReceived(true);
  const WorkReading reading = taken.Decode(message, communicator.Rank());
  // This reading is the one that can be refused, since the refusal has to name the work. Other
  // failed readings return false with no reply.
  if (reading == WorkReading::NAMED_ONLY) {
    RefuseWork(communicator, message.header.source, RefusalKind::CORRUPT);
  }
  return reading == WorkReading::DECODED;
}

bool SearchPeer::CheckWork(Communicator& communicator, int32_t giver, bool loaded,
                           int32_t baseSearchId) {
  // CORRUPT is the kind reported unless IsPlausible sets another.
  RefusalKind kind = RefusalKind::CORRUPT;
  if (taken.IsPlausible(loaded, baseSearchId, communicator.Rank(), &kind)) return true;
  RefuseWork(communicator, giver, kind);
  return false;
}

bool SearchPeer::StartPiece(Communicator& communicator, JobList& list, ChessJob& job, int32_t giver,
                            int32_t baseSearchId) {
  if (!taken.Start(job, giver, baseSearchId, communicator.Rank())) {
    // The board is back at the search position, so the job object stays reusable.
    Release(list, job);
    RefuseWork(communicator, giver, RefusalKind::CORRUPT);
    return false;
  }
  stats.PieceTaken();
  return true;
}

void SearchPeer::StepPiece(Communicator& communicator, JobList& list, ChessJob& job) {
  // With the limit at 14 this applies from 15 ranks on. It is tested before the slice so that no
  // more nodes are spent on a stale piece. The hand-back stands in for the result, and `job` must
  // not be touched after DropJob.
  if (policy == WorkPolicy::ADAPTIVE && communicator.Size() > HAND_BACK_RANKS &&
      IsStalePiece(job)) {
    SendHandBack(communicator, job);
    DropJob(list, &job);
    return;
  }
  if (!job.stack.Empty()) {
    StepJobSlice(job, table.get(), communicator);
    return;
  }
  // An empty stack means the search so far is complete. If a re-search was pushed, the next call
  // steps it like the first search; otherwise the result is due.
  if (TakenWork::PushResearch(job)) return;
  // The result is built from the job, so it is sent before the job is released.
  taken.SendResult(communicator, job);
  Release(list, job);
  stats.PieceFinished(!jobs.Empty());
}

// Work that cannot be searched still gets an answer, or its father would wait for it for ever:
// the refusal gives the move back to the father, which searches it itself.
void SearchPeer::RefuseWork(Communicator& communicator, int32_t giver, RefusalKind kind) {
  // The refusal is made from `taken`, so it must be sent before another piece is decoded.
  stats.counts.CountRefusal(kind);
  taken.SendRefusal(communicator, giver);
}

void SearchPeer::Release(JobList& list, ChessJob& job) {
  // The job leaves the list before it is given back, so the list never holds a job that may be
  // reused.
  list.Remove(&job);
  GiveBackJob(&job);
}

}  // namespace quorvane
