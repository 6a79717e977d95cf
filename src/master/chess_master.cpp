// The master's side of the distributed search: every message kind the master loop does not
// handle itself.
#include "master/chess_master.h"

#include <cstring>

#include "distributed/bound_updates.h"
#include "distributed/job_stopping.h"
#include "distributed/refused_work.h"
#include "distributed/result_merging.h"
#include "distributed/table_handlers.h"
#include "distributed/work_giving.h"
#include "master/search_control.h"
#include "position/setup.h"

namespace quorvane {

ChessMaster::ChessMaster(ConsoleSource& input, ConsoleOutput& output) : Master(input, output) {
  ResetState();
}

ChessMaster::~ChessMaster() {
  service.Remove();
  stats.WriteSearchLine(*this, 0);
  ClearJobs();
  const HandlerCounters& c = stats.counts.handlers;
  if (c.workGiven != 0 || c.resultsMerged != 0 || c.jobsStopped != 0) {
    Print(0, "work given: %u, results merged: %u, cut-offs: %u, jobs stopped: %u\n", c.workGiven,
          c.resultsMerged, c.cutOffs, c.jobsStopped);
  }
}

void ChessMaster::ClearJobs() {
  DropHelper();
  while (!jobList.Empty()) {
    ChessJob* job = ChessJob::FromJob(jobList.Front());
    jobList.Remove(job);
    GiveBackJob(job);
  }
}

void ChessMaster::ResetState() {
  ClearJobs();
  searchControl = SearchControl{};
  timeControl = TimeControl{};
  ClearJobRecord(&gameJob);
  std::memset(gameHistory, 0, sizeof gameHistory);
  const char* reason = nullptr;
  SetupStartPosition(gameJob.pos, "", gameHistory, GAME_HISTORY_CAPACITY, &reason);
  searchRoot = gameJob.pos;
}

HandlerContext ChessMaster::Context(Communicator& communicator) {
  HandlerContext context;
  context.communicator = &communicator;
  context.jobs = &jobList;
  context.table = table;
  context.searchPosition = &gameJob;
  context.workIds = &workIds;
  context.buffers = &handlerBuffers;
  context.rootScore = &searchControl.rootScore;
  context.rootPosition = &searchRoot;
  context.counters = &stats.counts.handlers;
  context.reporter = &console;
  context.rootLines = this;
  context.helperJobs = &helperJobs;
  return context;
}

HandlerContext ChessMaster::ContextOf(void* master, Communicator& communicator) {
  return static_cast<ChessMaster*>(master)->Context(communicator);
}

void ChessMaster::HandleMessage(Communicator& communicator, Message& message) {
  const HandlerContext context = Context(communicator);
  const int32_t rank = communicator.Rank();
  switch (message.header.tag) {
    case WORK_MESSAGE:
      if (helpRequestPending) {
        TakeHelperWork(communicator, message);
      } else {
        Print(rank, "Error: Got Work\n");
      }
      break;
    case NO_WORK_MESSAGE:
      if (helpRequestPending) {
        helpRequestPending = false;
        stats.AnswerReceived(false);
        holders.NoteRefusal(message.header.source);
      } else {
        Print(rank, "Error: Got NO_WORK_MESSAGE\n");
      }
      break;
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
      if (!helperJobs.Empty() && StopHelper(communicator, message)) break;
      if (StopJob(context, message.header.source, message.header.workId, message.header.searchId)) {
        Print(rank, "found problem to stop\n");
      }
      break;
    case READY_MESSAGE:
      ReadyAnswer(message.header.source, communicator.Size());
      break;
    case NEW_SEARCH_MESSAGE:
      // A late acknowledgement of an earlier search (the master went on without it) must not
      // start this one before every worker has loaded it.
      if (message.header.searchId != awaitedSearchId) break;
      if (--newSearchAcksPending == 0) {
        searchControl.localSearch = 1;
        Print(rank, "new search: every worker acknowledged %d us after go\n",
              int(StatsMicroseconds() - goMicroseconds));
      }
      break;
    default:
      HandleTableMessage(context, message);
      break;
  }
}

void ChessMaster::ReadyAnswer(int32_t source, int32_t size) {
  if (source < 1 || source >= size) return;
  if (readyAnswers.size() < std::size_t(size)) readyAnswers.resize(std::size_t(size), 0);
  // Each worker answers the queries in the order they were sent; an answer beyond them is stray.
  if (readyAnswers[std::size_t(source)] >= readyQueries) return;
  ++readyAnswers[std::size_t(source)];
  --readyAnswersPending;
  int32_t answeredByAll = readyQueries;
  for (int32_t rank = 1; rank < size; ++rank) {
    if (readyAnswers[std::size_t(rank)] < answeredByAll)
      answeredByAll = readyAnswers[std::size_t(rank)];
  }
  for (; readyWritten < answeredByAll; ++readyWritten) conversation.ReadyOk();
}

}  // namespace quorvane
