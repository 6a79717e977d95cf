// Coordinate notation: the two writers and the token reader's flags.
#include "position/notation.h"

#include <gtest/gtest.h>

#include <string>

#include "position/setup.h"

namespace quorvane {
namespace {

TEST(NotationTest, MoveToText) {
  EXPECT_STREQ(MoveToText(Move{0x64, 0x44, MOVE_PAWN}), "e2e4");
  EXPECT_STREQ(MoveToText(Move{0x14, 0x04, PROMOTE_QUEEN}), "e7e8q");
  EXPECT_STREQ(MoveToText(Move{0x14, 0x04, PROMOTE_BISHOP}), "e7e8b");
  EXPECT_STREQ(MoveToText(Move{0x14, 0x04, 0xc2}), "e7e8n");
  EXPECT_STREQ(MoveToText(Move{0x14, 0x04, 0xc4}), "e7e8r");
  EXPECT_STREQ(MoveToText(Move{0x74, 0x76, MOVE_CASTLING}), "e1g1");
  EXPECT_STREQ(MoveToText(NoMove()), "il");
}

TEST(NotationTest, LineToText) {
  const Move empty[] = {NoMove()};
  EXPECT_STREQ(LineToText(empty), "");
  const Move line[] = {
      {0x64, 0x44, MOVE_PAWN}, {0x14, 0x24, MOVE_PAWN}, {0x11, 0x01, 0x85}, NoMove()};
  EXPECT_STREQ(LineToText(line), "e2e4 e7e6 b7b8q ");

  // A line longer than the buffer is cut after the last move that fits.
  Move longLine[41];
  for (int i = 0; i < 40; ++i) longLine[i] = Move{0x64, 0x44, 0};
  longLine[40] = NoMove();
  const std::string text = LineToText(longLine);
  EXPECT_EQ(text.size(), 155u);  // 31 moves of five characters
  EXPECT_EQ(text.substr(0, 10), "e2e4 e2e4 ");
}

TEST(NotationTest, MoveFromTextFlags) {
  // White: king e1, rooks a1 h1, pawns a7 e5; black: king e8, knight b8, pawn d5, knight d3.
  const char* fen = "1n2k3/P7/8/3pP3/8/3n4/4P3/R3K2R w KQ d6 0 1";
  // The same with a8 occupied.
  const char* fenA8 = "rn2k3/P7/8/3pP3/8/3n4/4P3/R3K2R w KQ d6 0 1";
  struct Case {
    const char* fen;
    const char* token;
    bool markCaptures;
    uint16_t flags;
  };
  const Case cases[] = {
      {fen, "e1g1", false, MOVE_CASTLING},
      {fen, "e1c1", true, MOVE_CASTLING},
      {fen, "e1f1", false, 0},
      {fen, "e5d6", false, MOVE_EN_PASSANT},
      {fen, "e5d6", true, MOVE_EN_PASSANT},
      {fen, "e2e4", false, 0},  // no pawn flag from text
      {fen, "e2d3", false, 0},
      {fen, "e2d3", true, MOVE_CAPTURE},
      {fen, "a7a8", false, PROMOTE_QUEEN},
      {fen, "a7a8n", false, PROMOTE_KNIGHT},
      {fen, "a7a8N", true, PROMOTE_KNIGHT},
      {fen, "a7a8b", false, PROMOTE_BISHOP},
      {fen, "a7a8R", false, PROMOTE_ROOK},
      {fen, "a7a8x", false, PROMOTE_QUEEN},
      {fen, "a7b8", true, MOVE_CAPTURE | PROMOTE_QUEEN},
      {fen, "a7b8", false, PROMOTE_QUEEN},
      {fenA8, "a7a8n", true, MOVE_CAPTURE | PROMOTE_KNIGHT},
  };
  for (const Case& c : cases) {
    HistoryEntry history[1];
    Position pos{};
    const char* reason = "";
    ASSERT_TRUE(SetupFen(pos, c.fen, "", history, 1, &reason)) << reason;
    const Move move = MoveFromText(pos, c.token, c.markCaptures);
    EXPECT_EQ(move.flags, c.flags) << c.token << (c.markCaptures ? " marked" : "");
    EXPECT_EQ(move.from, MakeSquare(c.token[0] - 'a', c.token[1] - '0'));
    EXPECT_EQ(move.to, MakeSquare(c.token[2] - 'a', c.token[3] - '0'));
  }
}

TEST(NotationTest, MoveFromTextReadsGarbageSafely) {
  HistoryEntry history[1];
  Position pos{};
  ASSERT_TRUE(SetupStartPosition(pos, "", history, 1, nullptr));
  // Short tokens and squares off the board give some unplayable move, never a read outside the
  // token or the cells (the sanitizer build checks that).
  for (const char* token : {"", "e", "e2", "e2e", "zz99", "\xff\xff\xff\xff", "i1a1", "e2i9"}) {
    const Move move = MoveFromText(pos, token, true);
    EXPECT_FALSE(OnBoard(move.from) && OnBoard(move.to)) << token;
  }
  EXPECT_EQ(MoveFromText(pos, "a1a1", false).from, 0x70);
}

}  // namespace
}  // namespace quorvane
