// TakeBackRefusedWork: a move its taker refused becomes the father's own again, wherever the
// father's loop stands, is never given away again, and the search result is the one the father
// would have found had it never given the move away.
#include "distributed/refused_work.h"

#include "distributed/handler_fixture.h"
#include "distributed/wire/work_refused_message.h"
#include "distributed/work_giving.h"
#include "position/notation.h"

namespace quorvane {
namespace {

constexpr int32_t GIVEN_ID = 40;
constexpr int32_t HOLDER = 2;

class RefusedWorkTest : public HandlerTest {
 protected:
  RefusalOutcome Refuse(int32_t from, uint32_t handle, int32_t workId, int32_t childIndex = 0) {
    WorkRefusal r;
    r.workId = workId;
    r.fatherHandle = handle;
    r.childIndex = childIndex;
    r.searchId = searchJob.searchId;
    std::vector<uint8_t> payload(WORK_REFUSED_BYTES);
    EncodeWorkRefusal(r, payload.data());
    return TakeBackRefusedWork(Context(), Incoming(WORK_REFUSED_MESSAGE, from, payload));
  }

  // A new job whose node in its move loop has its move `index` held by HOLDER as GIVEN_ID.
  SearchNode* FatherHolding(int32_t index) {
    ChessJob* job = NewJob();
    SearchNode* father = LoopNode(0, NODE_AWAIT_CHILD, 1, 6);
    father->remoteId[index] = GIVEN_ID;
    father->remoteRank[index] = HOLDER;
    job->stack.Push(father);
    return father;
  }
};

TEST_F(RefusedWorkTest, OnlyTheHolderCanHandBackItsWorkWhichIsThenNeverGivenAgain) {
  SearchNode* father = FatherHolding(2);

  struct Miss {
    const char* name;
    int32_t from;
    uint32_t handle;
    int32_t workId;
  };
  const Miss misses[] = {
      {"another rank", 1, father->handle, GIVEN_ID},
      {"another father", HOLDER, father->handle + 1000, GIVEN_ID},
      {"another work id", HOLDER, father->handle, GIVEN_ID + 1},
  };
  for (const Miss& m : misses) {
    EXPECT_EQ(Refuse(m.from, m.handle, m.workId), RefusalOutcome::NOT_FOUND) << m.name;
    EXPECT_EQ(father->remoteId[2], GIVEN_ID) << m.name;
  }
  EXPECT_EQ(Refuse(HOLDER, father->handle, REMOTE_FINISHED), RefusalOutcome::REJECTED);
  EXPECT_EQ(TakeBackRefusedWork(
                Context(), Incoming(WORK_REFUSED_MESSAGE, HOLDER, std::vector<uint8_t>(15, 0))),
            RefusalOutcome::REJECTED);
  EXPECT_TRUE(LogHas(0, "protocol error: refusal of 15 bytes from 2 ignored\n")) << Log(0);

  EXPECT_EQ(Refuse(HOLDER, father->handle, GIVEN_ID, 2), RefusalOutcome::RETURNED);
  EXPECT_EQ(father->remoteId[2], REMOTE_NOT_GIVEN);
  EXPECT_EQ(father->remoteRank[2], REMOTE_RANK_KEPT);
  EXPECT_EQ(father->legalCount, 1) << "a refusal is no result";
  EXPECT_EQ(father->bestScore, 20);
  EXPECT_EQ(father->state, NODE_AWAIT_CHILD);
  // The next requests get the moves after it, never the kept one.
  EXPECT_TRUE(GiveWork(Context(), 1));
  EXPECT_TRUE(GiveWork(Context(), 1));
  EXPECT_EQ(father->remoteId[2], REMOTE_NOT_GIVEN);
  EXPECT_TRUE(HeldRemotely(father->remoteId[3]));
  EXPECT_TRUE(HeldRemotely(father->remoteId[4]));
  EXPECT_EQ(Refuse(HOLDER, father->handle, GIVEN_ID), RefusalOutcome::NOT_FOUND) << "only once";
}

// A back-rank mate (a1a8) behind two captures: the root gives the mating move away while it
// searches its second move, and the holder refuses it before the loop reaches it, after the loop
// has passed it, or while the root waits for it. Each time the root still finds the mate itself.
TEST_F(RefusedWorkTest, TheFatherSearchesTheRefusedMoveWhereverItsLoopStands) {
  const char* fen = "6k1/5ppp/8/8/8/7p/6PP/Rn4K1 w - - 0 1";
  const Move mate{0x70, 0x00, 0};  // a1a8
  enum When { BEFORE_REACHED, AFTER_PASSED, WHILE_WAITING };
  for (When when : {BEFORE_REACHED, AFTER_PASSED, WHILE_WAITING}) {
    SCOPED_TRACE(int(when));
    table = std::make_unique<TranspositionTable>(1 << 16);  // no table move from the last round
    ChessJob* job = NewJobAt(fen);
    SearchNode* root = PushRoot(job, -15000, 15000, 3);
    int32_t given = -1;
    ASSERT_TRUE(
        StepUntil(job, [&] { return root->state == NODE_AWAIT_CHILD && root->current == 1; }));
    for (int32_t j = 2; j < root->moveCount; ++j) {
      if (SameSquares(root->moveList[j], mate)) given = j;
    }
    ASSERT_GE(given, 2) << "the mate must come after the first two moves";
    ASSERT_LT(given + 1, root->moveCount) << "a move must follow it";
    root->remoteId[given] = GIVEN_ID;
    root->remoteRank[given] = HOLDER;

    if (when == AFTER_PASSED) {
      ASSERT_TRUE(
          StepUntil(job, [&] { return root->state == NODE_AWAIT_CHILD && root->current > given; }));
    } else if (when == WHILE_WAITING) {
      ASSERT_TRUE(StepUntil(job, [&] { return root->state == NODE_AWAIT_REMOTE; }));
      job->StepJob(&job->stack, table.get());
      ASSERT_EQ(job->stack.TopNode(), root) << "the root waits for its given move";
    }
    ASSERT_EQ(Refuse(HOLDER, root->handle, GIVEN_ID, given), RefusalOutcome::RETURNED);
    ASSERT_TRUE(StepUntil(job, [&] { return job->stack.Empty(); }));
    EXPECT_EQ(resultSlot, -(MATE_BASE - 1)) << "mate in one, found by the root itself";
    EXPECT_TRUE(SameSquares(bestOut, mate)) << MoveToText(bestOut);
    EXPECT_GT(parentCounters[given], 0u) << "the refused move's sub-tree was searched here";
    jobs.Remove(job);
    GiveBackJob(job);
  }
}

// A piece whose father's bound rose above the bound its null-window search started from goes
// back to its giver, which takes the move back; a piece in its re-search, one not yet under way
// or one whose bound stands does not.
TEST_F(RefusedWorkTest, APieceOvertakenByItsFathersBoundIsHandedBackAndTakenBack) {
  SearchNode* father = FatherHolding(3);

  ChessJob* piece = NewJob();
  piece->fromWork = true;
  piece->workId = GIVEN_ID;
  piece->work.giverRank = 0;
  piece->work.fatherHandle = father->handle;
  piece->work.childIndex = 3;
  piece->work.searchedNwAlpha = 20;
  piece->work.fatherNwAlpha = 20;
  piece->work.researched = false;
  EXPECT_FALSE(IsStalePiece(*piece)) << "not under way";
  piece->stack.Push(LoopNode(1, NODE_AWAIT_CHILD, 1, 6));
  EXPECT_FALSE(IsStalePiece(*piece)) << "the bound stands";
  piece->work.fatherNwAlpha = 35;
  EXPECT_TRUE(IsStalePiece(*piece));
  piece->work.researched = true;
  EXPECT_FALSE(IsStalePiece(*piece)) << "a re-search has its beta lowered instead";
  piece->work.researched = false;
  piece->fromWork = false;
  EXPECT_FALSE(IsStalePiece(*piece)) << "no giver";
  piece->fromWork = true;

  loopback::TakeSent();
  SendHandBack(*comm, *piece);
  const std::vector<loopback::SentMessage> sent =
      SentWithTag(loopback::TakeSent(), WORK_REFUSED_MESSAGE);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].destination, 0);
  const std::vector<uint8_t> payload = sent[0].Payload();
  WorkRefusal r;
  ASSERT_TRUE(DecodeWorkRefusal(payload.data(), int32_t(payload.size()), &r));
  EXPECT_EQ(r.workId, GIVEN_ID);
  EXPECT_EQ(r.fatherHandle, father->handle);
  EXPECT_EQ(r.childIndex, 3);
  EXPECT_EQ(r.searchId, piece->searchId);
  // At the giver, from the holder, it gives the move back.
  EXPECT_EQ(TakeBackRefusedWork(Context(), Incoming(WORK_REFUSED_MESSAGE, HOLDER, payload)),
            RefusalOutcome::RETURNED);
  EXPECT_EQ(father->remoteId[3], REMOTE_NOT_GIVEN);
  EXPECT_EQ(father->remoteRank[3], REMOTE_RANK_KEPT);
}

}  // namespace
}  // namespace quorvane
