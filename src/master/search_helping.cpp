// The master helps while its search waits: the holders of the waiting node's moves are asked for
// work, and a piece one of them hands over is searched in the helper job (adaptive policy).
#include "distributed/job_stopping.h"
#include "master/chess_master.h"
#include "master/search_control.h"

namespace quorvane {

ChessJob* ChessMaster::RunningSearchJob() {
  if (searchActive == 0 || searchControl.localSearch == 0) return nullptr;
  for (Job* entry = jobList.Front(); entry != nullptr; entry = entry->next) {
    ChessJob* job = ChessJob::FromJob(entry);
    if (job->jobId == searchControl.currentJobId && !job->stack.Empty()) return job;
  }
  return nullptr;
}

void ChessMaster::AskHolder(Communicator& communicator, const ChessJob& waiting) {
  if (!holders.AskNext(communicator, *waiting.stack.TopNode())) return;
  helpRequestPending = true;
  stats.RequestSent();
}

// Work arriving when no search runs, or for an older one, goes back: its giver searches the move
// itself. Work that cannot be searched is refused the same way; every refusal is counted by kind.
void ChessMaster::TakeHelperWork(Communicator& communicator, const Message& message) {
  const int32_t rank = communicator.Rank();
  const int32_t giver = message.header.source;
  helpRequestPending = false;
  stats.AnswerReceived(true);
  const WorkReading reading = taken.Decode(message, rank);
  if (reading == WorkReading::UNREADABLE) return;
  if (reading == WorkReading::NAMED_ONLY) {
    RefuseHelperWork(communicator, giver, RefusalKind::CORRUPT);
    return;
  }
  const ChessJob* search = RunningSearchJob();
  if (search == nullptr || !helperJobs.Empty() || taken.work.searchId < gameJob.searchId) {
    RefuseHelperWork(communicator, giver, RefusalKind::STALE);
    return;
  }
  RefusalKind kind = RefusalKind::CORRUPT;
  if (!taken.IsPlausible(true, search->baseSearchId, rank, &kind)) {
    RefuseHelperWork(communicator, giver, kind);
    return;
  }
  ChessJob* helper = TakeJob();
  helper->reporter = &console;
  WorkBase base;
  base.position = &searchRoot;
  base.seqThreshold = gameJob.seqThreshold;
  base.setupTag = gameJob.setupTag;
  SetUpAtBase(*helper, base, &communicator, nullptr, this);
  helperJobs.PushFront(helper);
  if (!taken.Start(*helper, giver, search->baseSearchId, rank)) {
    helperJobs.Remove(helper);
    GiveBackJob(helper);
    RefuseHelperWork(communicator, giver, RefusalKind::CORRUPT);
    return;
  }
  stats.PieceTaken();
}

void ChessMaster::RefuseHelperWork(Communicator& communicator, int32_t giver, RefusalKind kind) {
  stats.counts.CountRefusal(kind);
  taken.SendRefusal(communicator, giver);
}

void ChessMaster::StepHelper(Communicator& communicator, ChessJob& helper) {
  if (!helper.stack.Empty()) {
    StepJobSlice(helper, table, communicator);
    return;
  }
  if (TakenWork::PushResearch(helper)) return;
  taken.SendResult(communicator, helper);
  helperJobs.Remove(&helper);
  GiveBackJob(&helper);
  stats.PieceFinished(true);
}

// The giver no longer needs the helper's result: the job is unwound and dropped, nothing sent.
bool ChessMaster::StopHelper(Communicator& communicator, const Message& message) {
  HandlerContext context = Context(communicator);
  context.jobs = &helperJobs;
  return StopJob(context, message.header.source, message.header.workId, message.header.searchId);
}

// An unfinished helper job when its search ends: no one waits for its result any more (its
// giver's job is stopped from the master's search root), so it is dropped unreported.
void ChessMaster::DropHelper() { DropEveryJob(helperJobs); }

}  // namespace quorvane
