// Bound updates: a father whose bound rises, from a merged result or from a move searched here,
// tells the holders of its other moves; a holder raises its copy of the father's bound only for
// its own work. What the holder's re-search makes of the bound is in the worker's tests.
#include "distributed/bound_updates.h"

#include "distributed/handler_fixture.h"
#include "distributed/request_service.h"
#include "distributed/result_merging.h"
#include "distributed/wire/bound_message.h"

namespace quorvane {
namespace {

// GIVEN_ID is the work whose result is merged, OTHER_ID a work still held by another rank when the
// bound rises. GIVER is the rank that gave the held piece in the holder's test.
constexpr int32_t GIVEN_ID = 9;
constexpr int32_t OTHER_ID = 10;
constexpr int32_t GIVER = 1;

// Covers both ends of a bound update. MergeValue plays a helper's result into the father's side
// and BoundsSent reads what that side sent, while HeldPiece and Bound set up a holder and deliver
// an update to it.
class BoundUpdatesTest : public HandlerTest {
 protected:
  void SetUp() override {
    HandlerTest::SetUp();
    // The bounds are sent under this policy but not under CLASSIC, as the end of the first test
    // checks.
    policy = WorkPolicy::ADAPTIVE;
  }

  // Delivers a result from rank 2 for the father's move 3, encoded as it would be on the wire. The
  // child index is fixed, so the caller must have put workId into remoteId[3] of the node that
  // handle names.
  MergeOutcome MergeValue(uint32_t handle, int32_t workId, int16_t value) {
    ResultMessage r;
    r.nodeCount = 100;
    r.workId = workId;
    r.value = value;
    r.fatherState = NODE_AWAIT_CHILD;
    r.childIndex = 3;
    r.lineLength = 1;
    r.line[0] = Move{0x64, 0x44, MOVE_PAWN};
    r.fatherHandle = handle;
    std::vector<uint8_t> bytes(RESULT_MAX_BYTES);
    // The buffer starts at the largest size and is cut to the encoded length, since the handler is
    // given the payload with its size.
    bytes.resize(size_t(EncodeResultMessage(r, bytes.data())));
    return MergeResult(Context(), Incoming(RESULT_MESSAGE, 2, bytes));
  }

  // Decodes the bound messages among those sent and skips other kinds. When destinations is given,
  // its entry i belongs to update i of the answer.
  static std::vector<BoundUpdate> BoundsSent(const std::vector<loopback::SentMessage>& sent,
                                             std::vector<int32_t>* destinations = nullptr) {
    std::vector<BoundUpdate> out;
    for (const loopback::SentMessage& m : SentWithTag(sent, BOUND_MESSAGE)) {
      const std::vector<uint8_t> payload = m.Payload();
      BoundUpdate u;
      EXPECT_TRUE(DecodeBoundUpdate(payload.data(), int32_t(payload.size()), &u));
      out.push_back(u);
      if (destinations != nullptr) destinations->push_back(m.destination);
    }
    return out;
  }

  // A holder's job for work OTHER_ID of GIVER: father bound 10, beta 100, its piece found 30.
  ChessJob* HeldPiece(JobList& list) {
    ChessJob* job = TakeJob();
    job->fromWork = true;
    job->workId = OTHER_ID;
    // An update must name this search as well as the giver and the work id, or the job is not
    // found.
    job->searchId = searchJob.searchId;
    job->work.giverRank = GIVER;
    job->work.fatherState = NODE_AWAIT_CHILD;
    job->work.fatherNwAlpha = 10;
    // The father's null window is one wide, so this bound has to move together with fatherNwAlpha.
    job->work.fatherNwBeta = 11;
    job->work.fatherBeta = 100;
    job->work.childIndex = 2;
    job->work.value = 30;
    job->work.researched = 0;
    list.PushFront(job);
    return job;
  }

  // Encodes one update, hands it to the handler as if rank `from` had sent it, and returns the
  // handler's verdict.
  BoundOutcome Bound(int32_t from, int32_t workId, int32_t searchId, int16_t nwAlpha) {
    BoundUpdate u;
    u.workId = workId;
    u.searchId = searchId;
    u.nwAlpha = nwAlpha;
    std::vector<uint8_t> payload(BOUND_BYTES);
    EncodeBoundUpdate(u, payload.data());
    return ApplyBoundUpdate(Context(), Incoming(BOUND_MESSAGE, from, payload));
  }

  // Install takes a plain function and an owner pointer, so the test object comes back through
  // self. The context is built anew at each call and so follows the current policy.
  static HandlerContext ContextOf(void* self, Communicator&) {
    return static_cast<BoundUpdatesTest*>(self)->Context();
  }
};

TEST_F(BoundUpdatesTest, AMergedResultThatRaisesTheBoundGoesToTheOtherHolders) {
  ChessJob* job = NewJob();
  // A job of an earlier iteration than the template's: the holders know its work by its own id.
  job->searchId = searchJob.searchId - 1;
  SearchNode* father = LoopNode(1, NODE_AWAIT_CHILD, 1, 6);  // bound 20, beta 100
  father->remoteId[3] = GIVEN_ID;
  father->remoteRank[3] = 2;
  father->remoteId[4] = OTHER_ID;
  father->remoteRank[4] = GIVER;
  job->stack.Push(father);

  // 15 is below the father's bound of 20, so the result counts but changes nothing for the others.
  EXPECT_EQ(MergeValue(father->handle, GIVEN_ID, 15), MergeOutcome::COUNTED);
  EXPECT_TRUE(BoundsSent(loopback::TakeSent()).empty()) << "below the bound: nothing to tell";

  // Marks move 3 as given away again, so that a second result for the same work can be merged.
  father->remoteId[3] = GIVEN_ID;
  EXPECT_EQ(MergeValue(father->handle, GIVEN_ID, 40), MergeOutcome::IMPROVED);
  std::vector<int32_t> to;
  const std::vector<BoundUpdate> sent = BoundsSent(loopback::TakeSent(), &to);
  // The bound goes from 20 to 40. Moves 3 and 4 were both away, but only move 4 still has a holder
  // that can use it.
  ASSERT_EQ(sent.size(), 1u) << "the holder of the merged move is done with it";
  EXPECT_EQ(to[0], GIVER);
  EXPECT_EQ(sent[0].workId, OTHER_ID);
  EXPECT_EQ(sent[0].searchId, job->searchId);
  EXPECT_EQ(sent[0].nwAlpha, 40);

  policy = WorkPolicy::CLASSIC;
  father->remoteId[3] = GIVEN_ID;
  // 50 does raise the bound of 40, so the silence that follows comes from the policy and not from
  // the value.
  EXPECT_EQ(MergeValue(father->handle, GIVEN_ID, 50), MergeOutcome::IMPROVED);
  EXPECT_TRUE(BoundsSent(loopback::TakeSent()).empty()) << "the classic rules send no bounds";
}

// A back-rank mate (a1a8) behind two captures, searched here while a later move is held by
// rank 2: each raise of the root's bound reaches the holder through the search's bound hook.
TEST_F(BoundUpdatesTest, AMoveSearchedHereThatRaisesTheBoundGoesToTheHolders) {
  RoleService service;
  // Connects the search's hooks to the handlers. Without this a bound raised by a local move would
  // not be sent to anyone.
  service.Install(search, *comm, policy, this, &BoundUpdatesTest::ContextOf);
  ChessJob* job = NewJobAt("6k1/5ppp/8/8/8/7p/6PP/Rn4K1 w - - 0 1");
  job->searchId = searchJob.searchId - 1;
  SearchNode* root = PushRoot(job, -15000, 15000, 3);
  ASSERT_TRUE(
      StepUntil(job, [&] { return root->state == NODE_AWAIT_CHILD && root->current == 1; }));
  // The last move is marked as held by rank 2 only after the search has begun. The search then
  // leaves it out and ends up waiting for it, with the other moves done.
  const int32_t held = root->moveCount - 1;
  root->remoteId[held] = OTHER_ID;
  root->remoteRank[held] = 2;
  // Drops whatever was sent so far, so that only updates made after the move was marked are
  // checked.
  loopback::TakeSent();
  ASSERT_TRUE(StepUntil(job, [&] { return root->state == NODE_AWAIT_REMOTE; }));
  const std::vector<BoundUpdate> sent = BoundsSent(loopback::TakeSent());
  ASSERT_FALSE(sent.empty());
  // Each update must be higher than the one before: a repeated or lower bound would be useless
  // traffic to the holder.
  for (size_t i = 1; i < sent.size(); ++i) EXPECT_GT(sent[i].nwAlpha, sent[i - 1].nwAlpha);
  EXPECT_EQ(sent.back().workId, OTHER_ID);
  EXPECT_EQ(sent.back().searchId, job->searchId);
  // The last update must carry the final bound, the same value the root itself ends with.
  EXPECT_EQ(sent.back().nwAlpha, MATE_BASE - 1) << "the mate in one";
  EXPECT_EQ(root->nwAlpha, MATE_BASE - 1);
  // The root still waits for a result that will not come, so its stack is taken down by hand.
  job->UnwindStack(&job->stack);
}

TEST_F(BoundUpdatesTest, TheHolderRaisesOnlyItsOwnWork) {
  ChessJob* job = HeldPiece(jobs);
  struct Case {
    const char* name;
    int32_t from, workId, searchId;
    int16_t nwAlpha;
    BoundOutcome outcome;
  };
  // The first three cases each change one part of the key (giver, work id, search) that the lookup
  // needs, where 5 is the search id of the held job. The last three concern the update itself: an
  // id that names no work, a bound equal to beta, and one equal to the present bound of 10.
  const Case cases[] = {
      {"another giver", 2, OTHER_ID, 5, 40, BoundOutcome::NOT_FOUND},
      {"another work", GIVER, OTHER_ID + 1, 5, 40, BoundOutcome::NOT_FOUND},
      {"another search", GIVER, OTHER_ID, 4, 40, BoundOutcome::NOT_FOUND},
      {"no work id", GIVER, REMOTE_FINISHED, 5, 40, BoundOutcome::REJECTED},
      {"at beta", GIVER, OTHER_ID, 5, 100, BoundOutcome::REJECTED},
      {"not higher", GIVER, OTHER_ID, 5, 10, BoundOutcome::UNCHANGED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bound(c.from, c.workId, c.searchId, c.nwAlpha), c.outcome) << c.name;
    // Whatever the reason for turning an update down, the held bound must stay as it was for the
    // next case.
    EXPECT_EQ(job->work.fatherNwAlpha, 10) << c.name;
  }
  // Written by the "at beta" case: beta is 100, and a bound equal to it is already too high.
  EXPECT_TRUE(LogHas(0, "protocol error: bound 100 of work 10 from 1 at or above beta 100\n"))
      << Log(0);
  // A payload of the wrong length is rejected before any job is looked up, and is logged with its
  // size.
  EXPECT_EQ(ApplyBoundUpdate(Context(), Incoming(BOUND_MESSAGE, GIVER, std::vector<uint8_t>(11))),
            BoundOutcome::REJECTED);
  EXPECT_TRUE(LogHas(0, "protocol error: bound of 11 bytes from 1 ignored\n")) << Log(0);

  // 40 lies above the present bound of 10 and below beta 100, so it is taken and the window
  // becomes 40 to 41.
  EXPECT_EQ(Bound(GIVER, OTHER_ID, 5, 40), BoundOutcome::RAISED);
  EXPECT_EQ(job->work.fatherNwAlpha, 40);
  EXPECT_EQ(job->work.fatherNwBeta, 41);

  // The master's piece of another process lives apart from its job list.
  JobList helpers;
  ChessJob* helper = HeldPiece(helpers);
  // The job in the ordinary list has the same work and search ids but giver 1. With giver 2 here,
  // only the helper's job can match the update below.
  helper->work.giverRank = 2;
  HandlerContext context = Context();
  context.helperJobs = &helpers;
  BoundUpdate u;
  u.workId = OTHER_ID;
  u.searchId = 5;
  u.nwAlpha = 25;
  std::vector<uint8_t> payload(BOUND_BYTES);
  EncodeBoundUpdate(u, payload.data());
  EXPECT_EQ(ApplyBoundUpdate(context, Incoming(BOUND_MESSAGE, 2, payload)), BoundOutcome::RAISED);
  EXPECT_EQ(helper->work.fatherNwAlpha, 25);
  // The list is local to this test, so the job leaves it before being given back.
  helpers.Remove(helper);
  GiveBackJob(helper);
}

}  // namespace
}  // namespace quorvane
