// Starting a search from the game position, the root of every iteration, and node counts.
#include <cstdio>
#include <cstring>

#include "distributed/job_snapshot.h"
#include "distributed/new_search_message.h"
#include "distributed/node_count_message.h"
#include "master/chess_master.h"
#include "master/search_control.h"
#include "position/movegen.h"
#include "search/root_moves.h"
#include "search/search_stats.h"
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
  setup.nodeType = 1;
  setup.side = job.pos.sideToMove;
  setup.parentCount = searchControl.rootMoveCounters;
  setup.moveIn = &searchControl.rootPreviousMove;
  setup.bestOut = &searchControl.rootBestMove;
  setup.resultSlot = &searchControl.rootScore;
  SearchNode* root = MakeRootNode(setup);
  job.stack.Push(root);
}

void ChessMaster::StartSearch(Communicator& communicator, bool testForm) {
  // A stop flag left by the time test of the previous search's last slice must not end this one
  // before it has searched anything.
  searchControl.stopRequested = 0;
  searchControl.searchComplete = 0;
  ChessJob* job = TakeJob();
  if (!testForm) {
    job->jobId = ++searchControl.lastSearchJobId;
    searchControl.currentJobId = job->jobId;
    std::memset(searchControl.rootMoveCounters, 0, sizeof searchControl.rootMoveCounters);
  }
  job->seqThreshold = gameJob.seqThreshold;
  jobList.PushFront(job);
  const Position& game = gameJob.pos;
  job->SetupJob(&communicator, nullptr, this, &job->stack, game.boardCells, game.enPassantFile,
                game.sideToMove, game.castlingRights, game.pieceList, game.pieceCount,
                game.gameHistory, game.gameHistoryCount, game.hashKey, game.pawnHashKey,
                game.materialKey, gameJob.setupTag);

  if (testForm) {
    ResetStats();
    job->OnJobSetup(0);
    timeControl.depth = FIRST_ITERATION_DEPTH;
    searchControl.windowAlpha = SCORE_WORST;
    searchControl.windowBeta = SCORE_KING_CAPTURE;
    NewRoot(*job, SCORE_WORST, SCORE_KING_CAPTURE, FIRST_ITERATION_DEPTH);
    searchControl.localSearch = 1;
    searchControl.aspirationState = 0;
    SetTimer(1, 0);
    searchActive = 1;
    return;
  }

  job->OnJobSetup(0);
  ResetStats();
  searchRoot = job->pos;
  stats.BeginSearch();
  stats.NoteHolding(true);
  timeControl.depth = FIRST_ITERATION_DEPTH;
  job->pvTable.Clear();
  table->Reset(0);
  searchControl.rootBestMove = NoMove();
  searchControl.windowAlpha = SCORE_WORST;
  searchControl.windowBeta = SCORE_KING_CAPTURE;
  NewRoot(*job, SCORE_WORST, SCORE_KING_CAPTURE, FIRST_ITERATION_DEPTH);

  // Count the legal root moves (and keep the first as the answer of last resort).
  int32_t quietCount, captureCount;
  const int side = job->pos.sideToMove;
  GenerateMoves(job->pos, rootQuiet, rootCaptures, side, quietCount, captureCount);
  job->RemoveIllegalMoves(rootQuiet, rootCaptures, side, quietCount, captureCount);
  rootMoves.Apply(rootQuiet, rootCaptures, quietCount, captureCount);
  searchControl.rootMoveCount = quietCount + captureCount;
  searchControl.firstLegalRootMove =
      captureCount > 0 ? rootCaptures[0] : (quietCount > 0 ? rootQuiet[0] : NoMove());

  const bool white = side == WHITE;
  StartClock(searchControl.rootMoveCount, (game.gameHistoryCount + 1) / 2,
             searchControl.rootMoveCount < 2 ? 1 : 0, timeControl.movesToGo,
             white ? timeControl.whiteTime : timeControl.blackTime,
             white ? timeControl.whiteIncrement : timeControl.blackIncrement,
             timeControl.movesToGo);
  searchControl.aspirationState = 0;
  SetTimer(1, 0);
  searchActive = 1;
  searchEndsOnlyOnStop = (searchControl.ponder != 0 || searchControl.infinite != 0) ? 1 : 0;

  if (communicator.Size() == 1) {
    searchControl.localSearch = 1;
    return;
  }
  static JobImage image;
  FillJobImage(gameJob, &image);
  const int length = EncodeNewSearchMessage(image, gameHistory, newSearchPayload);
  Message m;
  m.header.tag = NEW_SEARCH_MESSAGE;
  m.header.length = length;
  m.header.source = communicator.Rank();
  m.header.workId = 0;
  m.header.searchId = 0;
  m.data = newSearchPayload;
  for (int32_t rank = 1; rank < communicator.Size(); ++rank) {
    m.header.destination = rank;
    communicator.Send(m);
  }
  newSearchAcksPending = communicator.Size() - 1;
  searchControl.localSearch = 0;
}

void ChessMaster::FillNodeCount(Message& message) {
  message.header.length = EncodeNodeCount(TotalNodes(), nodeCountPayload);
  message.data = nodeCountPayload;
}

void ChessMaster::ShowNodeCount(Message& message) {
  uint64_t nodes = 0;
  if (!DecodeNodeCount(message.data, message.header.length, &nodes)) {
    Print(0, "protocol error: node count of %d bytes\n", message.header.length);
    return;
  }
  NodeCountText(nodes, nodeCountText, sizeof nodeCountText);
  std::printf("info nodes %s nps %ld\n", nodeCountText, NodesPerSecond(nodes, Elapsed()));
  std::fflush(stdout);
}

void ChessMaster::ReportNodeCount(Communicator& communicator) {
  Message& m = nodeCountMessage;
  m.header.tag = NODE_COUNT_MESSAGE;
  m.header.source = 0;
  m.header.destination = 1;
  m.header.workId = 0;
  m.header.searchId = 0;
  FillNodeCount(m);
  if (communicator.Size() == 1) {
    ShowNodeCount(m);
  } else {
    communicator.Send(m);
  }
}

}  // namespace quorvane
