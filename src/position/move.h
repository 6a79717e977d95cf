#pragma once
// The 4-byte move record shared by generation, make/unmake, the searches and the protocol.
#include <cstdint>

#include "position/board.h"

namespace quorvane {

constexpr uint8_t NO_MOVE = 0xff;       // from byte: no move, end of a move line
constexpr uint8_t NULL_MOVE_FROM = 10;  // from byte: null move (off the board)

constexpr uint16_t MOVE_PROMOTION_MASK = 0x0007;  // 2 knight, 3 bishop, 4 rook, 5 queen
constexpr uint16_t MOVE_EN_PASSANT = 0x0008;
constexpr uint16_t MOVE_CASTLING = 0x0020;
constexpr uint16_t MOVE_CAPTURE = 0x0040;
constexpr uint16_t MOVE_PAWN = 0x0080;
// Flags that make a move irreversible for repetition detection.
constexpr uint16_t MOVE_IRREVERSIBLE = MOVE_PAWN | MOVE_CAPTURE | MOVE_CASTLING | MOVE_EN_PASSANT;

constexpr uint16_t PROMOTE_KNIGHT = 2;
constexpr uint16_t PROMOTE_BISHOP = 3;
constexpr uint16_t PROMOTE_ROOK = 4;
constexpr uint16_t PROMOTE_QUEEN = 5;

struct Move {
  uint8_t from;
  uint8_t to;
  uint16_t flags;
};
static_assert(sizeof(Move) == 4);

constexpr Move NoMove() { return Move{NO_MOVE, 0, 0}; }
constexpr Move NullMove() { return Move{NULL_MOVE_FROM, 0, 0}; }
constexpr bool SameSquares(Move a, Move b) { return a.from == b.from && a.to == b.to; }

// Room for every pseudo-legal move of one side in any position setup accepts (up to nine queens
// with the other fifteen men): at most 323 moves in all, of which at most 130 captures and
// castling moves (eight captures for each of sixteen men, two castlings). The quiet list also
// holds the merged list of a search node, so it has room for every move.
constexpr int MAX_MOVES = 336;
constexpr int MAX_QUIET_MOVES = MAX_MOVES;
constexpr int MAX_CAPTURE_MOVES = 136;

}  // namespace quorvane
