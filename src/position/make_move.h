#pragma once
// Making and unmaking moves with incremental keys. Neither changes sideToMove or checks legality.
// The engine object wraps these with its notify hooks.
#include <cstdint>

#include "position/position.h"

namespace quorvane {

// Entry of pieceList[index] holding sq; on a miss writes the missing-piece report to the error
// stream and returns nullptr.
uint8_t* FindPiece(Position& pos, int index, Square sq);

void MakeMove(Position& pos, Move move, int16_t& captured, uint8_t& castling, uint8_t& enPassant,
              int side);
void UnmakeMove(Position& pos, Move move, int16_t captured, uint8_t& castling,
                uint8_t savedCastling, uint8_t& enPassant, uint8_t savedEnPassant, int side);

// Whether `move` (a pseudo-legal move of `side`) leaves the mover's king safe.
bool LeavesKingSafe(Position& pos, Move move, int side);

}  // namespace quorvane
