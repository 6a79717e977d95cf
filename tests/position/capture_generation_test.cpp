/*
 * Checks that generating captures alone gives the same capture list and the same bonus as
 * generating all moves, for both sides of six positions. The two lists are compared byte for byte,
 * so order and flags must agree as well as squares.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "position/movegen.h"
#include "position/setup.h"

namespace quorvane {
namespace {

TEST(MoveGenCaptures, SameCaptureListAndBonusesAsFullGeneration) {
  const char* fens[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
  };
  static Position pos;
  static HistoryEntry history[GAME_HISTORY_CAPACITY];
  for (const char* fen : fens) {
    const char* reason = nullptr;
    ASSERT_TRUE(SetupFen(pos, fen, "", history, GAME_HISTORY_CAPACITY, &reason)) << reason;
    for (int side : {WHITE, BLACK}) {
      Move quiet[MAX_QUIET_MOVES], all[MAX_CAPTURE_MOVES], only[MAX_CAPTURE_MOVES];
      int32_t q, c, c2;
      int32_t term = 0;
      GenerateMoves(pos, quiet, all, side, q, c, term);
      const int32_t fullBonus = term;
      term = 0;
      GenerateCaptures(pos, only, side, c2, term);
      EXPECT_EQ(term, fullBonus) << fen;
      // The counts must agree first, because c sets how many entries of both arrays are compared,
      // and GenerateCaptures reports only c2 of them as filled.
      ASSERT_EQ(c2, c) << fen;
      EXPECT_EQ(0, std::memcmp(all, only, sizeof(Move) * size_t(c))) << fen;
    }
  }
}

}  // namespace
}  // namespace quorvane
