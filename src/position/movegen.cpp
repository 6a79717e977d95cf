// Pseudo-legal move generation. The order of pieces (list order), of steps and of directions is
// fixed because the search's move ordering and the positional bonuses build on it.
#include "position/movegen.h"

#include <bit>

#include "position/attack.h"

namespace quorvane {

namespace {

constexpr int KNIGHT_STEPS[8] = {+31, +33, -31, -33, -14, +18, +14, -18};
constexpr int KING_STEPS[8] = {+16, -16, +1, -1, +15, -15, +17, -17};
constexpr int ROOK_DIRECTIONS[4] = {+16, -16, +1, -1};
constexpr int BISHOP_DIRECTIONS[4] = {+15, -15, +17, -17};

// Bonuses by the ordinal of a piece within its list. Generation adds them for every piece in
// list order; since only the sum reaches the accumulator, it adds the prefix sum once.
constexpr int32_t PAWN_COUNT_BONUS[12] = {0, 0, 2, 3, 5, 30, 50, 0, -80, 0, 2, 3};
constexpr int32_t PIECE_ORDINAL_BONUS[12] = {0, 2, 3, 4, 4, 3, 2, 0, 2, 3, 4, 5};
constexpr int32_t CASTLING_BONUS = 80;

struct PrefixSums {
  int32_t sum[PIECE_LIST_CAPACITY + 1];
};
constexpr PrefixSums MakePrefix(const int32_t (&bonus)[12]) {
  PrefixSums p{};
  for (int k = 0; k < PIECE_LIST_CAPACITY; ++k) p.sum[k + 1] = p.sum[k] + bonus[k];
  return p;
}
constexpr PrefixSums PAWN_BONUS_SUM = MakePrefix(PAWN_COUNT_BONUS);
constexpr PrefixSums PIECE_BONUS_SUM = MakePrefix(PIECE_ORDINAL_BONUS);

// The accumulator may run long between evaluations (perft never reads it): add modulo 2^32.
inline void AddPositional(int32_t& sum, int32_t bonus) {
  sum = int32_t(uint32_t(sum) + uint32_t(bonus));
}

// One 32-bit store per generated move where the host order allows it.
constexpr Move MakeMoveRecord(int from, int to, uint16_t flags) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::bit_cast<Move>(uint32_t(uint8_t(from)) | uint32_t(uint8_t(to)) << 8 |
                               uint32_t(flags) << 16);
  } else {
    return Move{uint8_t(from), uint8_t(to), flags};
  }
}

template <int Side>
struct SideTraits {
  static constexpr PieceCode ENEMY = Side == WHITE ? BLACK_PIECES : WHITE_PIECES;
  static constexpr int PAWN_STEP = Side == WHITE ? -16 : +16;
  static constexpr int PROMOTION_ROW = Side == WHITE ? 0 : 7;
  static constexpr int START_ROW = Side == WHITE ? 6 : 1;
  static constexpr int CAPTURE_LEFT = Side == WHITE ? -15 : +15;
  static constexpr int CAPTURE_RIGHT = Side == WHITE ? -17 : +17;
  static constexpr int BASE = Side == WHITE ? 0 : 6;  // piece index of the pawn minus one
  static constexpr uint8_t KING_SIDE = Side == WHITE ? WHITE_KING_SIDE : BLACK_KING_SIDE;
  static constexpr uint8_t QUEEN_SIDE = Side == WHITE ? WHITE_QUEEN_SIDE : BLACK_QUEEN_SIDE;
};

// With Quiet false only the capture list is written (quiescence); the capture list and the
// positional bonuses are the same either way.
template <int Side, bool Quiet = true>
[[gnu::always_inline]] inline void PawnMoves(const Position& pos, const uint16_t* board,
                                             Move* quiet, Move* captures, int sq, int& qn,
                                             int& cn) {
  using T = SideTraits<Side>;
  const int t = sq + T::PAWN_STEP;
  if (Quiet && board[t] == 0) {
    if ((t >> 4) == T::PROMOTION_ROW) {
      quiet[qn++] = MakeMoveRecord(sq, t, MOVE_PAWN | PROMOTE_QUEEN);
      quiet[qn++] = MakeMoveRecord(sq, t, MOVE_PAWN | PROMOTE_KNIGHT);
      quiet[qn++] = MakeMoveRecord(sq, t, MOVE_PAWN | PROMOTE_ROOK);
      quiet[qn++] = MakeMoveRecord(sq, t, MOVE_PAWN | PROMOTE_BISHOP);
    } else {
      quiet[qn++] = MakeMoveRecord(sq, t, MOVE_PAWN);
      if ((sq >> 4) == T::START_ROW && board[t + T::PAWN_STEP] == 0)
        quiet[qn++] = MakeMoveRecord(sq, t + T::PAWN_STEP, MOVE_PAWN);
    }
  }
  constexpr int CAPTURE_STEPS[2] = {T::CAPTURE_LEFT, T::CAPTURE_RIGHT};
  for (int step : CAPTURE_STEPS) {
    const int c = sq + step;
    if (!(board[c] & T::ENEMY)) continue;
    if ((c >> 4) == T::PROMOTION_ROW) {
      captures[cn++] = MakeMoveRecord(sq, c, MOVE_PAWN | MOVE_CAPTURE | PROMOTE_QUEEN);
      captures[cn++] = MakeMoveRecord(sq, c, MOVE_PAWN | MOVE_CAPTURE | PROMOTE_KNIGHT);
      captures[cn++] = MakeMoveRecord(sq, c, MOVE_PAWN | MOVE_CAPTURE | PROMOTE_ROOK);
      captures[cn++] = MakeMoveRecord(sq, c, MOVE_PAWN | MOVE_CAPTURE | PROMOTE_BISHOP);
    } else {
      captures[cn++] = MakeMoveRecord(sq, c, MOVE_PAWN | MOVE_CAPTURE);
    }
  }
  // En passant: the file letter e names the target; our pawn must stand beside file e on the
  // fifth rank (white) or the fourth (black).
  const int e = pos.enPassantFile;
  if (e != 0) {
    constexpr uint16_t FLAGS = MOVE_PAWN | MOVE_CAPTURE | MOVE_EN_PASSANT;
    if (Side == WHITE) {
      if (sq == e - 0x32 || sq == e - 0x30) captures[cn++] = MakeMoveRecord(sq, e - 0x41, FLAGS);
    } else {
      if (sq == e - 0x22 || sq == e - 0x20) captures[cn++] = MakeMoveRecord(sq, e - 0x11, FLAGS);
    }
  }
}

template <int Side, bool Quiet = true>
[[gnu::always_inline]] inline void KingMoves(const Position& pos, const uint16_t* board,
                                             Move* quiet, Move* captures, int sq, int& qn, int& cn,
                                             int32_t& bonus) {
  using T = SideTraits<Side>;
  for (int step : KING_STEPS) {
    const int t = sq + step;
    const uint16_t cell = board[t];
    if (cell == 0) {
      if constexpr (Quiet) quiet[qn++] = MakeMoveRecord(sq, t, 0);
    } else if (cell & T::ENEMY) {
      captures[cn++] = MakeMoveRecord(sq, t, MOVE_CAPTURE);
    }
  }
  const uint8_t rights = pos.castlingRights;
  if (rights & T::KING_SIDE) {
    if (board[sq + 1] == 0 && board[sq + 2] == 0 && !AttackedBy(pos, Square(sq), Side) &&
        !AttackedBy(pos, Square(sq + 1), Side) && !AttackedBy(pos, Square(sq + 2), Side)) {
      captures[cn++] = MakeMoveRecord(sq, sq + 2, MOVE_CASTLING);
      AddPositional(bonus, CASTLING_BONUS);
    }
  }
  if (rights & T::QUEEN_SIDE) {
    if (board[sq - 1] == 0 && board[sq - 2] == 0 && board[sq - 3] == 0 &&
        !AttackedBy(pos, Square(sq), Side) && !AttackedBy(pos, Square(sq - 1), Side) &&
        !AttackedBy(pos, Square(sq - 2), Side)) {
      captures[cn++] = MakeMoveRecord(sq, sq - 2, MOVE_CASTLING);
      AddPositional(bonus, CASTLING_BONUS);
    }
  }
}

template <int Side, bool Quiet = true>
[[gnu::always_inline]] inline void JumpMoves(const uint16_t* board, Move* quiet, Move* captures,
                                             int sq, int& qn, int& cn) {
  using T = SideTraits<Side>;
  for (int step : KNIGHT_STEPS) {
    const int t = sq + step;
    const uint16_t cell = board[t];
    if (cell == 0) {
      if constexpr (Quiet) quiet[qn++] = MakeMoveRecord(sq, t, 0);
    } else if (cell & T::ENEMY) {
      captures[cn++] = MakeMoveRecord(sq, t, MOVE_CAPTURE);
    }
  }
}

template <int Side, bool Quiet = true>
[[gnu::always_inline]] inline void SlideMoves(const uint16_t* board, Move* quiet, Move* captures,
                                              int sq, const int (&directions)[4], int& qn,
                                              int& cn) {
  using T = SideTraits<Side>;
  for (int d : directions) {
    int t = sq + d;
    while (board[t] == 0) {
      if constexpr (Quiet) quiet[qn++] = MakeMoveRecord(sq, t, 0);
      t += d;
    }
    if (board[t] & T::ENEMY) captures[cn++] = MakeMoveRecord(sq, t, MOVE_CAPTURE);
  }
}

// Bounded bubble sort by victim code, largest first: at most five passes, each from the back of
// the list to the front, swapping only when the later victim is strictly larger.
inline void SortCaptures(const uint16_t* board, Move* captures, int n) {
  const int passes = n - 1 < 5 ? n - 1 : 5;
  for (int pass = 0; pass < passes; ++pass) {
    for (int k = n - 2; k >= 0; --k) {
      if (board[captures[k].to] < board[captures[k + 1].to]) {
        const Move m = captures[k];
        captures[k] = captures[k + 1];
        captures[k + 1] = m;
      }
    }
  }
}

template <int Side, bool Quiet>
void GenerateAll(const Position& pos, Move* quiet, Move* captures, int32_t& quietCount,
                 int32_t& captureCount, int32_t& positionalTerm) {
  using T = SideTraits<Side>;
  const uint16_t* board = pos.board();
  int qn = 0;
  int cn = 0;

  const int pawns = pos.pieceCount[T::BASE + 1];
  const int knights = pos.pieceCount[T::BASE + 2];
  const int queens = pos.pieceCount[T::BASE + 5];
  // The bonuses are summed here and added to the accumulator once.
  int32_t bonus = PAWN_BONUS_SUM.sum[pawns] + PIECE_BONUS_SUM.sum[knights] +
                  PIECE_BONUS_SUM.sum[queens];  // the king's ordinal bonus is 0

  for (int i = 0; i < pawns; ++i)
    PawnMoves<Side, Quiet>(pos, board, quiet, captures, pos.pieceList[T::BASE + 1][i], qn, cn);
  for (int i = 0; i < knights; ++i)
    JumpMoves<Side, Quiet>(board, quiet, captures, pos.pieceList[T::BASE + 2][i], qn, cn);
  for (int i = 0; i < pos.pieceCount[T::BASE + 3]; ++i)
    SlideMoves<Side, Quiet>(board, quiet, captures, pos.pieceList[T::BASE + 3][i],
                            BISHOP_DIRECTIONS, qn, cn);
  for (int i = 0; i < pos.pieceCount[T::BASE + 4]; ++i)
    SlideMoves<Side, Quiet>(board, quiet, captures, pos.pieceList[T::BASE + 4][i], ROOK_DIRECTIONS,
                            qn, cn);
  for (int i = 0; i < queens; ++i) {
    const int sq = pos.pieceList[T::BASE + 5][i];
    SlideMoves<Side, Quiet>(board, quiet, captures, sq, ROOK_DIRECTIONS, qn, cn);
    SlideMoves<Side, Quiet>(board, quiet, captures, sq, BISHOP_DIRECTIONS, qn, cn);
  }
  for (int i = 0; i < pos.pieceCount[T::BASE + 6]; ++i)
    KingMoves<Side, Quiet>(pos, board, quiet, captures, pos.pieceList[T::BASE + 6][i], qn, cn,
                           bonus);
  AddPositional(positionalTerm, bonus);

  SortCaptures(board, captures, cn);
  quietCount = qn;
  captureCount = cn;
}

}  // namespace

void GenerateMoves(const Position& pos, Move* quiet, Move* captures, int side, int32_t& quietCount,
                   int32_t& captureCount, int32_t& positionalTerm) {
  if (side == WHITE)
    GenerateAll<WHITE, true>(pos, quiet, captures, quietCount, captureCount, positionalTerm);
  else
    GenerateAll<BLACK, true>(pos, quiet, captures, quietCount, captureCount, positionalTerm);
}

void GenerateCaptures(const Position& pos, Move* captures, int side, int32_t& captureCount,
                      int32_t& positionalTerm) {
  int32_t quietCount;
  if (side == WHITE)
    GenerateAll<WHITE, false>(pos, nullptr, captures, quietCount, captureCount, positionalTerm);
  else
    GenerateAll<BLACK, false>(pos, nullptr, captures, quietCount, captureCount, positionalTerm);
}

}  // namespace quorvane
