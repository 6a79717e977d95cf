#pragma once
// Hash key tables: the output of glibc random() in its default (seed 1) state, computed by the
// generator rule, with no dependency on the C library at run time.
#include <array>
#include <cstdint>

#include "position/position.h"

namespace quorvane {

// Key j is (r[2j] << 32) | r[2j + 1]; indexed 192 * pieceIndex + cellSquare.
extern const std::array<uint64_t, 2496> PieceSquareKeys;
// Key j is r[4992 + j]; indexed 12 * pieceIndex + ordinal.
extern const std::array<uint32_t, 156> MaterialKeys;

// The three keys of a position, computed from its piece lists.
struct PositionKeys {
  uint64_t hashKey;
  uint64_t pawnHashKey;
  uint32_t materialKey;
};
PositionKeys KeysFromScratch(const Position& pos);

// Sets hashKey, pawnHashKey and materialKey from the piece lists.
void ComputeKeys(Position& pos);

}  // namespace quorvane
