#include "distributed/chess_worker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "distributed/father_fields.h"
#include "distributed/job_image.h"
#include "distributed/job_stopping.h"
#include "distributed/node_count_message.h"
#include "distributed/refused_work.h"
#include "distributed/request_service.h"
#include "distributed/result_merging.h"
#include "distributed/table_handlers.h"
#include "distributed/work_giving.h"
#include "distributed/work_policy.h"
#include "distributed/work_refused_message.h"
#include "frame/byte_codec.h"
#include "position/attack.h"
#include "position/movegen.h"
#include "position/notation.h"
#include "position/received_position.h"
#include "position/setup.h"
#include "search/node_stack.h"
#include "search/search_node.h"
#include "search/search_stats.h"

namespace quorvane {
namespace {

constexpr int32_t SEARCHING_FATHER_STATES = NODE_AWAIT_CHILD | NODE_AWAIT_RESEARCH;

// A generated move stands for a move of a path when squares and promotion piece agree.
bool SameMove(Move generated, Move wanted) {
  return SameSquares(generated, wanted) &&
         (generated.flags & MOVE_PROMOTION_MASK) == (wanted.flags & MOVE_PROMOTION_MASK);
}

}  // namespace

ChessWorker::ChessWorker() {
  // Until the first search arrives the template names no search, so any work is newer.
  searchTemplate.seqThreshold = 0;
  searchTemplate.searchTag = 0;
  searchTemplate.workId = 0;
  searchTemplate.searchId = 0;
  searchTemplate.setupTag = 0;
}

ChessWorker::~ChessWorker() {
  service.Remove();
  while (!jobList.Empty()) {
    ChessJob* job = ChessJob::FromJob(jobList.Front());
    jobList.Remove(job);
    GiveBackJob(job);
  }
  stats.WriteSearchLine(*this, ownRank);
  WriteSummary();
}

// The totals since the start, written when a new search begins and when the worker ends, but
// only when they changed since the last time (a worker that never got work writes nothing).
void ChessWorker::WriteSummary() {
  const RankCounts& c = stats.counts;
  const HandlerCounters& counters = c.handlers;
  const uint64_t events = uint64_t(c.workTaken) + c.workRefused + c.resultsSent +
                          counters.workGiven + counters.resultsMerged + counters.cutOffs +
                          counters.jobsStopped;
  if (ownRank <= 0 || events == summarizedEvents) return;
  summarizedEvents = events;
  Print(ownRank,
        "work taken: %u, refused: %u, results sent: %u, work given: %u, results merged: %u, "
        "cut-offs: %u, jobs stopped: %u\n",
        c.workTaken, c.workRefused, c.resultsSent, counters.workGiven, counters.resultsMerged,
        counters.cutOffs, counters.jobsStopped);
}

HandlerContext ChessWorker::Context(Communicator& communicator) {
  HandlerContext context;
  context.communicator = &communicator;
  context.jobs = &jobList;
  context.table = table.get();
  context.searchPosition = &searchTemplate;
  context.workIds = &workIds;
  context.buffers = &handlerBuffers;
  context.counters = &stats.counts.handlers;
  context.reporter = &reporter;
  if (AdaptivePolicy()) context.peers = &peers;
  return context;
}

// A new table is cleared once at once: the clearing touches every page of it, which would
// otherwise happen entry by entry during the first search.
void ChessWorker::EnsureTable() {
  if (table != nullptr) return;
  table = std::make_unique<TranspositionTable>(tableEntries);
  table->Reset(1);
}

void ChessWorker::HandleMessage(Communicator& communicator, Message& message) {
  ownRank = communicator.Rank();
  reporter.rank = ownRank;
  switch (message.header.tag) {
    case WORK_MESSAGE:
      TakeWork(communicator, message);
      break;
    case NO_WORK_MESSAGE:
      stats.AnswerReceived(false);
      requestThreshold = requestThreshold > (MAX_REQUEST_THRESHOLD - 1) / 2 ? MAX_REQUEST_THRESHOLD
                                                                            : 2 * requestThreshold;
      requestPending = 0;
      idleTurns = 1;
      if (AdaptivePolicy()) NoteRefusal(message.header.source);
      break;
    case READY_MESSAGE:
      EnsureTable();
      SendHeaderOnly(communicator, READY_MESSAGE, message.header.source);
      break;
    case NEW_SEARCH_MESSAGE:
      LoadSearch(communicator, message);
      break;
    case NEW_JOB_MESSAGE:
      jobList.PushFront(TakeJob());
      break;
    case PRINT_MESSAGE:
      for (Job* entry = jobList.Front(); entry != nullptr; entry = entry->next) {
        PrintBoard(ChessJob::FromJob(entry)->pos);
        reporter.Write("\n");
      }
      break;
    case WORK_REQUEST_MESSAGE:
      GiveWork(Context(communicator), message.header.source);
      break;
    case RESULT_MESSAGE:
      MergeResult(Context(communicator), message);
      break;
    case WORK_REFUSED_MESSAGE:
      TakeBackRefusedWork(Context(communicator), message);
      break;
    case STOP_MESSAGE:
      StopJob(Context(communicator), message.header.source, message.header.workId,
              message.header.searchId);
      break;
    default:
      HandleTableMessage(Context(communicator), message);
      break;
  }
}

bool ChessWorker::AddNodeCount(Message& message) {
  if (AddToNodeCount(message.data, message.header.length, TotalNodes())) return true;
  Print(ownRank < 0 ? 0 : ownRank, "protocol error: node count of %d bytes\n",
        message.header.length);
  return false;
}

// ---- Loading a search ----

// Every new search is acknowledged, a refused one too: the master starts its search once all
// workers have answered, and a worker that never answers would hold it for ever. The answer names
// the search in its search id word. A worker whose search was refused has no position to play
// work on until the next one, so it refuses work meanwhile (the givers search it themselves).
void ChessWorker::LoadSearch(Communicator& communicator, const Message& message) {
  const int32_t rank = communicator.Rank();
  const int32_t master = message.header.source;
  if (!DecodeNewSearchMessage(message.data, message.header.length, &newSearch)) {
    Print(rank, "protocol error: new search of %d bytes refused\n", message.header.length);
    RefuseSearch(communicator, message);
    return;
  }
  std::memcpy(scratch.boardCells, newSearch.boardCells, sizeof scratch.boardCells);
  scratch.enPassantFile = newSearch.enPassantFile;
  scratch.castlingRights = newSearch.castlingRights;
  scratch.sideToMove = newSearch.sideToMove;
  scratch.pathCount = 0;
  scratch.gameHistory = nullptr;
  scratch.gameHistoryCount = 0;
  scratch.hashKey = newSearch.hashKey;
  scratch.pawnHashKey = newSearch.pawnHashKey;
  scratch.materialKey = newSearch.materialKey;
  std::memcpy(scratch.pieceList, newSearch.pieceList, sizeof scratch.pieceList);
  std::memcpy(scratch.pieceCount, newSearch.pieceCount, sizeof scratch.pieceCount);
  if (!ReceivedPositionIsSound(scratch)) {
    Print(rank, "protocol error: new search with an unsound position refused\n");
    RefuseSearch(communicator, message);
    return;
  }

  stats.WriteSearchLine(*this, rank);
  WriteSummary();
  stats.BeginSearch();
  reusableJob = nullptr;
  searchTemplate.SetupJob(&communicator, this, nullptr, &searchTemplate.stack, newSearch.boardCells,
                          newSearch.enPassantFile, newSearch.sideToMove, newSearch.castlingRights,
                          newSearch.pieceList, newSearch.pieceCount, historyBuffer,
                          newSearch.gameHistoryCount, newSearch.hashKey, newSearch.pawnHashKey,
                          newSearch.materialKey, newSearch.setupTag);
  searchTemplate.seqThreshold = newSearch.seqThreshold;
  searchTemplate.searchTag = newSearch.searchTag;
  searchTemplate.searchId = newSearch.searchId;
  loadedSearchId = newSearch.searchId;
  std::memcpy(historyBuffer, newSearch.history,
              sizeof(HistoryEntry) * size_t(newSearch.gameHistoryCount));
  searchLoaded = true;

  ResetStats();
  // A new search is a new chance for every process to have work.
  requestPauseUs = 0;
  peers.Reset(communicator.Size(), communicator.Rank(), uint32_t(communicator.Rank()) + 1);
  // The acknowledgement goes first: the master's search starts only when every worker has
  // answered, and ageing the table walks all of it. Nothing of the new search reaches this worker
  // before the ageing is done, since messages are read after it.
  SendHeaderOnly(communicator, NEW_SEARCH_MESSAGE, master, 0, newSearch.searchId);
  if (table != nullptr) {
    table->Reset(0);
  } else {
    EnsureTable();
  }
}

void ChessWorker::RefuseSearch(Communicator& communicator, const Message& message) {
  searchLoaded = false;
  reusableJob = nullptr;
  const bool named = message.data != nullptr && message.header.length >= job_layout::SEARCH_ID + 4;
  const int32_t searchId = named ? codec::GetI32(message.data + job_layout::SEARCH_ID) : 0;
  SendHeaderOnly(communicator, NEW_SEARCH_MESSAGE, message.header.source, 0, searchId);
}

// ---- Taking work ----

void ChessWorker::TakeWork(Communicator& communicator, const Message& message) {
  stats.AnswerReceived(true);
  requestPending = 0;
  idleTurns = 1;
  requestThreshold = 1;
  const int32_t rank = communicator.Rank();
  const int32_t giver = message.header.source;
  requestPauseUs = 0;
  EnsurePeers(communicator);
  peers.NoteWorkTaken(giver);
  if (!DecodeWorkMessage(message.data, message.header.length, &work)) {
    Print(rank, "protocol error: work of %d bytes from %d refused\n", message.header.length, giver);
    return;
  }
  if (work.searchId < searchTemplate.searchId) {
    // Work of an older search: its father is gone by now, but should it not be, it searches the
    // move itself rather than wait for an answer that never comes.
    SendRefusal(communicator, work, giver);
    return;
  }
  if (!WorkIsPlausible(work, rank)) {
    RefuseWork(communicator, work, giver);
    return;
  }
  EnsureTable();

  ChessJob* job = JobForWork(communicator);
  job->pvTable.Clear();
  if (work.searchId > searchTemplate.searchId) searchTemplate.searchId = work.searchId;
  if (work.fatherNwAlpha < work.fatherBestScore) work.fatherNwAlpha = work.fatherBestScore;
  work.fatherNwBeta = int16_t(work.fatherNwAlpha + 1);

  WorkFields& w = job->work;
  job->workId = uint32_t(work.workId);
  job->searchId = work.searchId;
  job->baseSearchId = loadedSearchId;
  CopyFatherFields(w, work);
  w.giverRank = int16_t(giver);
  w.bestMove = NoMove();
  w.value = SCORE_WORST;
  w.nodeCount = 0;
  w.researched = 0;
  job->searchTag = uint8_t(work.searchTag);
  job->fromWork = true;
  job->pos.pathCount = 0;

  if (!PlayPath(*job, work, rank)) {
    // The board goes back to the search position, so the job object stays reusable.
    job->TakeBackPath();
    jobList.Remove(job);
    GiveBackJob(job);
    RefuseWork(communicator, work, giver);
    return;
  }
  if (job->pos.pathCount < 1) {
    Print(rank, "fatal: got wrong work 1\n");
    jobList.Remove(job);
    GiveBackJob(job);
    RefuseWork(communicator, work, giver);
    return;
  }
  job->pvTable.StoreMove(work.fatherPly, job->pos.path[job->pos.pathCount - 1].move);
  PushSubtreeRoot(*job, int16_t(-w.fatherNwBeta), int16_t(-w.fatherNwAlpha));
  stats.PieceTaken();
}

// The fields the worker builds on must describe real work: a path of fatherPly + 1 moves, a
// depth the sequential search can reach the end of, a child index inside a move list.
bool ChessWorker::WorkIsPlausible(const WorkMessage& w, int32_t rank) {
  if (!searchLoaded) {
    Print(rank, "protocol error: work before any search refused\n");
    return false;
  }
  // The path starts from the position of the search the giver holds. Work of a search this
  // worker has not loaded yet (its NEW_SEARCH_MESSAGE still on the way, overtaken by another
  // process's work) or no longer holds would be played on the wrong position.
  if (w.baseSearchId != loadedSearchId) {
    Print(rank, "work %d of search %d refused: search %d is loaded\n", w.workId, w.baseSearchId,
          loadedSearchId);
    return false;
  }
  if (w.fatherPly < 0 || w.fatherPly != w.lastPathIndex) {
    Print(rank, "protocol error: work with father ply %d and %d path moves refused\n",
          int(w.fatherPly), w.lastPathIndex + 1);
    return false;
  }
  if (w.fatherDepth < 1 || w.fatherDepth > MAX_WORK_DEPTH) {
    Print(rank, "protocol error: work with father depth %d refused\n", int(w.fatherDepth));
    return false;
  }
  if (w.childIndex < 0 || w.childIndex >= MAX_MOVES) {
    Print(rank, "protocol error: work with child index %d refused\n", w.childIndex);
    return false;
  }
  return true;
}

// The job object for a new piece of work. The free list hands back the most recently freed
// object first, so the job of the last work of this search comes back still holding the search
// position; any other object is set up from the template.
ChessJob* ChessWorker::JobForWork(Communicator& communicator) {
  ChessJob* job = TakeJob();
  job->reporter = &reporter;
  jobList.PushFront(job);
  const Position& search = searchTemplate.pos;
  if (job == reusableJob) {
    // Construction forgets the game history count; the position itself is untouched.
    job->pos.gameHistory = search.gameHistory;
    job->pos.gameHistoryCount = search.gameHistoryCount;
    return job;
  }
  if (reusableJob != nullptr) Print(communicator.Rank(), "Error in Chessjob-Handling!\n");
  job->seqThreshold = searchTemplate.seqThreshold;
  reusableJob = job;
  job->SetupJob(&communicator, this, nullptr, &job->stack, search.boardCells, search.enPassantFile,
                search.sideToMove, search.castlingRights, search.pieceList, search.pieceCount,
                search.gameHistory, search.gameHistoryCount, search.hashKey, search.pawnHashKey,
                search.materialKey, searchTemplate.setupTag);
  return job;
}

bool ChessWorker::IsGeneratedMove(ChessJob& job, Move move, Move* generated) {
  int32_t quietCount = 0;
  int32_t captureCount = 0;
  // Generation feeds the evaluation's positional accumulator; this look is no search.
  const int32_t savedTerm = positionalTerm;
  GenerateMoves(job.pos, generatedQuiet, generatedCaptures, job.pos.sideToMove, quietCount,
                captureCount);
  positionalTerm = savedTerm;
  for (int32_t i = 0; i < captureCount; ++i) {
    if (SameMove(generatedCaptures[i], move)) {
      *generated = generatedCaptures[i];
      return true;
    }
  }
  for (int32_t i = 0; i < quietCount; ++i) {
    if (SameMove(generatedQuiet[i], move)) {
      *generated = generatedQuiet[i];
      return true;
    }
  }
  return false;
}

// Plays the work's path on the job, recording each move with the state before it. Every move
// must be one the generator gives in the position reached, or a null move where the giver's node
// searched its null move: the side to move passes, the en-passant file is cleared and the board
// stays as it is, as in the job search. A null move is never the last (the father gives one of its
// moves), and no move but the last may leave its own king attacked (the last may: the job search
// then finds the king capture at once), which also keeps a side in check from passing.
// On false, the moves played so far are on the path records for taking back.
bool ChessWorker::PlayPath(ChessJob& job, const WorkMessage& w, int32_t rank) {
  Position& pos = job.pos;
  for (int32_t i = 0; i <= w.lastPathIndex; ++i) {
    const bool nullMove = w.path[i].from == NULL_MOVE_FROM;
    Move move = NullMove();
    if (nullMove ? i == w.lastPathIndex : !IsGeneratedMove(job, w.path[i], &move)) {
      Print(rank, "protocol error: work path move %d (%s) cannot be played\n", i + 1,
            MoveToText(w.path[i]));
      return false;
    }
    const int side = pos.sideToMove;
    HistoryEntry& record = pos.path[pos.pathCount];
    record = HistoryEntry{};
    record.move = move;
    record.hashKey = pos.hashKey;
    record.sideToMove = uint8_t(side);
    record.castlingRights = pos.castlingRights;
    record.enPassantFile = pos.enPassantFile;
    if (nullMove) pos.enPassantFile = 0;
    job.MakeMove(move, record.capturedPiece, pos.castlingRights, pos.enPassantFile, side, true);
    pos.sideToMove = uint8_t(1 - side);
    ++pos.pathCount;
    if (i < w.lastPathIndex && AttackedBy(pos, pos.KingSquare(side), side) != 0) {
      Print(rank, "protocol error: work path move %d (%s) leaves the king attacked\n", i + 1,
            MoveToText(move));
      return false;
    }
  }
  return true;
}

// The sub-tree root plays the given child exactly as the job search would build it below the
// father, with the father's values from the job.
void ChessWorker::PushSubtreeRoot(ChessJob& job, int16_t alpha, int16_t beta) {
  const WorkFields& w = job.work;
  HistoryEntry& last = job.pos.path[job.pos.pathCount - 1];
  RootNodeSetup setup;
  setup.alpha = alpha;
  setup.beta = beta;
  setup.depth = int16_t(w.fatherDepth - 1);
  setup.ply = int16_t(w.fatherPly + 1);
  setup.nodeType = uint8_t(SuccessorType(int(w.fatherNodeType), int(w.childIndex)));
  setup.side = job.pos.sideToMove;
  setup.parentCount = &job.work.nodeCount;
  setup.moveIn = &last.move;
  setup.moveInCapture = last.capturedPiece;
  setup.bestOut = &job.work.bestMove;
  setup.resultSlot = &job.work.value;
  setup.carryA = int32_t(w.fatherCarryB);
  setup.carryB = int32_t(w.fatherCarryA);
  if (w.fatherExtraB != 0 && SameSquares(w.fatherTableAuxMove, w.fatherCurrentMove)) {
    setup.carryB += int32_t(w.fatherExtraA);
  }
  setup.parentFlags = uint8_t(w.fatherFlags);
  setup.grandparentFlags = uint8_t(w.fatherParentFlags);
  job.stack.Push(MakeRootNode(setup));
}

// Work that cannot be searched still gets an answer, or its father would wait for it for ever:
// the refusal gives the move back to the father, which searches it itself.
void ChessWorker::RefuseWork(Communicator& communicator, const WorkMessage& w, int32_t giver) {
  ++stats.counts.workRefused;
  SendRefusal(communicator, w, giver);
}

void ChessWorker::SendRefusal(Communicator& communicator, const WorkMessage& w, int32_t giver) {
  WorkRefusal refusal;
  refusal.workId = w.workId;
  refusal.fatherHandle = w.fatherHandle;
  refusal.childIndex = w.childIndex;
  refusal.searchId = w.searchId;
  SendPayload(communicator, WORK_REFUSED_MESSAGE, giver, refusalPayload,
              EncodeWorkRefusal(refusal, refusalPayload));
}

// ---- The idle step ----

void ChessWorker::IdleStep(Communicator& communicator) {
  ownRank = communicator.Rank();
  stats.NoteHolding(!jobList.Empty());
  const bool adaptive = AdaptivePolicy();
  service.Install(communicator, this, &ChessWorker::ContextOf);
  if (jobList.Empty()) {
    stats.NoteWaiting(false);
    if (communicator.Size() == 1 || requestPending == 1) return;
    if (adaptive) {
      if (requestPauseUs > 0 && std::chrono::steady_clock::now() < nextRequestTime) return;
    } else if (idleTurns < requestThreshold) {
      ++idleTurns;
      return;
    }
    RequestWork(communicator);
    return;
  }
  ChessJob& job = *ChessJob::FromJob(jobList.Front());
  stats.NoteWaiting(!job.stack.Empty() && job.stack.TopNode()->state == NODE_AWAIT_REMOTE);
  if (!job.stack.Empty()) {
    // The adaptive policy ends the step as soon as messages wait (the service hook has taken
    // them in): a result may cut this very search off.
    do {
      job.StepJob(&job.stack, table.get());
    } while (!job.stack.Empty() && (job.stack.TopNode()->state & NODE_WAITING_BITS) == 0 &&
             !(adaptive && communicator.HasQueuedMessages()));
    return;
  }
  if (!job.fromWork) {
    // An empty job made on request has no giver to report to.
    jobList.Remove(&job);
    GiveBackJob(&job);
    return;
  }
  WorkFields& w = job.work;
  if ((w.fatherState & SEARCHING_FATHER_STATES) != 0 && w.fatherNwAlpha < w.value &&
      w.value < w.fatherBeta && w.childIndex > 0 && w.researched == 0) {
    w.researched = 1;
    PushSubtreeRoot(job, int16_t(-w.fatherBeta), int16_t(-w.value));
    return;
  }
  FinishJob(communicator, job);
}

void ChessWorker::RequestWork(Communicator& communicator) {
  if (!randomSeeded) {
    random.seed(std::minstd_rand::result_type(communicator.Rank()) + 1);
    randomSeeded = true;
  }
  const int32_t size = communicator.Size();
  int32_t victim;
  if (AdaptivePolicy()) {
    EnsurePeers(communicator);
    victim = peers.Next();
  } else {
    victim = int32_t(random() % std::minstd_rand::result_type(size - 1));
    if (victim == communicator.Rank()) victim = size - 1;
  }
  if (victim < 0 || victim >= size) return;
  SendHeaderOnly(communicator, WORK_REQUEST_MESSAGE, victim);
  requestPending = 1;
  stats.RequestSent();
}

void ChessWorker::EnsurePeers(Communicator& communicator) {
  if (peers.Size() != communicator.Size()) {
    peers.Reset(communicator.Size(), communicator.Rank(), uint32_t(communicator.Rank()) + 1);
  }
}

// Adaptive: once every other process has refused, the next round starts after a pause that
// doubles from round to round.
void ChessWorker::NoteRefusal(int32_t rank) {
  if (!peers.NoteRefusal(rank)) return;
  requestPauseUs = requestPauseUs == 0 ? FIRST_REQUEST_PAUSE_US
                                       : std::min(2 * requestPauseUs, MAX_REQUEST_PAUSE_US);
  nextRequestTime = std::chrono::steady_clock::now() + std::chrono::microseconds(requestPauseUs);
}

HandlerContext ChessWorker::ContextOf(void* worker, Communicator& communicator) {
  return static_cast<ChessWorker*>(worker)->Context(communicator);
}

void ChessWorker::FinishJob(Communicator& communicator, ChessJob& job) {
  const int32_t rank = communicator.Rank();
  const WorkFields& w = job.work;
  const HistoryEntry& last = job.pos.path[job.pos.pathCount > 0 ? job.pos.pathCount - 1 : 0];
  const int ply = w.fatherPly;
  const bool hasLine = ply < RESULT_LINE_PLY_LIMIT;
  const ResultLineOutcome line = BuildResultLine(
      ply, hasLine ? job.pvTable.WorkingLine(ply) : nullptr, hasLine ? PV_ROOT_SLOTS - ply : 0,
      last.move, result.line, RESULT_MAX_LINE_MOVES);
  ForEachResultLineDiagnostic(line.diagnostics, [&](const char* text) { Print(rank, "%s", text); });
  result.nodeCount = w.nodeCount;
  result.workId = int32_t(job.workId);
  result.fatherPly = w.fatherPly;
  result.value = w.value;
  result.fatherState = int32_t(w.fatherState);
  result.childIndex = int32_t(w.childIndex);
  result.lineLength = line.lineLength;
  result.searchId = job.searchId;
  result.fatherHandle = w.fatherHandle;
  result.fatherKey = last.hashKey;
  result.fatherCastling = last.castlingRights;
  result.fatherEnPassant = last.enPassantFile;

  const int32_t length = EncodeResultMessage(result, resultPayload);
  job.TakeBackPath();
  SendPayload(communicator, RESULT_MESSAGE, w.giverRank, resultPayload, length);
  jobList.Remove(&job);
  GiveBackJob(&job);
  stats.PieceFinished(!jobList.Empty());
}

}  // namespace quorvane
