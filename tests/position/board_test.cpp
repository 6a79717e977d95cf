// Cell board geometry, the piece tables, and the board diagram.
#include <gtest/gtest.h>

#include <string>

#include "position/setup.h"

namespace quorvane {
namespace {

TEST(BoardTest, StepsAndWalksFromTheBoardStayInsideTheCells) {
  HistoryEntry history[1];
  Position pos{};
  ASSERT_TRUE(SetupStartPosition(pos, "", history, 1, nullptr));
  // Only the 64 real squares are emptied. The border cells keep the OFF_BOARD that setup gave
  // them, which is what stops the walks below.
  for (int sq = 0; sq < 128; ++sq)
    if (OnBoard(sq)) pos.board()[sq] = EMPTY;

  const int jumps[] = {-33, -31, -18, -17, -16, -15, -14, -1, 1, 14, 15, 16, 17, 18, 31, 33};
  const int directions[] = {-17, -16, -15, -1, 1, 15, 16, 17};
  for (int sq = 0; sq < 128; ++sq) {
    if (!OnBoard(sq)) continue;
    for (int step : jumps) {
      // Squares run from 0 to 0x77, so the index lies between BOARD_ORIGIN - 33 and BOARD_ORIGIN +
      // 152. It is asserted before the cell is read.
      const int cell = BOARD_ORIGIN + sq + step;
      ASSERT_TRUE(cell >= 0 && cell < BOARD_CELLS) << sq << " " << step;
      EXPECT_EQ(pos.boardCells[cell] == OFF_BOARD, !OnBoard(sq + step)) << sq << " " << step;
    }
    // On an empty board every walk runs to the border; all cells it reads are in the array.
    for (int step : directions) {
      int target = sq + step;
      // The index is tested before the cell is read, so a walk that met no border would end in the
      // assertion below instead of reading outside the array. From 0x00 by 17 it passes 0x11 to
      // 0x77 and stops at 0x88.
      while (BOARD_ORIGIN + target >= 0 && BOARD_ORIGIN + target < BOARD_CELLS &&
             pos.board()[target] == EMPTY)
        target += step;
      ASSERT_TRUE(BOARD_ORIGIN + target >= 0 && BOARD_ORIGIN + target < BOARD_CELLS);
      EXPECT_EQ(pos.board()[target], OFF_BOARD);
      EXPECT_FALSE(OnBoard(target));
    }
  }
}

TEST(BoardTest, PieceIndexAndNames) {
  const char* names[] = {"  ", "wB", "wS", "wL", "wT", "wD", "wK",
                         "sB", "sS", "sL", "sT", "sD", "sK"};
  int nonZero = 0;
  // Piece codes are single bits from 1 to 0x800. Twelve nonzero entries, together with the twelve
  // values checked next, prove that the other codes in this range map to 0.
  for (int code = 0; code <= 0x800; ++code) nonZero += pieceIndexOf[code] != 0;
  EXPECT_EQ(nonZero, 12);
  for (int index = 1; index <= 12; ++index) EXPECT_EQ(pieceIndexOf[1 << (index - 1)], index);
  for (int index = 0; index <= 12; ++index) EXPECT_STREQ(PIECE_NAMES[index], names[index]);
}

TEST(BoardTest, DiagramOfTheInitialPosition) {
  HistoryEntry history[1];
  Position pos{};
  ASSERT_TRUE(SetupStartPosition(pos, "", history, 1, nullptr));
  const std::string dashes = "-------------------------\n";
  const std::string empty = "|  |  |  |  |  |  |  |  |\n" + dashes;
  // Row 0 of the board is Black's back rank, so it is printed first.
  const std::string expected =
      "\n"
      "|sT|sS|sL|sD|sK|sL|sS|sT|\n" +
      dashes + "|sB|sB|sB|sB|sB|sB|sB|sB|\n" + dashes + empty + empty + empty + empty +
      "|wB|wB|wB|wB|wB|wB|wB|wB|\n" + dashes + "|wT|wS|wL|wD|wK|wL|wS|wT|\n" + dashes + "\n";
  testing::internal::CaptureStderr();
  PrintBoard(pos);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

}  // namespace
}  // namespace quorvane
