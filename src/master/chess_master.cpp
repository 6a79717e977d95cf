// The master's side of the distributed search: every message kind the master loop does not
// handle itself.
#include "master/chess_master.h"

#include <cstring>

#include "distributed/job_stopping.h"
#include "master/search_control.h"
#include "position/setup.h"

namespace quorvane {

ChessMaster::ChessMaster(ConsoleSource& input, ConsoleOutput& output, WorkPolicy policy,
                         RankClock& clock)
    : Master(input, output, clock), peer(clock) {
  peer.SetPolicy(policy);
  peer.roleView.searchPosition = &gameJob;
  peer.roleView.rootScore = &searchControl.rootScore;
  peer.roleView.rootPosition = &searchRoot;
  peer.roleView.reporter = &console;
  peer.roleView.rootLines = this;
  peer.roleView.helperJobs = &helperJobs;
  peer.searchContext.rootMoves = &rootMoves;
  ResetState();
}

ChessMaster::~ChessMaster() {
  peer.service.Remove();
  peer.stats.WriteSearchLine(*this, 0);
  ClearJobs();
  const HandlerCounters& c = peer.stats.counts.handlers;
  if (c.workGiven != 0 || c.resultsMerged != 0 || c.jobsStopped != 0) {
    Print(0, "work given: %u, results merged: %u, cut-offs: %u, jobs stopped: %u\n", c.workGiven,
          c.resultsMerged, c.cutOffs, c.jobsStopped);
  }
}

void ChessMaster::ClearJobs() {
  DropHelper();
  peer.GiveBackJobs();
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

void ChessMaster::HandleMessage(Communicator& communicator, Message& message) {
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
        peer.stats.AnswerReceived(false);
        peer.holders.NoteRefusal(message.header.source);
      } else {
        Print(rank, "Error: Got NO_WORK_MESSAGE\n");
      }
      break;
    case STOP_MESSAGE:
      // The helper piece is looked at first, then the job list.
      if (!helperJobs.Empty() && StopHelper(communicator, message)) break;
      if (StopJob(peer.Context(communicator), message.header.source, message.header.workId,
                  message.header.searchId)) {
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
        searchControl.localSearch = true;
        Print(rank, "new search: every worker acknowledged %d us after go\n",
              int(peer.stats.Microseconds() - goMicroseconds));
      }
      break;
    default:
      peer.HandleShared(communicator, message);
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
