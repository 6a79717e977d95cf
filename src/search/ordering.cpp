/*
 * Moves a given move to the head of a move list and derives a child's node type from its parent's.
 */
#include "position/move.h"
#include "search/engine.h"

namespace quorvane {

void Quorvane::MoveToFront(Move* list, int32_t* count, Move move) {
  if (move.from == NO_MOVE) return;
  const int32_t n = *count;
  for (int32_t i = 0; i < n; ++i) {
    const Move m = list[i];
    if (m.from == move.from && m.to == move.to &&
        (m.flags & MOVE_PROMOTION_MASK) == (move.flags & MOVE_PROMOTION_MASK)) {
      // Shifting by one keeps the other moves in their order.
      for (int32_t k = i; k > 0; --k) list[k] = list[k - 1];
      list[0] = m;
      return;
    }
  }
}

// Following first moves, type 1 stays 1 while 2 and 3 alternate; type 5, given to null-move
// children, stays 5.
int SuccessorType(int type, int index) {
  switch (type) {
    case 1:
      return index == 0 ? 1 : 2;
    case 2:
      return index == 0 ? 3 : 4;
    case 3:
      return 2;
    case 4:
      return 4;
    default:
      return 5;
  }
}

}  // namespace quorvane
