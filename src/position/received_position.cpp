#include "position/received_position.h"

#include "position/self_check.h"
#include "position/setup.h"

namespace quorvane {
namespace {

bool CastlingRightsAtHome(const Position& pos) {
  return ValidCastlingRights(pos, pos.castlingRights) == pos.castlingRights;
}

// The pawn that made the double step stands on the file, the square it passed is empty.
bool EnPassantFileFits(const Position& pos) {
  const int e = pos.enPassantFile;
  if (e == 0) return true;
  if (e < 'a' || e > 'h') return false;
  const int file = e - 'a';
  const uint16_t* board = pos.board();
  if (pos.sideToMove == WHITE) return board[0x30 + file] == BLACK_PAWN && board[0x20 + file] == 0;
  return board[0x40 + file] == WHITE_PAWN && board[0x50 + file] == 0;
}

}  // namespace

bool ReceivedPositionIsSound(const Position& pos) {
  if (pos.sideToMove != WHITE && pos.sideToMove != BLACK) return false;
  if (!PositionIsConsistent(pos) || !MaterialWithinLimits(pos)) return false;
  return CastlingRightsAtHome(pos) && EnPassantFileFits(pos);
}

}  // namespace quorvane
