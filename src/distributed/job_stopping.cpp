/*
 * Drops jobs whose results are no longer wanted and sends stops for moves given to other
 * processes. StopJob looks a job up and hands it to DropJob, which DropEveryJob uses too.
 * StopThrough installs the hook by which a search context sends its own stops.
 */
#include "distributed/job_stopping.h"

#include "search/search_node.h"

namespace quorvane {

bool StopJob(const HandlerContext& context, int32_t giver, int32_t workId, int32_t searchId) {
  // Work ids 0 and -1 are never drawn; a stop naming one would hit jobs that came from no work.
  if (!HeldRemotely(workId)) {
    CommPrint{}.Print(context.Rank(), "protocol error: stop with work id %d refused\n", workId);
    return false;
  }
  for (Job* entry = context.jobs->Front(); entry != nullptr; entry = entry->next) {
    ChessJob* job = ChessJob::FromJob(entry);
    if (!job->fromWork || job->work.giverRank != giver || int32_t(job->workId) != workId ||
        job->searchId != searchId) {
      continue;
    }
    DropJob(*context.jobs, job);
    if (context.counters != nullptr) ++context.counters->jobsStopped;
    return true;
  }
  return false;
}

namespace {

void SendStop(void* communicator, int32_t rank, int32_t workId, int32_t searchId) {
  SendHeaderOnly(*static_cast<Communicator*>(communicator), STOP_MESSAGE, rank, workId, searchId);
}

}  // namespace

void StopThrough(SearchContext& context, Communicator& communicator) {
  // The hook keeps the communicator's address, so the communicator must outlive its use.
  context.InstallStopHook(&SendStop, &communicator);
}

void DropJob(JobList& jobs, ChessJob* job) {
  // The stack's moves were made after the path's, so they are taken back first. The job leaves the
  // list before its object is given back.
  job->UnwindStack(&job->stack);
  job->TakeBackPath();
  jobs.Remove(job);
  GiveBackJob(job);
}

void DropEveryJob(JobList& jobs) {
  while (!jobs.Empty()) DropJob(jobs, ChessJob::FromJob(jobs.Front()));
}

}  // namespace quorvane
