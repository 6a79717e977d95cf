#pragma once
// Attack tests through the piece lists and the direction table.
#include <cstdint>

#include "position/position.h"

namespace quorvane {

// Indexed by (a - b) + 120: 1..4 file/rank directions, 5..8 diagonals, 9 knight jumps, 0 none.
extern const int8_t DirectionTable[240];

// Walking step from a towards b, by direction code.
inline constexpr int LINE_STEP[10] = {0, -16, +16, +1, -1, -15, +15, +17, -17, 0};

// Pieces that can use a direction code: rook/queen on files and ranks, bishop/queen on diagonals,
// knights on code 9.
inline constexpr PieceCode LINE_MOVERS[10] = {0,
                                              ROOKS_OR_QUEENS,
                                              ROOKS_OR_QUEENS,
                                              ROOKS_OR_QUEENS,
                                              ROOKS_OR_QUEENS,
                                              BISHOPS_OR_QUEENS,
                                              BISHOPS_OR_QUEENS,
                                              BISHOPS_OR_QUEENS,
                                              BISHOPS_OR_QUEENS,
                                              KNIGHTS};

// Whether a piece with the code bits `piece` on one of a, b reaches the other; the contents of
// a and b are not examined.
bool LineAttack(const Position& pos, Square a, Square b, PieceCode piece);

// Code of the first piece of the side opposite to `side` that attacks sq (fixed order: pawn,
// king, knights, bishops, rooks, queens), 0 when none.
PieceCode AttackedBy(const Position& pos, Square sq, int side);

}  // namespace quorvane
