// Move generation order, bonuses, capture sorting, and the attack tests.
#include "position/movegen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "position/attack.h"
#include "position/notation.h"
#include "position/setup.h"
#include "support/fen_position.h"

namespace quorvane {
namespace {

// Runs the move generator and the attack functions on small fixed positions and compares the exact
// result, including the order of the moves. Generation cases go through Generate, which copies the
// generator's raw output buffers into a Generated value; Texts and Flags then turn its lists into
// values that are easy to compare. Castling moves arrive in the capture list, not the quiet one,
// so the capture expectations cover them too. The attack cases skip generation and ask about a
// square or a line directly.
struct Generated {
  std::vector<Move> quiet;
  std::vector<Move> captures;
  int32_t positional;
};

// The counts start at -1 so that a generator which added to them, rather than setting them, would
// give wrong lists. The moves are copied into vectors because both arrays end with this call.
Generated Generate(const Position& pos, int side) {
  Move quiet[512];
  Move captures[256];
  int32_t quietCount = -1;
  int32_t captureCount = -1;
  int32_t term = 0;
  GenerateMoves(pos, quiet, captures, side, quietCount, captureCount, term);
  Generated g{{quiet, quiet + quietCount}, {captures, captures + captureCount}, term};
  return g;
}

// Puts one blank between moves and none at the end, so an empty list gives an empty string. Each
// text is appended before MoveToText is called again.
std::string Texts(const std::vector<Move>& moves) {
  std::string text;
  for (const Move& m : moves) {
    if (!text.empty()) text += ' ';
    text += MoveToText(m);
  }
  return text;
}

std::vector<uint16_t> Flags(const std::vector<Move>& moves) {
  std::vector<uint16_t> flags;
  for (const Move& m : moves) flags.push_back(m.flags);
  return flags;
}

TEST(MoveGenTest, InitialPositionOrderAndBonus) {
  HistoryEntry history[1];
  Position pos{};
  ASSERT_TRUE(SetupStartPosition(pos, "", history, 1, nullptr));
  const Generated g = Generate(pos, WHITE);
  EXPECT_EQ(Texts(g.quiet),
            "a2a3 a2a4 b2b3 b2b4 c2c3 c2c4 d2d3 d2d4 e2e3 e2e4 f2f3 f2f4 g2g3 g2g4 h2h3 h2h4 "
            "b1c3 b1a3 g1h3 g1f3");
  // Eight pawns with a single and a double step each fill indexes 0 to 15; the four knight moves
  // after them carry no flag.
  for (size_t i = 0; i < g.quiet.size(); ++i)
    EXPECT_EQ(g.quiet[i].flags, i < 16 ? MOVE_PAWN : 0) << i;
  EXPECT_TRUE(g.captures.empty());
  EXPECT_EQ(g.positional, 92);
}

TEST(MoveGenTest, PromotionsQuietThenCapturing) {
  const Position pos = FromFen("1n1n4/2P5/8/8/8/8/8/4K2k w - - 0 1");
  const Generated g = Generate(pos, WHITE);
  // Asserted, not expected: the next lines take begin() + 4, which would run past the end of a
  // shorter list.
  ASSERT_GE(g.quiet.size(), 4u);
  EXPECT_EQ(Texts({g.quiet.begin(), g.quiet.begin() + 4}), "c7c8q c7c8n c7c8r c7c8b");
  EXPECT_EQ(Flags({g.quiet.begin(), g.quiet.begin() + 4}),
            (std::vector<uint16_t>{0x85, 0x82, 0x84, 0x83}));
  // Equal victims keep generation order: towards sq - 15 (d8) before sq - 17 (b8).
  EXPECT_EQ(Texts(g.captures), "c7d8q c7d8n c7d8r c7d8b c7b8q c7b8n c7b8r c7b8b");
  // Each capturing flag is the quiet one for the same piece plus 0x40, for example 0x85 and 0xc5.
  EXPECT_EQ(Flags(g.captures),
            (std::vector<uint16_t>{0xc5, 0xc2, 0xc4, 0xc3, 0xc5, 0xc2, 0xc4, 0xc3}));
}

TEST(MoveGenTest, EnPassantTargetFromTheFileLetter) {
  const Position pos = FromFen("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1");
  ASSERT_EQ(pos.enPassantFile, 'd');
  const Generated g = Generate(pos, WHITE);
  ASSERT_EQ(g.captures.size(), 1u);
  // The position stores just the file letter d, yet the move needs a full square: from e5, 0x34,
  // the capture goes to 0x34 - 17 = 0x23, which is d6.
  EXPECT_EQ(g.captures[0].from, 0x34);
  EXPECT_EQ(g.captures[0].to, 0x23);
  EXPECT_EQ(g.captures[0].flags, 0xc8);
}

TEST(MoveGenTest, CastlingNeedsSafeEmptySquaresButTrustsTheRights) {
  struct Case {
    const char* fen;
    const char* captures;
    int32_t positional;  // bonus beyond the pieces' ordinal bonuses
  };
  const Case cases[] = {
      {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1 e1c1", 160},   // king side first
      {"4k3/8/8/8/8/8/4r3/R3K2R w KQ - 0 1", "e1e2", 0},        // in check
      {"4k3/8/8/8/8/8/6r1/R3K2R w KQ - 0 1", "e1c1", 80},       // g1 attacked
      {"4k3/8/8/8/8/8/8/RN2K2R w KQ - 0 1", "e1g1", 80},        // b1 occupied
      {"4k3/8/8/8/8/8/3r4/R3K2R w KQ - 0 1", "e1d2 e1g1", 80},  // d1 attacked
  };
  for (const Case& c : cases) {
    const Position pos = FromFen(c.fen);
    const Generated g = Generate(pos, WHITE);
    // The capture list mixes castling with real captures, so only moves leaving e1 (0x74) are
    // kept.
    std::vector<Move> kingCaptures;
    for (const Move& m : g.captures)
      if (m.from == 0x74) kingCaptures.push_back(m);
    EXPECT_EQ(Texts(kingCaptures), c.captures) << c.fen;
    // Each castling move adds 80 to the term: two give 160, none gives 0.
    EXPECT_EQ(g.positional, c.positional) << c.fen;
  }

  // A right without its rook (only reachable by hand) still gives the castling move.
  Position pos = FromFen("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  // The bit is set by hand because SetupFen drops a K right when no rook stands on h1.
  pos.castlingRights = WHITE_KING_SIDE;
  EXPECT_EQ(Texts(Generate(pos, WHITE).captures), "e1g1");
}

TEST(MoveGenTest, CapturesSortedByVictim) {
  struct Case {
    const char* fen;
    // Passed to the generator apart from the FEN's side to move. Where White can take the black
    // king, the text has to say black to move, as setup refuses a position whose waiting side is
    // in check.
    int side;
    const char* captures;
  };
  const Case cases[] = {
      // Generation order rook, queen, king, castling; sorted king, queen, rook, castling.
      {"8/8/8/1k6/3N4/1q6/2r5/4K2R b K - 0 1", WHITE, "d4b5 d4b3 d4c2 e1g1"},
      // En passant (victim 0) after the pawn capture of a knight.
      {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", WHITE, "e5d6"},
      {"4k3/8/5n2/3pP3/8/8/8/4K3 w - d6 0 1", WHITE, "e5f6 e5d6"},
      // Equal victims keep generation order.
      {"4k3/8/2p1p3/1p3p2/3N4/1p3p2/2p1p3/4K3 w - - 0 1", WHITE,
       "d4c2 d4e2 d4e6 d4c6 d4f5 d4f3 d4b3 d4b5 e1e2"},
      // Eight captures: five passes put the five best victims in front; the tail (pawn c2,
      // knight b3, pawn f3) stays partly ordered.
      {"8/8/2r1b3/1k3q2/3N4/1n3p2/2p1n3/7K b - - 0 1", WHITE,
       "d4b5 d4f5 d4c6 d4e6 d4e2 d4c2 d4b3 d4f3"},
  };
  for (const Case& c : cases) {
    const Position pos = FromFen(c.fen);
    EXPECT_EQ(Texts(Generate(pos, c.side).captures), c.captures) << c.fen;
  }
}

// AttackedBy names a single attacker even when several reach the square, so its search order is
// part of the result: on d7 both the king e8 and the knight b8 attack, and the king is returned.
TEST(AttackTest, FirstAttackerInFixedOrder) {
  struct Case {
    const char* fen;
    const char* square;
    // The side under attack: WHITE asks for black attackers.
    int side;
    // Zero when nothing attacks the square.
    PieceCode attacker;
  };
  const Case cases[] = {
      {"1n2k3/8/8/8/8/8/8/4K3 w - - 0 1", "d7", WHITE, BLACK_KING},     // king before knight
      {"4k3/8/8/8/8/2n5/8/q3K3 w - - 0 1", "b1", WHITE, BLACK_KNIGHT},  // knight before queen
      {"4k3/8/8/8/8/8/1p6/4K3 w - - 0 1", "c1", WHITE, BLACK_PAWN},
      {"4k3/8/8/8/8/8/1p6/4K3 w - - 0 1", "b1", WHITE, 0},
      {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", "d1", WHITE, BLACK_ROOK},
      {"4k3/8/8/8/8/8/8/r2NK3 w - - 0 1", "e1", WHITE, 0},  // blocked
      {"4k3/8/8/8/8/8/8/b3K3 w - - 0 1", "d4", WHITE, BLACK_BISHOP},
      {"4k3/8/8/8/3P4/8/8/4K3 w - - 0 1", "e5", BLACK, WHITE_PAWN},
      {"4k3/8/8/8/8/8/8/4KQ2 w - - 0 1", "f8", BLACK, WHITE_QUEEN},
  };
  for (const Case& c : cases) {
    const Position pos = FromFen(c.fen);
    // The file counts from 0 and the rank from 1: d7 becomes MakeSquare(3, 7), cell 0x13.
    const Square sq = MakeSquare(c.square[0] - 'a', c.square[1] - '0');
    EXPECT_EQ(AttackedBy(pos, sq, c.side), c.attacker) << c.fen << " " << c.square;
  }
}

// LineAttack judges the piece code it is given and the squares between the ends. The far end may
// be empty or hold a black rook, and swapping the ends changes nothing; a bishop code fails on the
// a-file whatever stands on a1.
TEST(AttackTest, LineAttackIgnoresItsEndSquares) {
  for (const char* fen : {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "r3k3/8/8/8/8/8/8/R3K3 w - - 0 1"}) {
    const Position pos = FromFen(fen);
    EXPECT_TRUE(LineAttack(pos, 0x70, 0x00, WHITE_ROOK)) << fen;
    EXPECT_TRUE(LineAttack(pos, 0x00, 0x70, WHITE_ROOK)) << fen;
    EXPECT_FALSE(LineAttack(pos, 0x70, 0x00, WHITE_BISHOP)) << fen;
  }
  // The pawn on a2 stands between the ends and blocks even a queen.
  const Position pos = FromFen("4k3/8/8/8/8/8/P7/R3K3 w - - 0 1");
  EXPECT_FALSE(LineAttack(pos, 0x70, 0x00, WHITE_QUEEN));
  EXPECT_TRUE(LineAttack(pos, 0x70, 0x51, WHITE_KNIGHT));   // a1 - b3
  EXPECT_FALSE(LineAttack(pos, 0x70, 0x52, WHITE_KNIGHT));  // a1 - c3 is a diagonal
  // The table is indexed by the difference of the two squares plus 120. Differences run from -119
  // to 119, so 0x00 - 0x77 lands at index 1 and no pair of board squares goes below zero.
  EXPECT_EQ(DirectionTable[0x70 - 0x52 + 120], 5);
  EXPECT_EQ(DirectionTable[0x70 - 0x62 + 120], 9);
  EXPECT_EQ(DirectionTable[0x70 - 0x42 + 120], 0);  // a1 - c4: no line
  EXPECT_EQ(DirectionTable[0x00 - 0x77 + 120], 7);
}

}  // namespace
}  // namespace quorvane
