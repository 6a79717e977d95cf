#pragma once
// Attack tests through the piece lists and the direction table.
#include <cstdint>

#include "position/position.h"

namespace quorvane {

// Indexed by (a - b) + 120: 1..4 file/rank directions, 5..8 diagonals, 9 knight jumps, 0 none.
extern const int8_t DirectionTable[240];

// Whether a piece with the code bits `piece` on one of a, b reaches the other; the contents of
// a and b are not examined.
bool LineAttack(const Position& pos, Square a, Square b, PieceCode piece);

// Code of the first piece of the side opposite to `side` that attacks sq (fixed order: pawn,
// king, knights, bishops, rooks, queens), 0 when none.
PieceCode AttackedBy(const Position& pos, Square sq, int side);

}  // namespace quorvane
