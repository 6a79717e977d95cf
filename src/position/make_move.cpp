// Making and unmaking moves. Keys change by XOR of table entries, list entries are found by a
// linear search of at most 12 bytes, and a removal moves the last entry of the list forward.
#include "position/make_move.h"

#include <array>
#include <cstdio>

#include "position/attack.h"
#include "position/keys.h"
#include "position/self_check.h"

namespace quorvane {

namespace {

constexpr bool IS_PAWN_INDEX[13] = {false, true,  false, false, false, false, false,
                                    true,  false, false, false, false, false};

// Castling rights kept when a move starts on / arrives at a square (indexed by any byte).
struct RightsMasks {
  uint8_t from[256];
  uint8_t to[256];
};
constexpr RightsMasks MakeRightsMasks() {
  RightsMasks m{};
  for (int sq = 0; sq < 256; ++sq) m.from[sq] = m.to[sq] = 0x0f;
  const uint8_t corner[4][2] = {{0x00, uint8_t(~BLACK_QUEEN_SIDE & 0x0f)},
                                {0x07, uint8_t(~BLACK_KING_SIDE & 0x0f)},
                                {0x70, uint8_t(~WHITE_QUEEN_SIDE & 0x0f)},
                                {0x77, uint8_t(~WHITE_KING_SIDE & 0x0f)}};
  for (const auto& c : corner) m.from[c[0]] = m.to[c[0]] = c[1];
  m.from[0x04] = WHITE_KING_SIDE | WHITE_QUEEN_SIDE;  // black king leaves e8
  m.from[0x74] = BLACK_KING_SIDE | BLACK_QUEEN_SIDE;  // white king leaves e1
  return m;
}
constexpr RightsMasks RIGHTS_MASKS = MakeRightsMasks();

// The rook that accompanies castling, in the slot order of CastlingSlot (by the king's
// destination).
struct CastlingRook {
  uint8_t rookFrom;
  uint8_t rookTo;
  uint8_t rookIndex;
};
constexpr CastlingRook CASTLING_ROOKS[4] = {
    {0x07, 0x05, 10},  // g8: h8 -> f8
    {0x00, 0x03, 10},  // c8: a8 -> d8
    {0x70, 0x73, 4},   // c1: a1 -> d1
    {0x77, 0x75, 4},   // g1: h1 -> f1
};

// PieceSquareKeys of the rook's two squares XORed together, per slot (a test recomputes them).
constexpr uint64_t ROOK_SHIFT_KEYS[4] = {0x2562c0920c0c0432ull, 0x117fecae07141522ull,
                                         0x0b303b4e3fb23599ull, 0x0eac42e972bc9951ull};

// Slot of CASTLING_ROOKS by king destination, -1 for any other square.
inline int CastlingSlot(int kingTo) {
  switch (kingTo) {
    case 0x06:
      return 0;
    case 0x02:
      return 1;
    case 0x72:
      return 2;
    case 0x76:
      return 3;
    default:
      return -1;
  }
}

// Piece index of a promotion, by promotion bits, for white; black adds 6. 0: nothing is added.
constexpr int PROMOTION_INDEX[8] = {0, 0, 2, 3, 4, 5, 0, 0};

[[gnu::noinline, gnu::cold]] void ReportMissingPiece() {
  std::fputs("Fatal Error: Piece not found in 'FindPiece(.)'\n", stderr);
  std::fflush(stderr);
}

inline uint8_t* FindEntry(Position& pos, int index, int sq) {
  uint8_t* list = pos.pieceList[index];
  const int count = pos.pieceCount[index];
  for (int i = 0; i < count; ++i)
    if (list[i] == sq) return list + i;
  ReportMissingPiece();
  return nullptr;
}

inline void RemovePiece(Position& pos, int index, int sq) {
  uint8_t* entry = FindEntry(pos, index, sq);
  if (entry == nullptr) return;
  const int n = --pos.pieceCount[index];
  *entry = pos.pieceList[index][n];
  const uint64_t key = PieceSquareKeys[192 * index + sq];
  pos.hashKey ^= key;
  if (IS_PAWN_INDEX[index]) pos.pawnHashKey ^= key;
  pos.materialKey ^= MaterialKeys[12 * index + n];
  pos.board()[sq] = 0;
}

inline void AddPiece(Position& pos, int index, int sq) {
  const int n = pos.pieceCount[index];
  // Setup refuses material that promotions could push past the list capacity.
  if (n >= PIECE_LIST_CAPACITY) return;
  pos.materialKey ^= MaterialKeys[12 * index + n];
  const uint64_t key = PieceSquareKeys[192 * index + sq];
  pos.hashKey ^= key;
  if (IS_PAWN_INDEX[index]) pos.pawnHashKey ^= key;
  pos.board()[sq] = PieceCode(1u << (index - 1));
  pos.pieceList[index][n] = uint8_t(sq);
  pos.pieceCount[index] = uint8_t(n + 1);
}

inline void ShiftPiece(Position& pos, int index, int from, int to) {
  uint8_t* entry = FindEntry(pos, index, from);
  if (entry == nullptr) return;
  const uint64_t key = PieceSquareKeys[192 * index + from] ^ PieceSquareKeys[192 * index + to];
  pos.hashKey ^= key;
  if (IS_PAWN_INDEX[index]) pos.pawnHashKey ^= key;
  *entry = uint8_t(to);
  uint16_t* board = pos.board();
  board[to] = board[from];
  board[from] = 0;
}

// Moves the castling rook (forward or back) with its precomputed key change.
inline void ShiftCastlingRook(Position& pos, int slot, bool back) {
  const CastlingRook& r = CASTLING_ROOKS[slot];
  const int from = back ? r.rookTo : r.rookFrom;
  const int to = back ? r.rookFrom : r.rookTo;
  uint8_t* entry = FindEntry(pos, r.rookIndex, from);
  if (entry == nullptr) return;
  pos.hashKey ^= ROOK_SHIFT_KEYS[slot];
  *entry = uint8_t(to);
  uint16_t* board = pos.board();
  board[to] = board[from];
  board[from] = 0;
}

}  // namespace

uint8_t* FindPiece(Position& pos, int index, Square sq) { return FindEntry(pos, index, sq); }

void MakeMove(Position& pos, Move move, int16_t& captured, uint8_t& castling, uint8_t& enPassant,
              int side) {
  if (move.from == NULL_MOVE_FROM) {
    captured = 0;
    return;
  }
  const int from = move.from;
  const int to = move.to;
  uint16_t* board = pos.board();

  uint8_t rights = castling;
  if (move.flags & MOVE_CASTLING) rights &= side == WHITE ? 0x0c : 0x03;
  castling = rights & RIGHTS_MASKS.from[from] & RIGHTS_MASKS.to[to];

  const uint16_t mover = board[from];
  const int distance = from - to;
  enPassant = ((mover & PAWNS) && (distance == 32 || distance == -32)) ? uint8_t('a' + (from & 15))
                                                                       : uint8_t(0);

  const uint16_t victim = board[to];
  captured = int16_t(victim);
  if (victim != 0) RemovePiece(pos, pieceIndexOf[victim], to);

  ShiftPiece(pos, pieceIndexOf[mover], from, to);

  if (move.flags & MOVE_CASTLING) {
    const int slot = CastlingSlot(to);
    if (slot >= 0) ShiftCastlingRook(pos, slot, false);
  } else if (move.flags & MOVE_EN_PASSANT) {
    if (side == WHITE)
      RemovePiece(pos, BLACK_PAWN_INDEX, to + 16);
    else
      RemovePiece(pos, WHITE_PAWN_INDEX, to - 16);
  } else if (move.flags & MOVE_PROMOTION_MASK) {
    const int base = side == WHITE ? 0 : 6;
    RemovePiece(pos, base + WHITE_PAWN_INDEX, to);
    const int promoted = PROMOTION_INDEX[move.flags & MOVE_PROMOTION_MASK];
    if (promoted != 0) AddPiece(pos, base + promoted, to);
  }
  QUORVANE_CHECK_POSITION(pos);
}

void UnmakeMove(Position& pos, Move move, int16_t captured, uint8_t& castling,
                uint8_t savedCastling, uint8_t& enPassant, uint8_t savedEnPassant, int side) {
  if (move.from == NULL_MOVE_FROM) return;
  castling = savedCastling;
  enPassant = savedEnPassant;
  const int from = move.from;
  const int to = move.to;

  if (move.flags & MOVE_CASTLING) {
    const int slot = CastlingSlot(to);
    if (slot >= 0) ShiftCastlingRook(pos, slot, true);
  } else if (move.flags & MOVE_EN_PASSANT) {
    if (side == WHITE)
      AddPiece(pos, BLACK_PAWN_INDEX, to + 16);
    else
      AddPiece(pos, WHITE_PAWN_INDEX, to - 16);
  } else if (move.flags & MOVE_PROMOTION_MASK) {
    const int base = side == WHITE ? 0 : 6;
    const int promoted = PROMOTION_INDEX[move.flags & MOVE_PROMOTION_MASK];
    if (promoted != 0) RemovePiece(pos, base + promoted, to);
    AddPiece(pos, base + WHITE_PAWN_INDEX, to);
  }

  ShiftPiece(pos, pieceIndexOf[pos.board()[to]], to, from);
  if (captured != 0) AddPiece(pos, pieceIndexOf[uint16_t(captured)], to);
  QUORVANE_CHECK_POSITION(pos);
}

bool LeavesKingSafe(Position& pos, Move move, int side) {
  const uint8_t savedCastling = pos.castlingRights;
  const uint8_t savedEnPassant = pos.enPassantFile;
  int16_t captured = 0;
  MakeMove(pos, move, captured, pos.castlingRights, pos.enPassantFile, side);
  const bool safe = AttackedBy(pos, pos.KingSquare(side), side) == 0;
  UnmakeMove(pos, move, captured, pos.castlingRights, savedCastling, pos.enPassantFile,
             savedEnPassant, side);
  return safe;
}

}  // namespace quorvane
