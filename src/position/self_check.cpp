// Position self-check: everything that make/unmake keeps in step, recomputed from scratch.
#include "position/self_check.h"

#include "position/keys.h"

namespace quorvane {

bool PositionIsConsistent(const Position& pos) {
  const uint16_t* board = pos.board();
  // Border cells hold OFF_BOARD; squares hold 0 or exactly one piece bit.
  for (int cell = 0; cell < BOARD_CELLS; ++cell) {
    const int row = cell / 16;
    const int column = cell % 16;
    const bool square = row >= 2 && row <= 9 && column >= 1 && column <= 8;
    const uint16_t value = pos.boardCells[cell];
    if (!square) {
      if (value != OFF_BOARD) return false;
    } else if (value != 0 && (value > 0x800 || pieceIndexOf[value] == 0)) {
      return false;
    }
  }
  if (pos.pieceCount[0] != 0) return false;

  // Every list entry names a distinct square holding a piece of its index, and every piece on
  // the board is listed.
  bool listed[128] = {};
  int listedTotal = 0;
  for (int index = 1; index <= 12; ++index) {
    const int count = pos.pieceCount[index];
    if (count > PIECE_LIST_CAPACITY) return false;
    for (int k = 0; k < count; ++k) {
      const int sq = pos.pieceList[index][k];
      if (!OnBoard(sq) || listed[sq]) return false;
      if (board[sq] != PieceCode(1u << (index - 1))) return false;
      listed[sq] = true;
      ++listedTotal;
    }
  }
  int occupied = 0;
  for (int sq = 0; sq < 128; ++sq)
    if (OnBoard(sq) && board[sq] != 0) ++occupied;
  if (occupied != listedTotal) return false;

  if (pos.pieceCount[WHITE_KING_INDEX] != 1 || pos.pieceCount[BLACK_KING_INDEX] != 1) return false;

  const PositionKeys fresh = KeysFromScratch(pos);
  return fresh.hashKey == pos.hashKey && fresh.pawnHashKey == pos.pawnHashKey &&
         fresh.materialKey == pos.materialKey;
}

}  // namespace quorvane
