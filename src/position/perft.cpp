// Perft over GenerateMoves, MakeMove and AttackedBy. The fast version proves most moves legal
// without making them: when the side to move is not in check, a move that is neither a king move
// nor en passant can expose the king only if its origin is pinned, and pins are found once per
// node from the enemy sliders' lines through the king.
#include "position/perft.h"

#include "position/attack.h"
#include "position/make_move.h"
#include "position/movegen.h"

namespace quorvane {

namespace {

// Generous room: setup accepts positions with up to 12 pieces of a kind.
constexpr int QUIET_ROOM = 512;
constexpr int CAPTURE_ROOM = 256;

// What a node knows about its king: whether it is in check and which squares hold pinned
// pieces of the side to move (at most eight: one per line through the king).
struct KingSafety {
  bool inCheck;
  int king;
  int pinnedCount;
  int pinned[8];
};

// Fills `safety` for side `side`. In check the pins are not looked for: every move is then made
// and tested.
void AnalyseKing(const Position& pos, int side, KingSafety& safety) {
  const uint16_t* board = pos.board();
  const int king = pos.KingSquare(side);
  safety.king = king;
  safety.pinnedCount = 0;
  safety.inCheck = AttackedBy(pos, Square(king), side) != 0;
  if (safety.inCheck) return;
  const PieceCode own = side == WHITE ? WHITE_PIECES : BLACK_PIECES;
  const int firstSlider = side == WHITE ? 9 : 3;  // enemy bishops, rooks, queens
  for (int index = firstSlider; index < firstSlider + 3; ++index) {
    const PieceCode bit = PieceCode(1u << (index - 1));
    for (int i = 0; i < pos.pieceCount[index]; ++i) {
      const int slider = pos.pieceList[index][i];
      const int code = DirectionTable[king - slider + 120];
      if (!(LINE_MOVERS[code] & bit)) continue;
      const int step = LINE_STEP[code];  // from the king towards the slider
      int sq = king + step;
      while (board[sq] == 0) sq += step;
      if (sq == slider || !(board[sq] & own)) continue;
      const int blocker = sq;
      sq += step;
      while (board[sq] == 0) sq += step;
      if (sq == slider && safety.pinnedCount < 8) safety.pinned[safety.pinnedCount++] = blocker;
    }
  }
}

inline bool IsPinned(const KingSafety& safety, int sq) {
  for (int i = 0; i < safety.pinnedCount; ++i)
    if (safety.pinned[i] == sq) return true;
  return false;
}

// Whether the move is known to keep the king safe without being made.
inline bool SurelyLegal(const KingSafety& safety, Move move) {
  return !safety.inCheck && move.from != safety.king && !(move.flags & MOVE_EN_PASSANT) &&
         !IsPinned(safety, move.from);
}

// Makes the move; returns whether the mover's king is safe. The caller unmakes it.
inline bool MakeAndTest(Position& pos, Move move, int side, int16_t& captured) {
  MakeMove(pos, move, captured, pos.castlingRights, pos.enPassantFile, side);
  return AttackedBy(pos, pos.KingSquare(side), side) == 0;
}

uint64_t FastPerft(Position& pos, int depth, int side) {
  Move quiet[QUIET_ROOM];
  Move captures[CAPTURE_ROOM];
  int32_t quietCount;
  int32_t captureCount;
  int32_t unread = 0;  // perft never evaluates
  GenerateMoves(pos, quiet, captures, side, quietCount, captureCount, unread);
  KingSafety safety;
  AnalyseKing(pos, side, safety);

  const uint8_t savedCastling = pos.castlingRights;
  const uint8_t savedEnPassant = pos.enPassantFile;
  uint64_t nodes = 0;
  const Move* lists[2] = {captures, quiet};
  int32_t counts[2] = {captureCount, quietCount};
  if (depth == 1 && !safety.inCheck && safety.pinnedCount == 0) {
    // Without check and pins only king moves and en passant need a test. The king is generated
    // last, so its quiet moves end the quiet list; all quiet moves before them count at once.
    int32_t sureQuiet = quietCount;
    while (sureQuiet > 0 && quiet[sureQuiet - 1].from == safety.king) --sureQuiet;
    nodes = uint64_t(sureQuiet);
    lists[1] = quiet + sureQuiet;
    counts[1] = quietCount - sureQuiet;
  }
  for (int l = 0; l < 2; ++l) {
    const Move* list = lists[l];
    for (int i = 0; i < counts[l]; ++i) {
      const Move move = list[i];
      const bool sure = SurelyLegal(safety, move);
      if (depth == 1 && sure) {
        ++nodes;
        continue;
      }
      int16_t captured = 0;
      MakeMove(pos, move, captured, pos.castlingRights, pos.enPassantFile, side);
      if (sure || AttackedBy(pos, pos.KingSquare(side), side) == 0)
        nodes += depth == 1 ? 1 : FastPerft(pos, depth - 1, 1 - side);
      UnmakeMove(pos, move, captured, pos.castlingRights, savedCastling, pos.enPassantFile,
                 savedEnPassant, side);
    }
  }
  return nodes;
}

uint64_t PlainPerft(Position& pos, int depth, int side) {
  if (depth == 0) return 1;
  Move quiet[QUIET_ROOM];
  Move captures[CAPTURE_ROOM];
  int32_t quietCount;
  int32_t captureCount;
  int32_t unread = 0;  // perft never evaluates
  GenerateMoves(pos, quiet, captures, side, quietCount, captureCount, unread);
  const uint8_t savedCastling = pos.castlingRights;
  const uint8_t savedEnPassant = pos.enPassantFile;
  uint64_t nodes = 0;
  const Move* lists[2] = {captures, quiet};
  const int32_t counts[2] = {captureCount, quietCount};
  for (int l = 0; l < 2; ++l) {
    for (int i = 0; i < counts[l]; ++i) {
      const Move move = lists[l][i];
      int16_t captured = 0;
      if (MakeAndTest(pos, move, side, captured)) nodes += PlainPerft(pos, depth - 1, 1 - side);
      UnmakeMove(pos, move, captured, pos.castlingRights, savedCastling, pos.enPassantFile,
                 savedEnPassant, side);
    }
  }
  return nodes;
}

}  // namespace

uint64_t Perft(Position& pos, int depth) {
  if (depth <= 0) return 1;
  return FastPerft(pos, depth, pos.sideToMove);
}

uint64_t PerftByMakeMove(Position& pos, int depth) {
  return PlainPerft(pos, depth, pos.sideToMove);
}

int PerftDivide(Position& pos, int depth, Move* moves, uint64_t* counts) {
  const int side = pos.sideToMove;
  Move quiet[QUIET_ROOM];
  Move captures[CAPTURE_ROOM];
  int32_t quietCount;
  int32_t captureCount;
  int32_t unread = 0;  // perft never evaluates
  GenerateMoves(pos, quiet, captures, side, quietCount, captureCount, unread);
  const uint8_t savedCastling = pos.castlingRights;
  const uint8_t savedEnPassant = pos.enPassantFile;
  int written = 0;
  const Move* lists[2] = {captures, quiet};
  const int32_t listCounts[2] = {captureCount, quietCount};
  for (int l = 0; l < 2; ++l) {
    for (int i = 0; i < listCounts[l] && written < MAX_MOVES; ++i) {
      const Move move = lists[l][i];
      int16_t captured = 0;
      if (MakeAndTest(pos, move, side, captured)) {
        moves[written] = move;
        counts[written] = depth <= 1 ? 1 : FastPerft(pos, depth - 1, 1 - side);
        ++written;
      }
      UnmakeMove(pos, move, captured, pos.castlingRights, savedCastling, pos.enPassantFile,
                 savedEnPassant, side);
    }
  }
  return written;
}

}  // namespace quorvane
