#pragma once
// The chess position every engine object carries, and the record of one played move.
#include <cstdint>

#include "position/board.h"
#include "position/move.h"

namespace quorvane {

// One played move with the state before it. Travels between processes as a 24-byte record
// (explicit codec in the distributed layer); the in-memory layout matches it on our host.
struct HistoryEntry {
  Move move;
  uint32_t reserved;
  uint64_t hashKey;        // hashKey before the move
  int16_t capturedPiece;   // written only for path records
  uint8_t sideToMove;      // side to move before the move
  uint8_t castlingRights;  // castling rights before the move
  uint8_t enPassantFile;   // en-passant file before the move
  uint8_t reserved2[3];
};
static_assert(sizeof(HistoryEntry) == 24);

constexpr int PATH_CAPACITY = 50;
constexpr int GAME_HISTORY_CAPACITY = 1000;

// Castling-right bits.
constexpr uint8_t WHITE_KING_SIDE = 1;
constexpr uint8_t WHITE_QUEEN_SIDE = 2;
constexpr uint8_t BLACK_KING_SIDE = 4;
constexpr uint8_t BLACK_QUEEN_SIDE = 8;

struct Position {
  uint16_t boardCells[BOARD_CELLS];  // 12 x 16, border cells hold OFF_BOARD
  uint8_t enPassantFile;             // 'a'..'h' after a double pawn step, else 0
  uint8_t castlingRights;
  uint8_t sideToMove;                // 1 white, 0 black
  HistoryEntry path[PATH_CAPACITY];  // moves from the search position to a job's root
  int32_t pathCount;
  HistoryEntry* gameHistory;  // the caller's array of moves played before the search
  int32_t gameHistoryCount;
  uint64_t hashKey;
  uint64_t pawnHashKey;
  uint32_t materialKey;
  uint8_t pieceList[13][PIECE_LIST_CAPACITY];
  uint8_t pieceCount[13];

  // board()[sq] is the cell of square sq; steps off the board stay inside boardCells.
  uint16_t* board() { return boardCells + BOARD_ORIGIN; }
  const uint16_t* board() const { return boardCells + BOARD_ORIGIN; }
  Square KingSquare(int side) const {
    return pieceList[side == WHITE ? WHITE_KING_INDEX : BLACK_KING_INDEX][0];
  }
};

}  // namespace quorvane
