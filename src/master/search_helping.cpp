// The master helps while its search waits: the holders of the waiting node's moves are asked for
// work, and a piece one of them hands over is searched in the helper job (adaptive policy).
#include "distributed/job_stopping.h"
#include "master/chess_master.h"
#include "master/search_control.h"

namespace quorvane {

ChessJob* ChessMaster::RunningSearchJob() {
  if (!searchActive || !searchControl.localSearch) return nullptr;
  for (Job* entry = peer.jobs.Front(); entry != nullptr; entry = entry->next) {
    ChessJob* job = ChessJob::FromJob(entry);
    if (job->jobId == searchControl.currentJobId && !job->stack.Empty()) return job;
  }
  return nullptr;
}

// Work arriving when no search runs, or for an older one, goes back: its giver searches the move
// itself. Work that cannot be searched is refused the same way; every refusal is counted by kind.
void ChessMaster::TakeHelperWork(Communicator& communicator, const Message& message) {
  const int32_t giver = message.header.source;
  helpRequestPending = false;
  if (!peer.ReadWork(communicator, message)) return;
  const ChessJob* search = RunningSearchJob();
  if (search == nullptr || !helperJobs.Empty() || peer.taken.work.searchId < gameJob.searchId) {
    peer.RefuseWork(communicator, giver, RefusalKind::STALE);
    return;
  }
  if (!peer.CheckWork(communicator, giver, true, search->baseSearchId)) return;
  ChessJob* helper = TakeJob();
  helper->reporter = &console;
  WorkBase base;
  base.position = &searchRoot;
  base.seqThreshold = gameJob.seqThreshold;
  base.setupTag = gameJob.setupTag;
  StopThrough(peer.searchContext, communicator);
  SetUpAtBase(*helper, base, &peer.searchContext);
  helperJobs.PushFront(helper);
  peer.StartPiece(communicator, helperJobs, *helper, giver, search->baseSearchId);
}

// The giver no longer needs the helper's result: the job is unwound and dropped, nothing sent.
bool ChessMaster::StopHelper(Communicator& communicator, const Message& message) {
  HandlerContext context = peer.Context(communicator);
  context.jobs = &helperJobs;
  return StopJob(context, message.header.source, message.header.workId, message.header.searchId);
}

// An unfinished helper job when its search ends: no one waits for its result any more (its
// giver's job is stopped from the master's search root), so it is dropped unreported.
void ChessMaster::DropHelper() { DropEveryJob(helperJobs); }

}  // namespace quorvane
