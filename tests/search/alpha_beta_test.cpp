#include <cstring>

#include "position/make_move.h"
#include "search/search_fixture.h"
#include "search/search_node.h"
#include "search/search_stats.h"

namespace quorvane {
namespace {

struct KnownResult {
  const char* fen;
  int depth;
  int expected;
};

class AlphaBetaTest : public SearchTest {
 protected:
  int Search(const KnownResult& c) {
    LoadFen(job, c.fen, history);
    return job.AlphaBeta(SCORE_WORST, SCORE_KING_CAPTURE, int16_t(c.depth), 0, job.pos.sideToMove,
                         table.get());
  }
};

TEST_F(AlphaBetaTest, KnownResults) {
  const KnownResult cases[] = {
      // Back-rank mate in one: black is mated at ply 1.
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 2, MATE_BASE - 1},
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 4, MATE_BASE - 1},
      // Mate in two: 1.Rxb7 Kg8 2.Rb8#, black mated at ply 3.
      {"7k/1p6/6K1/8/8/8/8/1R6 w - - 0 1", 3, MATE_BASE - 3},
      {"7k/1p6/6K1/8/8/8/8/1R6 w - - 0 1", 4, MATE_BASE - 3},
      // Black to move is mated already / stalemated: the side to move's view.
      {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", 2, -MATE_BASE},
      {"k7/8/1Q6/8/8/8/8/7K b - - 0 1", 2, 0},
  };
  for (const KnownResult& c : cases) {
    EXPECT_EQ(Search(c), c.expected) << c.fen << " depth " << c.depth;
  }
}

TEST_F(AlphaBetaTest, StandPatCutOffReturnsBeta) {
  LoadFen(job, "4k3/8/8/8/8/8/8/3QK3 w - - 0 1", history);
  const uint32_t serialBefore = job.context->nodeSerial;
  EXPECT_EQ(job.AlphaBeta(-100, 50, 0, 3, WHITE, table.get()), 50);
  EXPECT_EQ(job.context->nodeSerial, serialBefore + 1);  // no move was searched
}

TEST_F(AlphaBetaTest, FailHighStoresLowerBoundOfBetaButReturnsTheMoveScore) {
  // White takes the undefended queen: far above beta = 0.
  LoadFen(job, "4k3/8/8/3q4/8/8/8/3QK3 w - - 0 1", history);
  const int score = job.AlphaBeta(-1, 0, 1, 0, WHITE, table.get());
  EXPECT_GT(score, 500);
  TableProbeResult r{0, 0, 0, NoMove(), 0, 0, NoMove()};
  table->Probe(job.pos.hashKey, job.pos.castlingRights, job.pos.enPassantFile, WHITE, 0, r);
  EXPECT_EQ(r.bound, BOUND_LOWER);
  EXPECT_EQ(r.score, 0);
  EXPECT_EQ(r.depth, 1);
  EXPECT_EQ(r.move.from, 0x73);  // d1
  EXPECT_EQ(r.move.to, 0x33);    // d5
}

TEST_F(AlphaBetaTest, KingCaptureScoresAsWon) {
  // White to move can take the black king (black left it in check).
  LoadFen(job, "4k3/8/8/8/8/8/4R3/4K3 b - - 0 1", history);
  EXPECT_EQ(job.AlphaBeta(SCORE_WORST, SCORE_KING_CAPTURE, 2, 1, WHITE, table.get()),
            SCORE_KING_CAPTURE);
}

TEST_F(AlphaBetaTest, PositionIsUnchangedAfterSearch) {
  LoadFen(job, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", history);
  const Position before = job.pos;
  job.AlphaBeta(SCORE_WORST, SCORE_KING_CAPTURE, 3, 0, WHITE, table.get());
  EXPECT_EQ(0, std::memcmp(before.boardCells, job.pos.boardCells, sizeof before.boardCells));
  EXPECT_EQ(before.hashKey, job.pos.hashKey);
  EXPECT_EQ(before.materialKey, job.pos.materialKey);
  EXPECT_EQ(before.castlingRights, job.pos.castlingRights);
  EXPECT_EQ(before.enPassantFile, job.pos.enPassantFile);
}

TEST_F(AlphaBetaTest, RemoveIllegalMovesKeepsOrder) {
  // The bishop on e2 is pinned by the rook on e7: only the king moves survive, in generation
  // order (f1, d1, f2, d2).
  LoadFen(job, "4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1", history);
  Move quiet[MAX_QUIET_MOVES], captures[MAX_CAPTURE_MOVES];
  int32_t q, c;
  int32_t unread = 0;  // this look evaluates nothing
  GenerateMoves(job.pos, quiet, captures, WHITE, q, c, unread);
  job.RemoveIllegalMoves(quiet, captures, WHITE, q, c);
  ASSERT_EQ(q, 4);
  EXPECT_EQ(c, 0);
  const uint8_t expected[] = {0x75, 0x73, 0x65, 0x63};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(quiet[i].to, expected[i]) << i;
}

}  // namespace
}  // namespace quorvane
