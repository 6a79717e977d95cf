#pragma once
// The root moves a search of the master may play ("go searchmoves"), kept by the master and
// handed to the search through its SearchContext.
//
// Empty means every legal root move. The job search applies it at ply 0 of the master's jobs,
// after the legality filter, so a restricted search (the iterations, the quick fallback search,
// and the work handed to other processes, which is taken from the root's list) only ever looks at
// the listed moves.
#include <cstdint>

#include "position/move.h"

namespace quorvane {

constexpr int ROOT_MOVES_CAPACITY = 256;

struct RootMoves {
  int32_t count = 0;  // 0: no restriction
  Move moves[ROOT_MOVES_CAPACITY];

  void Clear() { count = 0; }
  void Add(Move move);
  bool Allows(Move move) const;
  // Keeps only the allowed moves of each list, in their order. Does nothing when the
  // restriction would leave no move at all.
  void Apply(Move* quiet, Move* captures, int32_t& quietCount, int32_t& captureCount) const;
};

}  // namespace quorvane
