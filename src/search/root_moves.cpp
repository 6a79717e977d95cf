/*
 * Holds the moves a root search is limited to and filters generated lists by them; Add and Apply
 * both rely on Allows.
 */
#include "search/root_moves.h"

namespace quorvane {

void RootMoves::Add(Move move) {
  // An empty list allows everything, so without the count test the first move would be taken for a
  // duplicate.
  if (Allows(move) && count > 0) return;
  if (count < ROOT_MOVES_CAPACITY) moves[count++] = move;
}

bool RootMoves::Allows(Move move) const {
  if (count == 0) return true;
  for (int32_t i = 0; i < count; ++i) {
    if (SameSquares(moves[i], move) &&
        (moves[i].flags & MOVE_PROMOTION_MASK) == (move.flags & MOVE_PROMOTION_MASK)) {
      return true;
    }
  }
  return false;
}

void RootMoves::Apply(Move* quiet, Move* captures, int32_t& quietCount,
                      int32_t& captureCount) const {
  if (count == 0) return;
  // Both lists are counted before either is changed; emptying them would make the root finish as
  // mate or stalemate.
  int32_t allowed = 0;
  for (int32_t i = 0; i < quietCount; ++i) allowed += Allows(quiet[i]) ? 1 : 0;
  for (int32_t i = 0; i < captureCount; ++i) allowed += Allows(captures[i]) ? 1 : 0;
  if (allowed == 0) return;
  Move* lists[2] = {captures, quiet};
  int32_t* counts[2] = {&captureCount, &quietCount};
  for (int l = 0; l < 2; ++l) {
    int32_t kept = 0;
    for (int32_t i = 0; i < *counts[l]; ++i) {
      // kept never exceeds i, so no unread move is overwritten.
      if (Allows(lists[l][i])) lists[l][kept++] = lists[l][i];
    }
    *counts[l] = kept;
  }
}

}  // namespace quorvane
