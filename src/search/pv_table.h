#pragma once
// Triangular principal-variation store of one engine object.
//
// Slots 0..19 hold the root line (the search result). Each ply p = 0..18 has a working line of
// 20 - p slots starting at PvLineStart(p); slot 0 of a working line is the move being searched at
// that ply, the slots after it the best continuation found below it. Lines end at the first slot
// whose from byte is NO_MOVE. Plies above 18 keep no lines.
#include <cstdint>

#include "position/move.h"

namespace quorvane {

class Reporter;

constexpr int PV_SLOTS = 230;
constexpr int PV_ROOT_SLOTS = 20;
constexpr int PV_MAX_PLY = 18;
constexpr int PV_MAX_COUNT = 100;  // a longer root line is reported as corrupt

constexpr int PvLineStart(int p) { return 20 * p - p * (p - 1) / 2 + 20; }

struct PvTable {
  Move slots[PV_SLOTS];

  void StoreMove(int ply, Move move) {
    if (ply > PV_MAX_PLY) return;
    const int start = PvLineStart(ply);
    slots[start] = move;
    slots[start + 1].from = NO_MOVE;
  }
  // Copies the working line of `ply` behind the move the parent searches (for ply 0: into the
  // root line).
  void BackUp(int ply);
  void Clear() { slots[0].from = NO_MOVE; }
  bool IsEmpty() const { return slots[0].from == NO_MOVE; }
  // Number of moves in the root line; a corrupt (over-long) line is reported to reporter (when
  // there is one) and counts 0.
  int CountRootLine(Reporter* reporter) const;
  const Move* RootLine() const { return slots; }
  Move* WorkingLine(int ply) { return slots + PvLineStart(ply); }
};

}  // namespace quorvane
