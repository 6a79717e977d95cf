#include <cstring>

#include "position/make_move.h"
#include "position/notation.h"
#include "search/fixed_depth_search.h"
#include "search/node_stack.h"
#include "search/search_fixture.h"
#include "search/search_node.h"
#include "search/search_stats.h"

namespace quorvane {
namespace {

// A root node as the master makes it: ply 0, node type 1, after a null move, 300 counters.
class StepJobTest : public SearchTest {
 protected:
  SearchNode* PushRoot(int depth, int16_t alpha = SCORE_WORST, int16_t beta = SCORE_KING_CAPTURE) {
    std::memset(counters, 0, sizeof counters);
    RootNodeSetup setup{};
    setup.alpha = alpha;
    setup.beta = beta;
    setup.depth = int16_t(depth);
    setup.nodeType = ROOT_NODE_TYPE;
    setup.side = job.pos.sideToMove;
    setup.parentCount = counters;
    setup.moveIn = &previousMove;
    setup.bestOut = &bestMove;
    setup.resultSlot = &rootScore;
    SearchNode* root = MakeRootNode(setup);
    job.stack.Push(root);
    return root;
  }

  // Steps the job the way its owner does until the stack is empty; returns the root's value.
  int RunToCompletion() {
    while (!job.stack.Empty()) job.StepJob(&job.stack, table.get());
    return -rootScore;
  }

  uint64_t counters[MAX_MOVES] = {};
  Move previousMove = NullMove();
  Move bestMove = NoMove();
  int16_t rootScore = 0;
};

const char* const QUIET_POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "r2q1rk1/ppp2ppp/2np1n2/2b1p1B1/2B1P1b1/2NP1N2/PPP2PPP/R2Q1RK1 b - - 0 8",
    "8/2k5/3p4/p2P1p2/P2P1P2/8/3K4/8 w - - 0 1",
};

TEST_F(StepJobTest, SequentialChildrenGiveTheAlphaBetaScore) {
  for (const char* fen : QUIET_POSITIONS) {
    for (int depth = 2; depth <= 5; ++depth) {
      LoadFen(job, fen, history);
      // Precondition: the root is not in check and every pseudo-legal root move is legal, so
      // both searches visit the same moves in the same order.
      Move quiet[MAX_QUIET_MOVES], captures[MAX_CAPTURE_MOVES];
      int32_t q, c;
      int32_t unread = 0;  // this look evaluates nothing
      GenerateMoves(job.pos, quiet, captures, job.pos.sideToMove, q, c, unread);
      const int32_t all = q + c;
      job.RemoveIllegalMoves(quiet, captures, job.pos.sideToMove, q, c);
      ASSERT_EQ(q + c, all) << fen;

      job.context->positionalTerm = 0;
      table->Reset(1);
      const int expected = job.AlphaBeta(SCORE_WORST, SCORE_KING_CAPTURE, int16_t(depth), 0,
                                         job.pos.sideToMove, table.get());
      // A search leaves the piece lists in another order, which changes the positional bonuses:
      // both searches start from a fresh setup.
      LoadFen(job, fen, history);
      job.context->positionalTerm = 0;
      table->Reset(1);
      job.seqThreshold = int16_t(depth - 1);
      PushRoot(depth);
      EXPECT_EQ(RunToCompletion(), expected) << fen << " depth " << depth;
    }
  }
}

TEST_F(StepJobTest, DeepJobTreeFindsMatesAndLegalMoves) {
  struct Case {
    const char* fen;
    int depth;
    int expected;
  } cases[] = {
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 6, MATE_BASE - 1},
      {"7k/1p6/6K1/8/8/8/8/1R6 w - - 0 1", 6, MATE_BASE - 3},
  };
  for (const Case& c : cases) {
    LoadFen(job, c.fen, history);
    table->Reset(1);
    job.seqThreshold = 3;
    PushRoot(c.depth);
    EXPECT_EQ(RunToCompletion(), c.expected) << c.fen;
    ASSERT_NE(bestMove.from, NO_MOVE);
    EXPECT_TRUE(LeavesKingSafe(job.pos, bestMove, job.pos.sideToMove));
    EXPECT_EQ(job.pvTable.RootLine()[0].from, bestMove.from);
  }
}

// The quick answer's search, cut off by its test between two steps: it stops once a root move is
// searched, answers with the best root move found so far (a legal one), and leaves the board at
// the search position; a test that never fires lets it finish with the full search's move.
TEST_F(StepJobTest, ACutOffFixedDepthSearchKeepsTheBestRootMoveSoFar) {
  LoadFen(job, "1n2kbnB/5p2/1qp1b1pp/3p4/Q1p5/P5PP/R4PB1/4K1NR b K - 0 17", history);
  const Position start = job.pos;
  struct Count {
    int asked = 0;
    int fireAfter = 0;  // 0: never
  };
  const auto test = [](void* context) {
    Count& count = *static_cast<Count*>(context);
    ++count.asked;
    return count.fireAfter > 0 && count.asked >= count.fireAfter;
  };
  Count never;
  table->Reset(1);
  const FixedDepthResult full = SearchToDepth(job, 4, table.get(), SearchCutOff{test, &never});
  EXPECT_FALSE(full.cutOff);
  ASSERT_NE(full.bestMove.from, NO_MOVE);
  EXPECT_GT(never.asked, 2);
  for (const int fireAfter : {1, 2, never.asked / 2}) {
    table->Reset(1);
    Count count;
    count.fireAfter = fireAfter;
    const FixedDepthResult cut = SearchToDepth(job, 4, table.get(), SearchCutOff{test, &count});
    EXPECT_TRUE(cut.cutOff) << fireAfter;
    EXPECT_LT(cut.nodes, full.nodes) << fireAfter;
    EXPECT_TRUE(job.stack.Empty());
    EXPECT_EQ(std::memcmp(job.pos.boardCells, start.boardCells, sizeof start.boardCells), 0);
    EXPECT_EQ(job.pos.hashKey, start.hashKey);
    EXPECT_EQ(job.pos.pathCount, 0);
    ASSERT_NE(cut.bestMove.from, NO_MOVE) << fireAfter;
    char text[6] = {};
    std::strncpy(text, MoveToText(cut.bestMove), 5);
    EXPECT_TRUE(ParseLegalMove(job.pos, text, false, nullptr)) << text;
  }
}

TEST_F(StepJobTest, RootWithoutLegalMovesScoresZeroEvenInCheck) {
  // Checkmated root: the root is treated as a node after a null move, so no mate score.
  LoadFen(job, "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", history);
  PushRoot(6);
  EXPECT_EQ(RunToCompletion(), 0);
}

TEST_F(StepJobTest, PausesAfterExpansionAndCountsRootNodes) {
  LoadFen(job, QUIET_POSITIONS[1], history);
  SearchNode* root = PushRoot(6);
  job.StepJob(&job.stack, table.get());
  ASSERT_EQ(job.stack.TopNode(), root);
  EXPECT_EQ(root->state, NODE_AWAIT_TABLE);
  EXPECT_EQ(root->flags, 64);  // after the null move at the root's entry
  EXPECT_EQ(root->nullAllowed, 0);

  job.context->stats.Reset();
  job.context->stats.totalNodes = 1;  // the root itself, counted before the reset
  const int moves = root->moveCount + root->captureCount;
  RunToCompletion();
  uint64_t sum = 0;
  for (int i = 0; i < moves; ++i) sum += counters[i];
  EXPECT_EQ(sum, job.context->stats.totalNodes - 1);
  // The count shown to the interface has those and every node of the sequential search below.
  EXPECT_GT(job.context->stats.TotalNodes(), 2 * sum);
  EXPECT_GT(counters[0], 0u);
}

TEST_F(StepJobTest, WaitsWhileAMoveIsHeldElsewhere) {
  LoadFen(job, QUIET_POSITIONS[0], history);
  job.seqThreshold = 2;
  SearchNode* root = PushRoot(3);
  job.StepJob(&job.stack, table.get());  // root expanded, waiting for the table answer
  const int last = root->moveCount + root->captureCount - 1;
  root->remoteId[last] = 77;  // handed to another process
  root->remoteRank[last] = 1;
  while (job.stack.TopNode() != root || root->state != NODE_AWAIT_REMOTE) {
    job.StepJob(&job.stack, table.get());
  }
  for (int turn = 0; turn < 3; ++turn) {
    job.StepJob(&job.stack, table.get());
    ASSERT_EQ(job.stack.TopNode(), root);
    EXPECT_EQ(root->state, NODE_AWAIT_REMOTE);
  }
  root->remoteId[last] = REMOTE_FINISHED;  // its result came back
  job.StepJob(&job.stack, table.get());
  EXPECT_TRUE(job.stack.Empty());
}

TEST_F(StepJobTest, MateDistanceCutFinishesAtOnce) {
  LoadFen(job, QUIET_POSITIONS[0], history);
  SearchNode* root = PushRoot(6, SCORE_WORST, SCORE_WORST + 1);
  root->ply = 3;  // beta -14999 < 3 - 7167
  job.StepJob(&job.stack, table.get());
  EXPECT_TRUE(job.stack.Empty());
  EXPECT_EQ(-rootScore, 3 - MATE_BASE);
}

class RepetitionTest : public SearchTest {
 protected:
  int Test(const char* moves) {
    const char* reason = nullptr;
    EXPECT_TRUE(SetupStartPosition(job.pos, moves, history, GAME_HISTORY_CAPACITY, &reason));
    job.nodeStack = &job.stack;
    node.state = NODE_NEW;
    job.stack.Push(&node);  // the node under test
    const int r = job.IsRepetition(job.pos.hashKey, job.pos.castlingRights, job.pos.enPassantFile,
                                   job.pos.sideToMove);
    job.stack.Pop();
    return r;
  }
  SearchNode node{};
};

TEST_F(RepetitionTest, GameHistoryCases) {
  struct Case {
    const char* moves;
    int expected;
  } cases[] = {
      {"", 0},
      {"g1f3 g8f6 f3g1 f6g8", 1},
      {"e2e4 e7e5 g1f3 g8f6 f3g1 f6g8", 0},  // en-passant byte differs 4 plies back
      {"e2e4 e7e5 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", 1},
      {"e2e4 e7e5 g1f3 g8f6 f3g1 f6g8 e1e2 e8e7 e2e1 e7e8", 0},  // castling rights differ
  };
  for (const Case& c : cases) EXPECT_EQ(Test(c.moves), c.expected) << c.moves;
}

TEST_F(RepetitionTest, HundredReversiblePliesCountAsDrawn) {
  LoadFen(job, "4k3/8/8/8/8/8/8/4K2R w - - 0 1", history);
  for (int i = 0; i < 102; ++i) {
    history[i] = HistoryEntry{};
    history[i].move = Move{0x77, 0x76, 0};
    history[i].hashKey = 1000 + uint64_t(i);  // all different positions
    history[i].sideToMove = uint8_t(i % 2);
  }
  job.pos.gameHistoryCount = 102;
  job.stack.Push(&node);
  EXPECT_EQ(job.IsRepetition(job.pos.hashKey, 0, 0, WHITE), 1);
  job.pos.gameHistoryCount = 99;
  EXPECT_EQ(job.IsRepetition(job.pos.hashKey, 0, 0, WHITE), 0);
  job.stack.Pop();
}

TEST_F(RepetitionTest, NullMoveOnTheNodeChainStopsTheWalk) {
  LoadFen(job, QUIET_POSITIONS[0], history, "g1f3 g8f6 f3g1 f6g8");
  SearchNode parent{};
  parent.key = 42;
  parent.currentMove = NullMove();
  job.stack.Push(&parent);
  job.stack.Push(&node);
  EXPECT_EQ(job.IsRepetition(job.pos.hashKey, job.pos.castlingRights, job.pos.enPassantFile,
                             job.pos.sideToMove),
            0);
  parent.currentMove = Move{0x76, 0x55, 0};
  EXPECT_EQ(job.IsRepetition(job.pos.hashKey, job.pos.castlingRights, job.pos.enPassantFile,
                             job.pos.sideToMove),
            1);
  job.stack.Pop();
  job.stack.Pop();
}

}  // namespace
}  // namespace quorvane
