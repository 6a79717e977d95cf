// Attack tests. A question "does the piece on b reach a" is answered with one table lookup on the
// square difference and, for sliders, one walk between the two squares; the 0x88 numbering makes
// the difference of two on-board squares determine their geometric relation uniquely.
#include "position/attack.h"

#include <array>

namespace quorvane {

namespace {

enum LineCode : int8_t {
  LINE_NONE = 0,
  LINE_DOWN_FILE = 1,   // a - b = +16k: walk from a by -16
  LINE_UP_FILE = 2,     // a - b = -16k: walk by +16
  LINE_RANK_RIGHT = 3,  // a - b = -k:    walk by +1
  LINE_RANK_LEFT = 4,   // a - b = +k:    walk by -1
  LINE_DIAG_15 = 5,     // a - b = +15k:  walk by -15
  LINE_DIAG_M15 = 6,    // a - b = -15k:  walk by +15
  LINE_DIAG_M17 = 7,    // a - b = -17k:  walk by +17
  LINE_DIAG_17 = 8,     // a - b = +17k:  walk by -17
  LINE_KNIGHT = 9,
};

constexpr std::array<int8_t, 240> MakeDirectionTable() {
  std::array<int8_t, 240> table{};
  for (int k = 1; k <= 7; ++k) {
    table[120 + 16 * k] = LINE_DOWN_FILE;
    table[120 - 16 * k] = LINE_UP_FILE;
    table[120 - k] = LINE_RANK_RIGHT;
    table[120 + k] = LINE_RANK_LEFT;
    table[120 + 15 * k] = LINE_DIAG_15;
    table[120 - 15 * k] = LINE_DIAG_M15;
    table[120 - 17 * k] = LINE_DIAG_M17;
    table[120 + 17 * k] = LINE_DIAG_17;
  }
  for (int d : {14, 18, 31, 33}) {
    table[120 + d] = LINE_KNIGHT;
    table[120 - d] = LINE_KNIGHT;
  }
  return table;
}

constexpr std::array<int8_t, 240> kDirectionTable = MakeDirectionTable();

inline bool SlideReaches(const uint16_t* board, int a, int b, int step) {
  int s = a + step;
  while (s != b) {
    if (board[s] != 0) return false;
    s += step;
  }
  return true;
}

// Whether the piece list `index` holds a piece that reaches sq through DirectionTable.
template <PieceCode Bit>
inline bool ListAttacks(const Position& pos, const uint16_t* board, int sq, int index) {
  const int count = pos.pieceCount[index];
  const uint8_t* list = pos.pieceList[index];
  for (int i = 0; i < count; ++i) {
    const int from = list[i];
    const int code = kDirectionTable[sq - from + 120];
    if (!(LINE_MOVERS[code] & Bit)) continue;
    if (code == LINE_KNIGHT || SlideReaches(board, sq, from, LINE_STEP[code])) return true;
  }
  return false;
}

template <int Side>
inline PieceCode AttackedByImpl(const Position& pos, int sq) {
  const uint16_t* board = pos.board();
  // Attackers are the side opposite to Side.
  constexpr bool BLACK_ATTACKS = Side == WHITE;
  constexpr PieceCode PAWN = BLACK_ATTACKS ? BLACK_PAWN : WHITE_PAWN;
  constexpr int PAWN_LEFT = BLACK_ATTACKS ? -15 : +15;
  constexpr int PAWN_RIGHT = BLACK_ATTACKS ? -17 : +17;
  constexpr int BASE = BLACK_ATTACKS ? BLACK_PAWN_INDEX - 1 : 0;  // index of pawn - 1

  if ((board[sq + PAWN_LEFT] | board[sq + PAWN_RIGHT]) & PAWN) return PAWN;

  const int king = pos.pieceList[BASE + 6][0];
  if (unsigned((sq >> 4) - (king >> 4) + 1) <= 2 && unsigned((sq & 15) - (king & 15) + 1) <= 2)
    return BLACK_ATTACKS ? BLACK_KING : WHITE_KING;

  constexpr PieceCode KNIGHT = BLACK_ATTACKS ? BLACK_KNIGHT : WHITE_KNIGHT;
  constexpr PieceCode BISHOP = BLACK_ATTACKS ? BLACK_BISHOP : WHITE_BISHOP;
  constexpr PieceCode ROOK = BLACK_ATTACKS ? BLACK_ROOK : WHITE_ROOK;
  constexpr PieceCode QUEEN = BLACK_ATTACKS ? BLACK_QUEEN : WHITE_QUEEN;
  if (ListAttacks<KNIGHT>(pos, board, sq, BASE + 2)) return KNIGHT;
  if (ListAttacks<BISHOP>(pos, board, sq, BASE + 3)) return BISHOP;
  if (ListAttacks<ROOK>(pos, board, sq, BASE + 4)) return ROOK;
  if (ListAttacks<QUEEN>(pos, board, sq, BASE + 5)) return QUEEN;
  return 0;
}

}  // namespace

extern const int8_t DirectionTable[240] = {
#define QV_ROW(i)                                                                             \
  kDirectionTable[i], kDirectionTable[i + 1], kDirectionTable[i + 2], kDirectionTable[i + 3], \
      kDirectionTable[i + 4], kDirectionTable[i + 5], kDirectionTable[i + 6],                 \
      kDirectionTable[i + 7]
    QV_ROW(0),   QV_ROW(8),   QV_ROW(16),  QV_ROW(24),  QV_ROW(32),  QV_ROW(40),
    QV_ROW(48),  QV_ROW(56),  QV_ROW(64),  QV_ROW(72),  QV_ROW(80),  QV_ROW(88),
    QV_ROW(96),  QV_ROW(104), QV_ROW(112), QV_ROW(120), QV_ROW(128), QV_ROW(136),
    QV_ROW(144), QV_ROW(152), QV_ROW(160), QV_ROW(168), QV_ROW(176), QV_ROW(184),
    QV_ROW(192), QV_ROW(200), QV_ROW(208), QV_ROW(216), QV_ROW(224), QV_ROW(232),
#undef QV_ROW
};

bool LineAttack(const Position& pos, Square a, Square b, PieceCode piece) {
  const int code = kDirectionTable[int(a) - int(b) + 120];
  if (!(LINE_MOVERS[code] & piece)) return false;
  if (code == LINE_KNIGHT) return true;
  return SlideReaches(pos.board(), a, b, LINE_STEP[code]);
}

PieceCode AttackedBy(const Position& pos, Square sq, int side) {
  return side == WHITE ? AttackedByImpl<WHITE>(pos, sq) : AttackedByImpl<BLACK>(pos, sq);
}

}  // namespace quorvane
