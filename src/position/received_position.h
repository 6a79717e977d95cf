#pragma once
// Checks on a search position that arrived from another process, before anything is searched on
// it: a position that passes can be generated on, made and unmade without leaving the board.
#include "position/position.h"

namespace quorvane {

// Cells, piece lists, counts and keys agree, one king per side; the material is what setup
// accepts (so every move list has room); the side byte is 0 or 1; every castling right has its
// king and rook at home; an en-passant file has the pawn that can be taken beside an empty target
// square.
bool ReceivedPositionIsSound(const Position& pos);

}  // namespace quorvane
