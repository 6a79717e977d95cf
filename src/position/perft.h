#pragma once
// Perft: the number of legal move sequences of a given length, the standard proof of move
// generation and the speed figure of the chess core. A move is legal when AttackedBy finds the
// mover's king safe after MakeMove.
#include <cstdint>

#include "position/position.h"

namespace quorvane {

// Leaf count of `depth` plies from pos with pos.sideToMove to move; pos is restored on return.
// Leaves are counted without being made where a move provably keeps the king safe (no check,
// not a king or en-passant move, origin not pinned); every other move is made and tested.
uint64_t Perft(Position& pos, int depth);

// The same count by the plain definition: every move made, tested and recursed into.
uint64_t PerftByMakeMove(Position& pos, int depth);

// Legal root moves with their subtree counts at depth - 1; returns the number of root moves
// written (room for MAX_MOVES). Depth at least 1.
int PerftDivide(Position& pos, int depth, Move* moves, uint64_t* counts);

}  // namespace quorvane
