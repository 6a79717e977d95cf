/*
 * Decides whether a position that came in as data fits together well enough to be used. The side
 * to move is tested first, because the en passant test treats whatever is not WHITE as black. The
 * general consistency check follows, then castling rights and the en passant file are compared
 * with the board.
 */
#include "distributed/received_position.h"

#include "position/self_check.h"

namespace quorvane {
namespace {

bool CastlingRightsAtHome(const Position& pos) {
  struct Right {
    uint8_t bit;
    Square king;
    PieceCode kingCode;
    Square rook;
    PieceCode rookCode;
  };
  // The high hex digit of a square is its row and the low one its file, so 0x74 is file 4 on
  // White's home row.
  constexpr Right rights[4] = {{WHITE_KING_SIDE, 0x74, WHITE_KING, 0x77, WHITE_ROOK},
                               {WHITE_QUEEN_SIDE, 0x74, WHITE_KING, 0x70, WHITE_ROOK},
                               {BLACK_KING_SIDE, 0x04, BLACK_KING, 0x07, BLACK_ROOK},
                               {BLACK_QUEEN_SIDE, 0x04, BLACK_KING, 0x00, BLACK_ROOK}};
  const uint8_t known = WHITE_KING_SIDE | WHITE_QUEEN_SIDE | BLACK_KING_SIDE | BLACK_QUEEN_SIDE;
  // A bit outside the four rights fails the position, since no row of the table would test it.
  if ((pos.castlingRights & ~known) != 0) return false;
  const uint16_t* board = pos.board();
  for (const Right& r : rights) {
    if ((pos.castlingRights & r.bit) == 0) continue;
    if (board[r.king] != r.kingCode || board[r.rook] != r.rookCode) return false;
  }
  return true;
}

// The pawn that made the double step stands on the file, the square it passed is empty.
bool EnPassantFileFits(const Position& pos) {
  const int e = pos.enPassantFile;
  if (e == 0) return true;
  if (e < 'a' || e > 'h') return false;
  const int file = e - 'a';
  const uint16_t* board = pos.board();
  // With White to move and file 'd', file is 3: a black pawn must stand on 0x33 and 0x23 must be
  // empty.
  if (pos.sideToMove == WHITE) return board[0x30 + file] == BLACK_PAWN && board[0x20 + file] == 0;
  return board[0x40 + file] == WHITE_PAWN && board[0x50 + file] == 0;
}

}  // namespace

bool ReceivedPositionIsSound(const Position& pos) {
  if (pos.sideToMove != WHITE && pos.sideToMove != BLACK) return false;
  if (!PositionIsConsistent(pos)) return false;
  return CastlingRightsAtHome(pos) && EnPassantFileFits(pos);
}

}  // namespace quorvane
