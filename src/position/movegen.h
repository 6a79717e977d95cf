#pragma once
// Pseudo-legal move generation in the fixed order the move ordering builds on.
#include <cstdint>

#include "position/position.h"

namespace quorvane {

// Process-wide positional accumulator: generation adds bonuses, evaluation reads and resets it.
extern int32_t positionalTerm;

// Sets both counts to 0, generates every move of `side`, and sorts the capture list by victim.
void GenerateMoves(const Position& pos, Move* quiet, Move* captures, int side, int32_t& quietCount,
                   int32_t& captureCount);
// The capture list of GenerateMoves (castling moves included, same order) and the same bonuses,
// without the quiet moves: what the quiescence search looks at.
void GenerateCaptures(const Position& pos, Move* captures, int side, int32_t& captureCount);

}  // namespace quorvane
