// The sequential alpha-beta search with quiescence, used below the job search's threshold.
#include "position/attack.h"
#include "position/make_move.h"
#include "position/movegen.h"
#include "search/engine.h"
#include "search/search_node.h"
#include "search/transposition_table.h"

namespace quorvane {
namespace {

// Searches one shared board recursively: AlphaBeta makes a move, calls itself for the other side
// with the window negated and swapped, and takes the move back. Legality is not tested before a
// move is made. Instead, a child whose first capture lands on a king returns SCORE_KING_CAPTURE,
// and its parent does not count that move as legal; this relies on the generator putting a king
// capture at the head of the list. RemoveIllegalMoves instead filters generated lists up front,
// without searching.
inline bool TargetsKing(const Position& pos, const Move* captures, int32_t captureCount) {
  return captureCount > 0 && (pos.board()[captures[0].to] & KINGS) != 0;
}

}  // namespace

int16_t Quorvane::AlphaBeta(int16_t alpha, int16_t beta, int16_t depth, int16_t ply, int side,
                            TranspositionTable* table) {
  context->CountNode();
  context->ServiceIfDue();
  const bool inCheck = AttackedBy(pos, pos.KingSquare(side), side) != 0;
  // A node in check gets one more ply: depth 0 becomes 1, so quiet replies are generated as well
  // as captures and mate can be recognised.
  if (inCheck) ++depth;

  int best;
  if (depth <= 0) {
    // Must run before the generator below, which adds to the positional term that Evaluate uses up
    // and clears.
    const int32_t standPat = Evaluate(alpha, beta, side);
    if (standPat < SCORE_WORST) {
      best = SCORE_WORST;
    } else if (standPat >= beta) {
      return beta;
    } else {
      best = standPat;
    }
  } else {
    best = SCORE_WORST;
  }

  // Quiescence stops at the first move without the capture flag, which is never a quiet move:
  // it needs the capture list only.
  Move quiet[MAX_QUIET_MOVES];
  Move captures[MAX_CAPTURE_MOVES];
  int32_t quietCount = 0, captureCount;
  if (depth > 0) {
    GenerateMoves(pos, quiet, captures, side, quietCount, captureCount, context->positionalTerm);
  } else {
    GenerateCaptures(pos, captures, side, captureCount, context->positionalTerm);
  }
  if (TargetsKing(pos, captures, captureCount)) return SCORE_KING_CAPTURE;

  // Captures in generation order, then quiet moves: the order of the merged list.
  const int32_t n = quietCount + captureCount;
  const bool keepsPv = depth > 0 && ply <= PV_MAX_PLY;
  int a = alpha;
  int b = beta;
  int legal = 0;
  Move bestMove = NoMove();
  for (int32_t i = 0; i < n; ++i) {
    const Move move = i < captureCount ? captures[i] : quiet[i - captureCount];
    if (depth <= 0 && (move.flags & MOVE_CAPTURE) == 0) break;
    if (keepsPv) pvTable.StoreMove(ply, move);
    const uint8_t savedCastling = pos.castlingRights;
    const uint8_t savedEp = pos.enPassantFile;
    int16_t captured;
    MakeMove(move, captured, pos.castlingRights, pos.enPassantFile, side, true);
    // The first move gets the whole window, later ones only (a, a + 1). With a = 20 and beta = 100
    // the child is called with (-21, -20); a score of 35 lies between 20 and 100, so the second
    // call uses (-100, -35).
    int score =
        -AlphaBeta(int16_t(-b), int16_t(-a), int16_t(depth - 1), int16_t(ply + 1), 1 - side, table);
    if (score >= SCORE_ILLEGAL_BELOW) ++legal;
    if (i > 0 && a < score && score < beta) {
      score = -AlphaBeta(int16_t(-beta), int16_t(-score), int16_t(depth - 1), int16_t(ply + 1),
                         1 - side, table);
    }
    // Comes before the stores below, which read the key, castling rights and en-passant file of
    // this node's own position.
    UnmakeMove(move, captured, pos.castlingRights, savedCastling, pos.enPassantFile, savedEp, side,
               true);
    if (score > a) a = score;
    if (score > best) {
      if (keepsPv) pvTable.BackUp(ply);
      bestMove = move;
      if (score >= beta) {
        table->Store(bestMove, BOUND_LOWER, beta, depth, pos.hashKey, pos.castlingRights,
                     pos.enPassantFile, side);
        context->OfferSequentialStore(pos.hashKey, pos.castlingRights, pos.enPassantFile, side,
                                      bestMove, BOUND_LOWER, beta, depth);
        return int16_t(score);
      }
      best = score;
    }
    b = a + 1;
  }

  // Adding ply makes a mate at ply 3 score lower for the mated side than one at ply 5, so the
  // winner prefers the shorter. Quiescence is left out because it has not tried the quiet moves.
  if (depth > 0 && legal == 0) return inCheck ? int16_t(ply - MATE_BASE) : int16_t(0);
  // No move beat the starting value, as when the stand-pat score holds, so there is no move to
  // store.
  if (bestMove.from == NO_MOVE) return int16_t(best);
  // Compares with the alpha passed in, because a has risen along with best.
  const int bound = alpha < best ? BOUND_EXACT : BOUND_UPPER;
  table->Store(bestMove, bound, int16_t(best), depth, pos.hashKey, pos.castlingRights,
               pos.enPassantFile, side);
  context->OfferSequentialStore(pos.hashKey, pos.castlingRights, pos.enPassantFile, side, bestMove,
                                bound, int16_t(best), depth);
  return int16_t(best);
}

void Quorvane::RemoveIllegalMoves(Move* quiet, Move* captures, int side, int32_t& quietCount,
                                  int32_t& captureCount) {
  // With the enemy king en prise the position itself is illegal; the lists stay whole so that the
  // king capture remains visible at the head.
  if (TargetsKing(pos, captures, captureCount)) return;
  Move* lists[2] = {captures, quiet};
  int32_t* counts[2] = {&captureCount, &quietCount};
  for (int l = 0; l < 2; ++l) {
    // Keeps the legal moves in their order.
    Move* list = lists[l];
    int32_t& count = *counts[l];
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (LeavesKingSafe(pos, list[i], side)) list[kept++] = list[i];
    }
    count = kept;
  }
}

}  // namespace quorvane
