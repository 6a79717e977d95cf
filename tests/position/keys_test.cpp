// Key tables against their check values, and the keys of set-up positions.
#include "position/keys.h"

#include <gtest/gtest.h>

#include <utility>

#include "position/setup.h"

namespace quorvane {
namespace {

constexpr const char* INITIAL_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr uint64_t INITIAL_HASH = 0x48e427406580b7d9ull;
constexpr uint64_t INITIAL_PAWN_HASH = 0x2e679a0e049a2194ull;
constexpr uint32_t INITIAL_MATERIAL = 0x6bc09fe0u;

TEST(KeysTest, TablesMatchCheckValues) {
  EXPECT_EQ(PieceSquareKeys[0], 0x6b8b4567327b23c6ull);
  // Each piece index has a block of 192 entries, to which the square is added: 192 + 0x60 is index
  // 1 on a2. MaterialKeys has blocks of 12 instead.
  EXPECT_EQ(PieceSquareKeys[192 + 0x60], 0x50abcec97635aa2aull);       // white pawn a2
  EXPECT_EQ(PieceSquareKeys[192 * 12 + 0x04], 0x0409b2e732388bbeull);  // black king e8
  EXPECT_EQ(MaterialKeys[0], 0x020342bfu);
  EXPECT_EQ(MaterialKeys[12], 0x4b0335fau);  // first white pawn
}

TEST(KeysTest, CastlingRookShiftsAreXorsOfRookKeys) {
  struct Shift {
    int index;
    Square from;
    Square to;
    uint64_t key;
  };
  // Index 10 is the black rook and 4 the white one; the pairs are h8-f8, a8-d8, a1-d1 and h1-f1.
  // XOR is its own inverse, so one constant serves both for castling and for taking it back.
  const Shift shifts[] = {{10, 0x07, 0x05, 0x2562c0920c0c0432ull},
                          {10, 0x00, 0x03, 0x117fecae07141522ull},
                          {4, 0x70, 0x73, 0x0b303b4e3fb23599ull},
                          {4, 0x77, 0x75, 0x0eac42e972bc9951ull}};
  for (const Shift& s : shifts)
    EXPECT_EQ(PieceSquareKeys[192 * s.index + s.from] ^ PieceSquareKeys[192 * s.index + s.to],
              s.key);
}

TEST(KeysTest, InitialPositionFromStartSetupAndFen) {
  HistoryEntry history[4];
  const char* reason = nullptr;
  Position start{};
  ASSERT_TRUE(SetupStartPosition(start, "", history, 4, &reason));
  Position fen{};
  ASSERT_TRUE(SetupFen(fen, INITIAL_FEN, "", history, 4, &reason)) << reason;
  for (const Position* pos : {&start, &fen}) {
    EXPECT_EQ(pos->hashKey, INITIAL_HASH);
    EXPECT_EQ(pos->pawnHashKey, INITIAL_PAWN_HASH);
    EXPECT_EQ(pos->materialKey, INITIAL_MATERIAL);
    // The stored keys and a fresh computation must both equal the constants; comparing them only
    // with each other would miss an error they share.
    const PositionKeys fresh = KeysFromScratch(*pos);
    EXPECT_EQ(fresh.hashKey, INITIAL_HASH);
    EXPECT_EQ(fresh.pawnHashKey, INITIAL_PAWN_HASH);
    EXPECT_EQ(fresh.materialKey, INITIAL_MATERIAL);
  }
}

TEST(KeysTest, ListOrderAndSideToMoveDoNotChangeKeys) {
  HistoryEntry history[4];
  Position pos{};
  ASSERT_TRUE(SetupStartPosition(pos, "", history, 4, nullptr));
  // The swaps exchange two white pawns and two black knights within their lists, so the same
  // pieces stay on the same squares. As hashKey ignores the side to move too, code that looks up
  // positions by it has to tell the sides apart in another way.
  std::swap(pos.pieceList[1][0], pos.pieceList[1][5]);
  std::swap(pos.pieceList[8][0], pos.pieceList[8][1]);
  pos.sideToMove = BLACK;
  ComputeKeys(pos);
  EXPECT_EQ(pos.hashKey, INITIAL_HASH);
  EXPECT_EQ(pos.pawnHashKey, INITIAL_PAWN_HASH);
  EXPECT_EQ(pos.materialKey, INITIAL_MATERIAL);
}

}  // namespace
}  // namespace quorvane
