// Starting a search from the game position, the root of every iteration, and node counts.
#include <cstring>

#include "distributed/job_snapshot.h"
#include "distributed/job_stopping.h"
#include "distributed/wire/new_search_message.h"
#include "distributed/wire/node_count_message.h"
#include "distributed/work_policy.h"
#include "master/chess_master.h"
#include "master/search_control.h"
#include "position/legal_line.h"
#include "position/movegen.h"
#include "search/root_moves.h"
#include "search/transposition_table.h"

namespace quorvane {

void ChessMaster::NewRoot(ChessJob& job, int16_t a, int16_t b, int depth) {
  const uint8_t tag = uint8_t(depth + SEARCH_TAG_OFFSET);
  gameJob.searchTag = tag;
  job.searchTag = tag;
  gameJob.searchId = searchControl.nextSearchId;
  job.searchId = searchControl.nextSearchId;
  ++searchControl.nextSearchId;
  std::memset(searchControl.rootMoveCounters, 0, sizeof searchControl.rootMoveCounters);

  const bool white = job.pos.sideToMove == WHITE;
  RootNodeSetup setup{};
  setup.alpha = white ? a : int16_t(-b);
  setup.beta = white ? b : int16_t(-a);
  setup.depth = int16_t(depth);
  setup.ply = 0;
  setup.nodeType = ROOT_NODE_TYPE;
  setup.side = job.pos.sideToMove;
  setup.parentCount = searchControl.rootMoveCounters;
  setup.moveIn = &searchControl.rootPreviousMove;
  setup.bestOut = &searchControl.rootBestMove;
  setup.resultSlot = &searchControl.rootScore;
  SearchNode* root = MakeRootNode(setup);
  job.stack.Push(root);
}

void ChessMaster::StartSearch(Communicator& communicator, bool testForm) {
  ChessJob& job = PushSearchJob(communicator, testForm);
  job.OnJobSetup(0);
  peer.searchContext.stats.Reset();
  if (testForm) {
    // The test search: the first iteration from the game position as it stands, searched here
    // alone; no clock, no table reset, no workers.
    StartFirstIteration(job, FIRST_ITERATION_DEPTH);
    searchControl.localSearch = true;
    BeginStepping();
    return;
  }
  DropHelper();
  peer.holders.Reset();
  searchRoot = job.pos;
  peer.stats.BeginSearch();
  peer.stats.NoteHolding(true);
  job.pvTable.Clear();
  peer.table->Reset(0);
  searchControl.rootBestMove = NoMove();
  // The lower first iteration is part of the adaptive rules; the classic ones start at depth 6.
  const bool lowerStart = communicator.Size() > 1 && peer.policy == WorkPolicy::ADAPTIVE;
  StartFirstIteration(job, lowerStart ? DISTRIBUTED_FIRST_ITERATION_DEPTH : FIRST_ITERATION_DEPTH);
  CountRootMoves(job);
  StartSearchClock(job);
  countedSearchId = job.baseSearchId;
  ringNodes = 0;
  shownNodes = 0;
  nodeLinesOwed = 0;
  limitRingOut = false;
  lastInfoMs = 0;
  BeginStepping();
  StartOnWorkers(communicator);
}

ChessJob& ChessMaster::PushSearchJob(Communicator& communicator, bool testForm) {
  // A stop flag left by the time test of the previous search's last slice must not end this one
  // before it has searched anything.
  searchControl.stopRequested = false;
  searchControl.searchComplete = false;
  ChessJob* job = TakeJob();
  job->reporter = &console;
  if (!testForm) {
    job->jobId = ++searchControl.lastSearchJobId;
    searchControl.currentJobId = job->jobId;
    std::memset(searchControl.rootMoveCounters, 0, sizeof searchControl.rootMoveCounters);
  }
  job->seqThreshold = gameJob.seqThreshold;
  peer.jobs.PushFront(job);
  StopThrough(peer.searchContext, communicator);
  job->SetupJob(&peer.searchContext, &job->stack, gameJob.pos, gameJob.setupTag);
  return *job;
}

void ChessMaster::StartFirstIteration(ChessJob& job, int depth) {
  timeControl.depth = depth;
  searchControl.windowAlpha = SCORE_WORST;
  searchControl.windowBeta = SCORE_KING_CAPTURE;
  NewRoot(job, SCORE_WORST, SCORE_KING_CAPTURE, depth);
  // The workers load the search under its first root's id; every piece of it carries that id.
  job.baseSearchId = job.searchId;
}

void ChessMaster::CountRootMoves(ChessJob& job) {
  // The first legal move is kept as the answer of last resort.
  int32_t quietCount, captureCount;
  const int side = job.pos.sideToMove;
  GenerateMoves(job.pos, rootQuiet, rootCaptures, side, quietCount, captureCount,
                peer.searchContext.positionalTerm);
  job.RemoveIllegalMoves(rootQuiet, rootCaptures, side, quietCount, captureCount);
  rootMoves.Apply(rootQuiet, rootCaptures, quietCount, captureCount);
  searchControl.rootMoveCount = quietCount + captureCount;
  searchControl.firstLegalRootMove =
      captureCount > 0 ? rootCaptures[0] : (quietCount > 0 ? rootQuiet[0] : NoMove());
}

void ChessMaster::StartSearchClock(const ChessJob& job) {
  const bool white = job.pos.sideToMove == WHITE;
  StartClock(searchControl.rootMoveCount, (gameJob.pos.gameHistoryCount + 1) / 2,
             searchControl.rootMoveCount < 2 ? 1 : 0, timeControl.movesToGo,
             white ? timeControl.whiteTime : timeControl.blackTime,
             white ? timeControl.whiteIncrement : timeControl.blackIncrement,
             timeControl.movesToGo);
}

void ChessMaster::BeginStepping() {
  searchControl.aspirationState = AspirationState::FIRST_WINDOW;
  SetTimer(true, 0);
  searchActive = true;
}

void ChessMaster::StartOnWorkers(Communicator& communicator) {
  if (communicator.Size() == 1) {
    searchControl.localSearch = true;
    return;
  }
  goMicroseconds = peer.stats.Microseconds();
  FillJobImage(gameJob, &newSearchImage);
  const int length = EncodeNewSearchMessage(newSearchImage, gameHistory, newSearchPayload);
  for (int32_t rank = 1; rank < communicator.Size(); ++rank) {
    SendPayload(communicator, NEW_SEARCH_MESSAGE, rank, newSearchPayload, length);
  }
  newSearchAcksPending = communicator.Size() - 1;
  awaitedSearchId = gameJob.searchId;
  searchControl.localSearch = false;
}

void ChessMaster::FillCount(Message& message) {
  message.header.length = EncodeNodeCount(peer.searchContext.stats.TotalNodes(), nodeCountPayload);
  message.header.searchId = countedSearchId;
  message.data = nodeCountPayload;
}

void ChessMaster::FillNodeCount(Message& message) {
  FillCount(message);
  ++nodeLinesOwed;
}

uint64_t ChessMaster::CountedNodes() const {
  const uint64_t own = peer.searchContext.stats.TotalNodes();
  return ringNodes > own ? ringNodes : own;
}

uint64_t ChessMaster::KnownNodes() {
  uint64_t nodes = CountedNodes();
  if (shownNodes > nodes) nodes = shownNodes;
  shownNodes = nodes;
  return nodes;
}

void ChessMaster::ShowNodeCount(Message& message) {
  uint64_t nodes = 0;
  if (!DecodeNodeCount(message.data, message.header.length, &nodes)) {
    Print(0, "protocol error: node count of %d bytes\n", message.header.length);
    return;
  }
  // A count of a search that has answered belongs to no line any more.
  if (countedSearchId < 0 || message.header.searchId != countedSearchId) return;
  if (nodes > ringNodes) ringNodes = nodes;
  // Rings come back in the order they were sent, but which of them writes the line matters
  // little: each brings a total of the whole search.
  limitRingOut = false;
  if (nodeLinesOwed <= 0) return;
  --nodeLinesOwed;
  WriteNodeCountLine();
}

void ChessMaster::SendNodeCountRing(Communicator& communicator, bool writesLine) {
  Message count;
  count.header.tag = NODE_COUNT_MESSAGE;
  count.header.source = communicator.Rank();
  count.header.destination = 1;
  if (writesLine) {
    FillNodeCount(count);
  } else {
    FillCount(count);
  }
  communicator.Send(count);
}

void ChessMaster::SendLimitRing(Communicator& communicator) {
  if (limitRingOut || timeControl.nodeLimit <= 0 || communicator.Size() == 1 ||
      countedSearchId < 0) {
    return;
  }
  SendNodeCountRing(communicator, false);
  limitRingOut = true;
}

// One process: its count is the whole count. With workers the total is sent round the ring, and
// the line comes when it is back (while the search still runs).
void ChessMaster::ReportNodeCount(Communicator& communicator) {
  if (communicator.Size() == 1) {
    WriteNodeCountLine();
  } else {
    SendNodeCountRing(communicator);
  }
}

void ChessMaster::WriteNodeCountLine() {
  const uint64_t nodes = KnownNodes();
  conversation.NodeCount(nodes, NodesPerSecond(nodes, Elapsed()));
}

void ChessMaster::ReportProgress(Communicator& communicator) {
  const int32_t now = Elapsed();
  if (now - lastInfoMs < PROGRESS_INTERVAL_MILLISECONDS) return;
  lastInfoMs = now;
  const uint64_t nodes = KnownNodes();
  conversation.Progress(timeControl.depth, long(now), nodes, NodesPerSecond(nodes, now));
  // A fresh total for the next line.
  if (communicator.Size() > 1) SendNodeCountRing(communicator);
}

void ChessMaster::RootImproved(int score, int alpha, int beta, int, const Move* line) {
  const int32_t now = Elapsed();
  lastInfoMs = now;
  const uint64_t nodes = KnownNodes();
  conversation.RootImprovement(score, alpha, beta, timeControl.depth, long(now), nodes,
                               LegalLineToText(searchRoot, line));
}

}  // namespace quorvane
