#pragma once
// Squares, piece codes and the masks of the 0x88 cell board.
//
// A square is 16 * (8 - rank) + file: a8 = 0x00, h8 = 0x07, a1 = 0x70, h1 = 0x77. A number is on
// the board exactly when (sq & 0x88) == 0. Each cell holds one bit per piece kind, so that a mask
// test answers "is this a white piece", "a slider along ranks", and so on, with one AND.
#include <cstdint>

namespace quorvane {

using Square = uint8_t;
using PieceCode = uint16_t;
using PieceIndex = uint8_t;

// Side bytes: 1 is white, 0 is black, everywhere.
constexpr int WHITE = 1;
constexpr int BLACK = 0;

constexpr PieceCode EMPTY = 0x0000;
constexpr PieceCode WHITE_PAWN = 0x0001;
constexpr PieceCode WHITE_KNIGHT = 0x0002;
constexpr PieceCode WHITE_BISHOP = 0x0004;
constexpr PieceCode WHITE_ROOK = 0x0008;
constexpr PieceCode WHITE_QUEEN = 0x0010;
constexpr PieceCode WHITE_KING = 0x0020;
constexpr PieceCode BLACK_PAWN = 0x0040;
constexpr PieceCode BLACK_KNIGHT = 0x0080;
constexpr PieceCode BLACK_BISHOP = 0x0100;
constexpr PieceCode BLACK_ROOK = 0x0200;
constexpr PieceCode BLACK_QUEEN = 0x0400;
constexpr PieceCode BLACK_KING = 0x0800;
constexpr PieceCode OFF_BOARD = 0x8000;

constexpr PieceCode WHITE_PIECES = 0x003f;
constexpr PieceCode BLACK_PIECES = 0x0fc0;
constexpr PieceCode PAWNS = 0x0041;
constexpr PieceCode KINGS = 0x0820;
constexpr PieceCode KNIGHTS = 0x0082;
constexpr PieceCode BISHOPS_OR_QUEENS = 0x0514;
constexpr PieceCode ROOKS_OR_QUEENS = 0x0618;

// Piece indices select piece lists, key rows and printed names: 1..6 white pawn..king, 7..12 black.
constexpr PieceIndex WHITE_PAWN_INDEX = 1;
constexpr PieceIndex WHITE_KING_INDEX = 6;
constexpr PieceIndex BLACK_PAWN_INDEX = 7;
constexpr PieceIndex BLACK_KING_INDEX = 12;

constexpr int BOARD_CELLS = 192;          // 12 rows of 16 cells
constexpr int BOARD_ORIGIN = 2 * 16 + 1;  // cell of a8: row 2, column 1
constexpr int PIECE_LIST_CAPACITY = 12;

// Process-wide table from piece code (0..0x800) to piece index; 0 for every other code.
extern const uint8_t pieceIndexOf[2049];

// Printed names by piece index ("  ", "wB", ... "sK").
extern const char* const PIECE_NAMES[13];

constexpr Square MakeSquare(int file, int rank) { return Square(16 * (8 - rank) + file); }
constexpr bool OnBoard(int sq) { return (sq & 0x88) == 0; }
constexpr int FileOf(int sq) { return sq & 15; }
constexpr int RowOf(int sq) { return sq >> 4; }

}  // namespace quorvane
