#include "position/received_position.h"

#include <gtest/gtest.h>

#include <cstring>

#include "position/board.h"
#include "position/keys.h"
#include "position/movegen.h"
#include "position/self_check.h"
#include "support/fen_position.h"

namespace quorvane {
namespace {

// A position from 64 letters, rank 8 first ('.' empty, "PNBRQK" white, "pnbrqk" black), white
// to move, with consistent lists and keys: what a corrupt peer could send, past setup's checks.
Position FromLetters(const char* letters) {
  Position pos{};
  for (int cell = 0; cell < BOARD_CELLS; ++cell) {
    const int row = cell / 16;
    const int column = cell % 16;
    pos.boardCells[cell] = row >= 2 && row <= 9 && column >= 1 && column <= 8 ? EMPTY : OFF_BOARD;
  }
  const char* const kinds = ".PNBRQKpnbrqk";
  for (int i = 0; i < 64; ++i) {
    const int index = int(std::strchr(kinds, letters[i]) - kinds);
    if (index == 0) continue;
    const Square sq = MakeSquare(i % 8, 8 - i / 8);
    const PieceCode code = PieceCode(index <= 6 ? 1 << (index - 1) : 0x40 << (index - 7));
    pos.board()[sq] = code;
    pos.pieceList[index][pos.pieceCount[index]++] = sq;
  }
  pos.sideToMove = WHITE;
  ComputeKeys(pos);
  return pos;
}

TEST(ReceivedPosition, MaterialOutsideSetupLimitsIsRefused) {
  // 35 white men, each kind within its 12-square list: consistent, but white has 167 captures,
  // more than a capture list has room for.
  const Position crowded = FromLetters(
      "Krnbrbbr"
      "PPPPPPPP"
      "QbNpNrNn"
      "nQbNpRnR"
      "NqNBNrNp"
      "bQrNrRBN"
      "RbNQQbQq"
      "rQqNnqQk");
  ASSERT_TRUE(PositionIsConsistent(crowded));
  static Move quiet[4 * MAX_MOVES], captures[4 * MAX_MOVES];
  int32_t quietCount = 0, captureCount = 0;
  Position scratch = crowded;
  int32_t unread = 0;  // this look evaluates nothing
  GenerateMoves(scratch, quiet, captures, WHITE, quietCount, captureCount, unread);
  EXPECT_GT(captureCount, MAX_CAPTURE_MOVES);
  EXPECT_FALSE(ReceivedPositionIsSound(crowded));

  EXPECT_TRUE(ReceivedPositionIsSound(
      FromFen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1")));
}

}  // namespace
}  // namespace quorvane
