// GiveWork on hand-built node stacks: which node and which move are given, what the WORK_MESSAGE
// carries, and when the requester gets NO_WORK_MESSAGE instead.
#include "distributed/work_giving.h"

#include "distributed/handler_fixture.h"
#include "distributed/wire/work_message.h"

namespace quorvane {
namespace {

class GiveWorkTest : public HandlerTest {
 protected:
  // Asks for work as `requester` and returns the child index given, or -1 for NO_WORK_MESSAGE.
  int32_t Ask(int32_t requester, WorkMessage* work = nullptr) {
    const bool given = GiveWork(Context(), requester);
    const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
    EXPECT_EQ(sent.size(), 1u);
    if (sent.size() != 1) return -2;
    EXPECT_EQ(sent[0].destination, requester);
    const MessageHeader header = sent[0].Header();
    EXPECT_EQ(header.source, comm->Rank());
    EXPECT_EQ(header.destination, requester);
    if (!given) {
      EXPECT_EQ(header.tag, NO_WORK_MESSAGE);
      EXPECT_EQ(header.length, 0);
      return -1;
    }
    EXPECT_EQ(header.tag, WORK_MESSAGE);
    WorkMessage decoded;
    const std::vector<uint8_t> payload = sent[0].Payload();
    EXPECT_TRUE(DecodeWorkMessage(payload.data(), int32_t(payload.size()), &decoded));
    EXPECT_EQ(header.length, WorkMessageLength(decoded.lastPathIndex));
    if (work != nullptr) *work = decoded;
    return decoded.childIndex;
  }
};

TEST_F(GiveWorkTest, OnlyMovesAfterAFinishedFirstMoveAreGiven) {
  ChessJob* job = NewJob();
  SearchNode* root = LoopNode(0, NODE_AWAIT_CHILD, 0, 4);
  job->stack.Push(root);
  EXPECT_EQ(Ask(1), -1) << "the first move is still being searched";

  root->current = 1;
  EXPECT_EQ(Ask(1), 2);
  EXPECT_EQ(Ask(2), 3);
  EXPECT_EQ(Ask(1), -1) << "four moves: nothing left after 2 and 3";
  EXPECT_EQ(root->remoteId[2], 1);
  EXPECT_EQ(root->remoteRank[2], 1);
  EXPECT_EQ(root->remoteId[3], 2);
  EXPECT_EQ(root->remoteRank[3], 2);
  EXPECT_EQ(root->remoteId[1], REMOTE_NOT_GIVEN);
  EXPECT_EQ(counters.workGiven, 2u);
}

TEST_F(GiveWorkTest, CandidateStatesAndLastMove) {
  struct Case {
    int32_t state;
    int32_t current;
    int32_t moveCount;
    int32_t expected;
  };
  const Case cases[] = {
      {NODE_AWAIT_RESEARCH, 1, 3, 2}, {NODE_AWAIT_NULL, 1, 5, -1}, {NODE_AWAIT_TABLE, 1, 5, -1},
      {NODE_AWAIT_REMOTE, 1, 5, -1},  {NODE_NEW, 1, 5, -1},        {NODE_AWAIT_CHILD, 2, 3, -1},
  };
  for (const Case& c : cases) {
    ChessJob* job = NewJob();
    job->stack.Push(LoopNode(0, c.state, c.current, c.moveCount));
    EXPECT_EQ(Ask(1), c.expected) << "state " << c.state << " current " << c.current;
    jobs.Remove(job);
    GiveBackJob(job);
  }
}

TEST_F(GiveWorkTest, TheShallowestCandidateDecidesForItsJob) {
  // Head job. Bottom node: searching its first move, passed over. Middle: a candidate whose only
  // free later move is already out. Top: a candidate with free moves, never examined.
  ChessJob* behind = NewJob();
  ChessJob* head = NewJob();
  head->stack.Push(LoopNode(0, NODE_AWAIT_CHILD, 0, 10));
  SearchNode* middle = LoopNode(1, NODE_AWAIT_CHILD, 1, 3);
  middle->remoteId[2] = 77;
  head->stack.Push(middle);
  SearchNode* top = LoopNode(2, NODE_AWAIT_CHILD, 1, 10);
  head->stack.Push(top);
  EXPECT_EQ(Ask(2), -1);

  // A job behind it still offers its own work.
  SearchNode* other = LoopNode(0, NODE_AWAIT_CHILD, 1, 3);
  behind->stack.Push(other);
  EXPECT_EQ(Ask(2), 2);
  EXPECT_EQ(other->remoteId[2], 1);
  for (int32_t j = 0; j < 10; ++j) EXPECT_EQ(top->remoteId[j], REMOTE_NOT_GIVEN) << j;
}

TEST_F(GiveWorkTest, WorkCarriesTheFatherAndThePathFromTheSearchPosition) {
  ChessJob* job = NewJob();
  // The job's own path: two moves its own work carried.
  job->pos.pathCount = 2;
  job->pos.path[0].move = Move{0x64, 0x44, MOVE_PAWN};
  job->pos.path[1].move = Move{0x14, 0x34, MOVE_PAWN};
  SearchNode* bottom = LoopNode(2, NODE_AWAIT_CHILD, 0, 10);
  bottom->currentMove = Move{0x76, 0x55, 0};
  SearchNode* father = LoopNode(3, NODE_AWAIT_RESEARCH, 1, 6);
  father->alpha = -50;
  father->beta = 70;
  father->nwAlpha = 30;
  father->nwBeta = 31;
  father->bestScore = 30;
  father->depth = 5;
  father->nullDepth = 2;
  father->nodeType = 4;
  father->flags = 1;
  father->parentFlags = 64;
  father->tableAuxMove = Move{1, 2, 3};
  job->stack.Push(bottom);
  job->stack.Push(father);
  workIds.SetCounter(41);

  WorkMessage work;
  ASSERT_EQ(Ask(2, &work), 2);
  EXPECT_EQ(work.workId, 41);
  EXPECT_EQ(work.fatherPly, 3);
  EXPECT_EQ(work.fatherDepth, 5);
  EXPECT_EQ(work.fatherNullDepth, 2);
  EXPECT_EQ(work.fatherAlpha, -50);
  EXPECT_EQ(work.fatherBeta, 70);
  EXPECT_EQ(work.fatherNwAlpha, 30);
  EXPECT_EQ(work.fatherNwBeta, 31);
  EXPECT_EQ(work.fatherBestScore, 30);
  EXPECT_EQ(work.fatherState, NODE_AWAIT_RESEARCH);
  EXPECT_EQ(work.fatherNodeType, 4);
  EXPECT_EQ(work.fatherCarryA, 11);
  EXPECT_EQ(work.fatherCarryB, 22);
  EXPECT_EQ(work.fatherFlags, 1u);
  EXPECT_EQ(work.fatherParentFlags, 64u);
  EXPECT_TRUE(SameSquares(work.fatherTableAuxMove, Move{1, 2, 3}));
  EXPECT_TRUE(SameSquares(work.fatherCurrentMove, father->quietMoves[1]));
  EXPECT_EQ(work.fatherHandle, father->handle);
  EXPECT_EQ(work.searchTag, 17u);
  EXPECT_EQ(work.searchId, 5);
  // Path: the job's own two moves, the current move of the node below, the given move.
  ASSERT_EQ(work.lastPathIndex, 3);
  const Move expected[4] = {job->pos.path[0].move, job->pos.path[1].move, bottom->currentMove,
                            father->quietMoves[2]};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(SameSquares(work.path[i], expected[i])) << i;
    EXPECT_EQ(work.path[i].flags, expected[i].flags) << i;
  }
  EXPECT_EQ(father->remoteId[2], 41);
  EXPECT_EQ(father->remoteRank[2], 2);
}

// A worker's template takes the highest search id of the work it has seen, so a job of an earlier
// iteration can run under a template of a later one. What it gives names its own search, the one
// its stop names when the job unwinds: the holder drops the piece only when both ids agree.
TEST_F(GiveWorkTest, WorkAndItsStopNameTheGivingJobsSearch) {
  ChessJob* job = NewJob();
  job->searchId = searchJob.searchId - 1;
  SearchNode* father = LoopNode(0, NODE_AWAIT_CHILD, 1, 4);
  job->stack.Push(father);
  WorkMessage work;
  ASSERT_EQ(Ask(2, &work), 2);
  EXPECT_EQ(work.searchId, job->searchId);
  // What the node's teardown sends for its moves held elsewhere.
  job->StopGivenChildren(*father);
  const std::vector<loopback::SentMessage> stops = SentWithTag(loopback::TakeSent(), STOP_MESSAGE);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].destination, 2);
  EXPECT_EQ(stops[0].Header().workId, work.workId);
  EXPECT_EQ(stops[0].Header().searchId, work.searchId);
}

// The adaptive rules on hand-built stacks: every node of every job is a candidate, the most
// remaining depth wins, a node expected to cut off counting one ply less (the shallower node,
// then the job nearer the head, on a tie), fathers
// below the minimum depth give nothing, whatever their node type, and the first-move rule holds
// as before. A requester that gave one of the jobs gets work of its jobs only.
TEST_F(GiveWorkTest, AdaptiveGivesFromTheDeepestRemainingDepthOfAnyNode) {
  policy = WorkPolicy::ADAPTIVE;
  constexpr int16_t MIN = MIN_ADAPTIVE_FATHER_DEPTH;
  struct NodeShape {
    int32_t job;  // 0 = head job, 1 = the job behind it
    int32_t state;
    int32_t current;
    int32_t moveCount;
    int16_t depth;
    int32_t givenAfterCurrent;  // moves after current already out
    uint8_t nodeType = 2;       // expected to cut off, unless a case says otherwise
  };
  struct Case {
    const char* what;
    std::vector<NodeShape> nodes;  // each job's nodes bottom first
    int32_t giverNode;             // index into nodes, -1 for NO_WORK_MESSAGE
    int32_t move;
    int32_t behindGivenBy = -1;  // the rank whose work the job behind searches (-1: none)
  };
  const Case cases[] = {
      {"the shallowest candidate's moves are all out: a deeper node gives",
       {{0, NODE_AWAIT_CHILD, 1, 3, 9, 1}, {0, NODE_AWAIT_CHILD, 2, 6, 8, 0}},
       1,
       3},
      {"a node searching its first move is passed over, the node above it gives",
       {{0, NODE_AWAIT_CHILD, 0, 30, 9, 0}, {0, NODE_AWAIT_RESEARCH, 1, 5, 8, 0}},
       1,
       2},
      {"the job behind the head has more remaining depth",
       {{0, NODE_AWAIT_CHILD, 1, 9, MIN, 0}, {1, NODE_AWAIT_CHILD, 1, 4, 7, 0}},
       1,
       2},
      {"equal depth: the head job's node",
       {{0, NODE_AWAIT_CHILD, 1, 9, 6, 0}, {1, NODE_AWAIT_CHILD, 1, 4, 6, 0}},
       0,
       2},
      {"a father below the minimum depth gives nothing",
       {{0, NODE_AWAIT_CHILD, 0, 9, 9, 0}, {0, NODE_AWAIT_CHILD, 1, 9, int16_t(MIN - 1), 0}},
       -1,
       -1},
      {"a node that must search all its moves goes before one of the same depth expected to cut "
       "off",
       {{0, NODE_AWAIT_CHILD, 1, 9, 7, 0}, {0, NODE_AWAIT_CHILD, 1, 9, 7, 0, 3}},
       1,
       2},
      {"a node expected to cut off one ply deeper ties, and the node nearer the root gives",
       {{0, NODE_AWAIT_CHILD, 1, 9, 7, 0, 1}, {0, NODE_AWAIT_CHILD, 1, 9, 8, 0}},
       0,
       2},
      {"a father expected to cut off gives at the minimum depth",
       {{0, NODE_AWAIT_CHILD, 1, 9, MIN, 0, 2}},
       0,
       2},
      {"a PV node below the minimum gives nothing either",
       {{0, NODE_AWAIT_CHILD, 1, 9, int16_t(MIN - 1), 0, 1}},
       -1,
       -1},
      {"other states give nothing, at any depth",
       {{0, NODE_AWAIT_NULL, 1, 9, 9, 0},
        {0, NODE_AWAIT_TABLE, 1, 9, 8, 0},
        {0, NODE_AWAIT_REMOTE, 1, 9, 7, 0}},
       -1,
       -1},
      {"the requester gave the job behind: it gives, though the head has more depth",
       {{0, NODE_AWAIT_CHILD, 1, 9, 9, 0}, {1, NODE_AWAIT_CHILD, 1, 4, 6, 0}},
       1,
       2,
       1},
      {"the requester gave the job behind, which has nothing to give: no work",
       {{0, NODE_AWAIT_CHILD, 1, 9, 9, 0}, {1, NODE_AWAIT_CHILD, 0, 4, 6, 0}},
       -1,
       -1,
       1},
      {"another rank gave the job behind: the deepest node of all",
       {{0, NODE_AWAIT_CHILD, 1, 9, 9, 0}, {1, NODE_AWAIT_CHILD, 1, 4, 6, 0}},
       0,
       2,
       2},
  };
  for (const Case& c : cases) {
    ChessJob* behind = NewJob();
    behind->fromWork = c.behindGivenBy >= 0;
    behind->work.giverRank = int16_t(c.behindGivenBy);
    ChessJob* head = NewJob();
    std::vector<SearchNode*> built;
    for (const NodeShape& shape : c.nodes) {
      SearchNode* n = LoopNode(int16_t(built.size()), shape.state, shape.current, shape.moveCount);
      n->depth = shape.depth;
      n->nodeType = shape.nodeType;
      GiveAway(n, 900 + int32_t(built.size()) * 10, shape.givenAfterCurrent);
      (shape.job == 0 ? head : behind)->stack.Push(n);
      built.push_back(n);
    }
    const int32_t given = Ask(1);
    EXPECT_EQ(given, c.move) << c.what;
    for (size_t k = 0; k < built.size(); ++k) {
      const bool isGiver = int32_t(k) == c.giverNode;
      EXPECT_EQ(built[k]->remoteRank[c.move < 0 ? 0 : c.move] == 1 &&
                    built[k]->remoteId[c.move < 0 ? 0 : c.move] > 0 &&
                    built[k]->remoteId[c.move < 0 ? 0 : c.move] < 900,
                isGiver)
          << c.what << ", node " << k;
    }
    jobs.Remove(head);
    GiveBackJob(head);
    jobs.Remove(behind);
    GiveBackJob(behind);
  }
}

// Past FALLEN_PV_RANKS a node of the principal variation whose bound is still below the exact
// value of its table entry has at most givingSlots moves out at once: with its one slot taken,
// the node above it in the stack gives instead.
TEST_F(GiveWorkTest, AdaptiveFallenPvNodeGivesNoMoreMovesThanItsSlots) {
  policy = WorkPolicy::ADAPTIVE;
  struct Case {
    const char* what;
    int32_t ranks;
    uint8_t nodeType;
    uint8_t tableBound;
    int16_t tableDepth;
    int16_t nwAlpha;
    int32_t slots;
    bool pvNodeGives;
  };
  const Case cases[] = {
      {"below the table's exact value, its one slot taken: the node above gives", 16, 1,
       BOUND_EXACT, 8, -5, 1, false},
      {"a second slot is free", 16, 1, BOUND_EXACT, 8, -5, 2, true},
      {"as many processes as the rule's limit", FALLEN_PV_RANKS, 1, BOUND_EXACT, 8, -5, 1, true},
      {"the bound has reached the table's value", 16, 1, BOUND_EXACT, 8, 0, 1, true},
      {"the table holds a bound only", 16, 1, BOUND_LOWER, 8, -5, 1, true},
      {"the entry is two plies shallower", 16, 1, BOUND_EXACT, 7, -5, 1, true},
      {"a node expected to cut off", 16, 2, BOUND_EXACT, 8, -5, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Join(c.ranks, 0);
    ChessJob* job = NewJob();
    SearchNode* pv = LoopNode(3, NODE_AWAIT_CHILD, 1, 9);
    pv->depth = 9;
    pv->nodeType = c.nodeType;
    pv->tableBound = c.tableBound;
    pv->tableScore = 0;
    pv->tableDepth = c.tableDepth;
    pv->nwAlpha = c.nwAlpha;
    pv->bestScore = c.nwAlpha;
    pv->givingSlots = c.slots;
    pv->remoteId[2] = 500;  // one move already out
    pv->remoteRank[2] = 2;
    SearchNode* below = LoopNode(4, NODE_AWAIT_CHILD, 1, 6);
    below->depth = 8;
    job->stack.Push(pv);
    job->stack.Push(below);
    const int32_t given = Ask(1);
    EXPECT_EQ(given, c.pvNodeGives ? 3 : 2);
    EXPECT_EQ(HeldRemotely(pv->remoteId[3]), c.pvNodeGives);
    EXPECT_EQ(HeldRemotely(below->remoteId[2]), !c.pvNodeGives);
    jobs.Remove(job);
    GiveBackJob(job);
  }
}

}  // namespace
}  // namespace quorvane
