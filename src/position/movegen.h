#pragma once
// Pseudo-legal move generation in the fixed order the move ordering builds on.
#include <cstdint>

#include "position/position.h"

namespace quorvane {

// Generation adds positional bonuses to an accumulator, which the evaluation reads and resets.
// The search's accumulator is its rank's (SearchContext::positionalTerm): what a node's expansion
// adds is read by a later evaluation, which may come in a later slice of the search. A caller that
// only looks at the moves passes one of its own.

// Sets both counts to 0, generates every move of `side`, sorts the capture list by victim, and
// adds the bonuses to `positionalTerm` (modulo 2^32).
void GenerateMoves(const Position& pos, Move* quiet, Move* captures, int side, int32_t& quietCount,
                   int32_t& captureCount, int32_t& positionalTerm);
// The capture list of GenerateMoves (castling moves included, same order) and the same bonuses,
// without the quiet moves: what the quiescence search looks at.
void GenerateCaptures(const Position& pos, Move* captures, int side, int32_t& captureCount,
                      int32_t& positionalTerm);

}  // namespace quorvane
