#include "distributed/taken_work.h"

#include "distributed/father_fields.h"
#include "frame/comm_print.h"
#include "position/attack.h"
#include "position/movegen.h"
#include "position/notation.h"
#include "search/node_stack.h"
#include "search/search_node.h"

namespace quorvane {
namespace {

constexpr int32_t SEARCHING_FATHER_STATES = NODE_AWAIT_CHILD | NODE_AWAIT_RESEARCH;

// A generated move stands for a move of a path when squares and promotion piece agree.
bool SameMove(Move generated, Move wanted) {
  return SameSquares(generated, wanted) &&
         (generated.flags & MOVE_PROMOTION_MASK) == (wanted.flags & MOVE_PROMOTION_MASK);
}

}  // namespace

void SetUpAtBase(ChessJob& job, const WorkBase& base, SearchContext* context) {
  job.seqThreshold = base.seqThreshold;
  job.SetupJob(context, &job.stack, *base.position, base.setupTag);
}

WorkReading TakenWork::Decode(const Message& message, int32_t rank) {
  if (DecodeWorkMessage(message.data, message.header.length, &work)) return WorkReading::DECODED;
  work = WorkMessage{};
  const bool named = DecodeWorkName(message.data, message.header.length, &work);
  CommPrint{}.Print(rank, "protocol error: work of %d bytes from %d refused\n",
                    message.header.length, message.header.source);
  return named ? WorkReading::NAMED_ONLY : WorkReading::UNREADABLE;
}

bool TakenWork::IsPlausible(bool loaded, int32_t baseSearchId, int32_t rank, RefusalKind* kind) {
  const WorkMessage& w = work;
  CommPrint log;
  *kind = RefusalKind::CORRUPT;
  if (!loaded) {
    // Before the first search (or after a refused one) work can only have overtaken the search
    // it belongs to.
    *kind = RefusalKind::OVERTAKEN;
    log.Print(rank, "work %d of search %d refused: no search is loaded\n", w.workId,
              w.baseSearchId);
    return false;
  }
  // The path starts from the position of the search the giver holds. Work of a search not loaded
  // here yet (its NEW_SEARCH_MESSAGE still on the way, overtaken by another process's work) or no
  // longer held would be played on the wrong position.
  if (w.baseSearchId != baseSearchId) {
    *kind = w.baseSearchId > baseSearchId ? RefusalKind::OVERTAKEN : RefusalKind::STALE;
    log.Print(rank, "work %d of search %d refused: search %d is loaded\n", w.workId, w.baseSearchId,
              baseSearchId);
    return false;
  }
  if (w.fatherPly < 0 || w.fatherPly != w.lastPathIndex) {
    log.Print(rank, "protocol error: work with father ply %d and %d path moves refused\n",
              int(w.fatherPly), w.lastPathIndex + 1);
    return false;
  }
  if (w.fatherDepth < 1 || w.fatherDepth > MAX_WORK_DEPTH) {
    log.Print(rank, "protocol error: work with father depth %d refused\n", int(w.fatherDepth));
    return false;
  }
  if (w.childIndex < 0 || w.childIndex >= MAX_MOVES) {
    log.Print(rank, "protocol error: work with child index %d refused\n", w.childIndex);
    return false;
  }
  return true;
}

bool TakenWork::Start(ChessJob& job, int32_t giver, int32_t baseSearchId, int32_t rank) {
  job.pvTable.Clear();
  if (work.fatherNwAlpha < work.fatherBestScore) work.fatherNwAlpha = work.fatherBestScore;
  work.fatherNwBeta = int16_t(work.fatherNwAlpha + 1);

  WorkFields& w = job.work;
  job.workId = uint32_t(work.workId);
  job.searchId = work.searchId;
  job.baseSearchId = baseSearchId;
  CopyFatherFields(w, work);
  w.giverRank = int16_t(giver);
  w.bestMove = NoMove();
  w.value = SCORE_WORST;
  w.nodeCount = 0;
  w.researched = false;
  job.searchTag = uint8_t(work.searchTag);
  job.fromWork = true;
  job.pos.pathCount = 0;

  if (!PlayPath(job, rank)) {
    job.TakeBackPath();
    return false;
  }
  if (job.pos.pathCount < 1) {
    CommPrint{}.Print(rank, "fatal: got wrong work 1\n");
    return false;
  }
  job.pvTable.StoreMove(work.fatherPly, job.pos.path[job.pos.pathCount - 1].move);
  w.searchedNwAlpha = w.fatherNwAlpha;
  PushSubtreeRoot(job, int16_t(-w.fatherNwBeta), int16_t(-w.fatherNwAlpha));
  return true;
}

bool TakenWork::IsGeneratedMove(ChessJob& job, Move move, Move* generated) {
  int32_t quietCount = 0;
  int32_t captureCount = 0;
  // This look is no search: its positional bonuses go to no evaluation.
  int32_t lookOnly = 0;
  GenerateMoves(job.pos, generatedQuiet, generatedCaptures, job.pos.sideToMove, quietCount,
                captureCount, lookOnly);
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
bool TakenWork::PlayPath(ChessJob& job, int32_t rank) {
  const WorkMessage& w = work;
  Position& pos = job.pos;
  for (int32_t i = 0; i <= w.lastPathIndex; ++i) {
    const bool nullMove = w.path[i].from == NULL_MOVE_FROM;
    Move move = NullMove();
    if (nullMove ? i == w.lastPathIndex : !IsGeneratedMove(job, w.path[i], &move)) {
      CommPrint{}.Print(rank, "protocol error: work path move %d (%s) cannot be played\n", i + 1,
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
      CommPrint{}.Print(rank, "protocol error: work path move %d (%s) leaves the king attacked\n",
                        i + 1, MoveToText(move));
      return false;
    }
  }
  return true;
}

// The sub-tree root plays the given child exactly as the job search would build it below the
// father, with the father's values from the job.
void TakenWork::PushSubtreeRoot(ChessJob& job, int16_t alpha, int16_t beta) {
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

void TakenWork::SendRefusal(Communicator& communicator, int32_t giver) {
  WorkRefusal refusal;
  refusal.workId = work.workId;
  refusal.fatherHandle = work.fatherHandle;
  refusal.childIndex = work.childIndex;
  refusal.searchId = work.searchId;
  SendPayload(communicator, WORK_REFUSED_MESSAGE, giver, refusalPayload,
              EncodeWorkRefusal(refusal, refusalPayload));
}

bool TakenWork::PushResearch(ChessJob& job) {
  WorkFields& w = job.work;
  if ((w.fatherState & SEARCHING_FATHER_STATES) == 0 || w.value <= w.searchedNwAlpha ||
      w.value >= w.fatherBeta || w.childIndex == 0 || w.researched) {
    return false;
  }
  // The first search failed high: its value is a lower bound, which says nothing about a bound
  // the father has reached since. The re-search starts from the higher of the two.
  w.researched = true;
  const int16_t from = w.value > w.fatherNwAlpha ? w.value : w.fatherNwAlpha;
  PushSubtreeRoot(job, int16_t(-w.fatherBeta), int16_t(-from));
  return true;
}

void TakenWork::SendResult(Communicator& communicator, ChessJob& job) {
  const int32_t rank = communicator.Rank();
  const WorkFields& w = job.work;
  const HistoryEntry& last = job.pos.path[job.pos.pathCount > 0 ? job.pos.pathCount - 1 : 0];
  const int ply = w.fatherPly;
  const bool hasLine = ply < RESULT_LINE_PLY_LIMIT;
  const ResultLineOutcome line = BuildResultLine(
      ply, hasLine ? job.pvTable.WorkingLine(ply) : nullptr, hasLine ? PV_ROOT_SLOTS - ply : 0,
      last.move, result.line, RESULT_MAX_LINE_MOVES);
  ForEachResultLineDiagnostic(line.diagnostics,
                              [&](const char* text) { CommPrint{}.Print(rank, "%s", text); });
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
}

}  // namespace quorvane
