// The worker role: asking for work (thresholds, victims), loading a search, taking work (stale,
// malformed and unplayable work included), searching it with its one re-search, and reporting;
// the figures of each search in the log.
#include "distributed/chess_worker.h"

#include <map>
#include <set>

#include "distributed/handler_fixture.h"
#include "distributed/job_snapshot.h"
#include "distributed/job_stopping.h"
#include "distributed/refused_work.h"
#include "distributed/wire/bound_message.h"
#include "distributed/wire/job_image.h"
#include "distributed/wire/new_search_message.h"
#include "distributed/wire/node_count_message.h"
#include "distributed/wire/result_message.h"
#include "distributed/wire/work_message.h"
#include "distributed/wire/work_refused_message.h"
#include "distributed/work_giving.h"
#include "position/self_check.h"
#include "search/search_stats.h"
#include "support/fake_rank_clock.h"
#include "support/new_search_payload.h"

namespace quorvane {
namespace {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr Move E2E4{0x64, 0x44, MOVE_PAWN};
constexpr int32_t SEARCH_ID = 5;

class ChessWorkerTest : public HandlerTest {
 protected:
  void SetUp() override {
    HandlerTest::SetUp();
    Join(3, 1);
    worker = std::make_unique<ChessWorker>(policy);
    worker->peer.tableEntries = 1 << 16;
  }
  void TearDown() override {
    worker.reset();
    HandlerTest::TearDown();
  }

  void Deliver(Message message) { worker->HandleMessage(*comm, message); }

  // Loads a search of `fen` from the master (the search position of every work below).
  void LoadSearch(const char* fen, int32_t searchId = SEARCH_ID) {
    const std::vector<uint8_t> payload =
        NewSearchPayload(fen, "", 3, searchId, nullptr, &searchKey);
    ASSERT_EQ(payload.size(), size_t(NEW_SEARCH_BYTES));
    Deliver(Incoming(NEW_SEARCH_MESSAGE, 0, payload));
    const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Header().tag, NEW_SEARCH_MESSAGE);
    EXPECT_EQ(sent[0].Header().length, 0);
    EXPECT_EQ(sent[0].Header().searchId, searchId);
    EXPECT_EQ(sent[0].destination, 0);
  }

  // The father's window spans every score and its null window lies at the bottom: the piece fails
  // low for the father at every node.
  static void OpenFathersWindow(WorkMessage& w) {
    w.fatherAlpha = -15000;
    w.fatherBeta = 15000;
    w.fatherNwAlpha = -15000;
    w.fatherNwBeta = -14999;
    w.fatherBestScore = -15000;
  }

  ChessJob* Head() { return ChessJob::FromJob(worker->peer.jobs.Front()); }

  // Idle steps until the worker sends something; that message (none after `budget` steps).
  std::optional<loopback::SentMessage> StepUntilSent(int budget = 2000000) {
    for (int i = 0; i < budget; ++i) {
      worker->IdleStep(*comm);
      std::vector<loopback::SentMessage> sent = loopback::TakeSent();
      if (!sent.empty()) {
        EXPECT_EQ(sent.size(), 1u);
        return sent[0];
      }
    }
    return std::nullopt;
  }

  static ResultMessage ResultOf(const loopback::SentMessage& m) {
    ResultMessage r;
    const std::vector<uint8_t> payload = m.Payload();
    EXPECT_EQ(m.Header().tag, RESULT_MESSAGE);
    EXPECT_TRUE(DecodeResultMessage(payload.data(), int32_t(payload.size()), &r));
    EXPECT_EQ(m.Header().length, ResultMessageLength(r.lineLength));
    return r;
  }

  // The refusal a worker sent for work `w`, checked against it.
  static void ExpectRefusalOf(const loopback::SentMessage& m, const WorkMessage& w) {
    EXPECT_EQ(m.Header().tag, WORK_REFUSED_MESSAGE);
    EXPECT_EQ(m.Header().length, WORK_REFUSED_BYTES);
    WorkRefusal r;
    const std::vector<uint8_t> payload = m.Payload();
    ASSERT_TRUE(DecodeWorkRefusal(payload.data(), int32_t(payload.size()), &r));
    EXPECT_EQ(r.workId, w.workId);
    EXPECT_EQ(r.fatherHandle, w.fatherHandle);
    EXPECT_EQ(r.childIndex, w.childIndex);
    EXPECT_EQ(r.searchId, w.searchId);
  }

  std::unique_ptr<ChessWorker> worker;
  uint64_t searchKey = 0;
};

// Work is asked for only while a search is loaded and not yet answered: before the first search
// and after the master's SEARCH_END_MESSAGE the worker sleeps between its looks for messages.
TEST_F(ChessWorkerTest, AsksForWorkOnlyWhileASearchRuns) {
  auto requestsIn = [&](int steps) {
    int requests = 0;
    for (int i = 0; i < steps; ++i) {
      worker->IdleStep(*comm);
      for (const loopback::SentMessage& m : loopback::TakeSent()) {
        EXPECT_EQ(m.Header().tag, WORK_REQUEST_MESSAGE);
        ++requests;
      }
      worker->requestPending = false;
    }
    return requests;
  };
  EXPECT_EQ(requestsIn(20), 0) << "no search loaded";
  EXPECT_EQ(worker->idleSleepUs, MAX_IDLE_SLEEP_US);
  LoadSearch(START_FEN);
  EXPECT_EQ(requestsIn(20), 20);
  Deliver(Incoming(SEARCH_END_MESSAGE, 0, {}, 0, SEARCH_ID + 1));  // another search's end
  EXPECT_EQ(requestsIn(20), 20);
  Deliver(Incoming(SEARCH_END_MESSAGE, 0, {}, 0, SEARCH_ID));
  EXPECT_EQ(requestsIn(20), 0) << "the search has ended";
  // A message starts the sleeps afresh, short at first.
  Deliver(Incoming(SEARCH_END_MESSAGE, 0, {}, 0, SEARCH_ID));
  worker->IdleStep(*comm);
  EXPECT_EQ(worker->idleSleepUs, FIRST_IDLE_SLEEP_US);
  LoadSearch(START_FEN, SEARCH_ID + 2);
  EXPECT_EQ(requestsIn(20), 20);
}

TEST_F(ChessWorkerTest, RequestThresholdDoublesAfterEveryRefusalUpTo10001) {
  LoadSearch(START_FEN);
  std::vector<int32_t> expected = {1};
  while (expected.back() < 8192) expected.push_back(2 * expected.back());
  expected.push_back(10001);
  expected.push_back(10001);
  for (int32_t threshold : expected) {
    int steps = 0;
    std::optional<loopback::SentMessage> request;
    while (!request && steps < 20000) {
      ++steps;
      worker->IdleStep(*comm);
      std::vector<loopback::SentMessage> sent = loopback::TakeSent();
      if (!sent.empty()) request = sent[0];
    }
    ASSERT_TRUE(request) << threshold;
    EXPECT_EQ(steps, threshold);
    EXPECT_EQ(request->Header().tag, WORK_REQUEST_MESSAGE);
    EXPECT_EQ(request->Header().length, 0);
    // At most one request is outstanding.
    for (int i = 0; i < 3; ++i) worker->IdleStep(*comm);
    EXPECT_TRUE(loopback::TakeSent().empty());
    Deliver(Incoming(NO_WORK_MESSAGE, request->destination));
  }
  EXPECT_EQ(worker->requestThreshold, 10001);
}

TEST_F(ChessWorkerTest, TheVictimIsAnyOtherRankNeverTheWorkerItself) {
  struct Case {
    int32_t size;
    int32_t rank;
    std::set<int32_t> victims;
  };
  const Case cases[] = {
      {2, 1, {0}}, {3, 1, {0, 2}}, {3, 2, {0, 1}}, {4, 1, {0, 2, 3}}, {4, 3, {0, 1, 2}}};
  for (const Case& c : cases) {
    worker.reset();
    Join(c.size, c.rank);
    worker = std::make_unique<ChessWorker>(policy);
    LoadSearch(START_FEN);
    std::set<int32_t> seen;
    for (int i = 0; i < 200; ++i) {
      worker->IdleStep(*comm);
      for (const loopback::SentMessage& m : loopback::TakeSent()) seen.insert(m.destination);
      worker->requestPending = false;
    }
    EXPECT_EQ(seen, c.victims) << c.size << " processes, rank " << c.rank;
  }
}

TEST_F(ChessWorkerTest, AdaptiveAsksTheLastGiverFirstThenEveryOtherRankOncePerRound) {
  worker.reset();
  Join(4, 1);
  policy = WorkPolicy::ADAPTIVE;
  worker = std::make_unique<ChessWorker>(policy);
  worker->peer.tableEntries = 1 << 16;
  LoadSearch(START_FEN);
  // The next request: at once within a round, after the pause between rounds.
  auto nextVictim = [&]() {
    std::optional<loopback::SentMessage> request = StepUntilSent();
    EXPECT_TRUE(request);
    if (!request) return -1;
    EXPECT_EQ(request->Header().tag, WORK_REQUEST_MESSAGE);
    return request->destination;
  };
  for (int64_t pause : {FIRST_REQUEST_PAUSE_US, 2 * FIRST_REQUEST_PAUSE_US}) {
    std::set<int32_t> round;
    for (int i = 0; i < 3; ++i) {
      const int32_t victim = nextVictim();
      round.insert(victim);
      // At most one request is outstanding.
      for (int k = 0; k < 3; ++k) worker->IdleStep(*comm);
      EXPECT_TRUE(loopback::TakeSent().empty());
      Deliver(Incoming(NO_WORK_MESSAGE, victim));
    }
    EXPECT_EQ(round, (std::set<int32_t>{0, 2, 3})) << "every other rank once per round";
    EXPECT_EQ(worker->requestPauseUs, pause);
  }

  // Work from rank 3: searched, reported, and rank 3 is asked first from then on, and the pause
  // is gone.
  LoadSearch(START_FEN);
  WorkMessage w = RootWork(90);
  w.fatherDepth = 3;  // a small piece
  Deliver(WorkFrom(3, w));
  EXPECT_EQ(worker->requestPauseUs, 0);
  std::optional<loopback::SentMessage> result = StepUntilSent();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Header().tag, RESULT_MESSAGE);
  EXPECT_EQ(nextVictim(), 3);
  Deliver(Incoming(NO_WORK_MESSAGE, 3));
  EXPECT_NE(nextVictim(), 3);
}

// The worker times each answer on its clock: a rank that answered slowly is asked after the quick
// ones in the next search, whose signs start afresh.
TEST_F(ChessWorkerTest, AdaptiveAsksTheRanksThatAnsweredSoonerFirst) {
  worker.reset();
  Join(4, 1);
  policy = WorkPolicy::ADAPTIVE;
  WallTime now{1, 0};
  FakeRankClock clock(&now);
  worker = std::make_unique<ChessWorker>(policy, clock);
  worker->peer.tableEntries = 1 << 16;
  const std::map<int32_t, int64_t> answerUs = {{0, 80}, {2, 4000}, {3, 120}};
  for (int search = 0; search < 2; ++search) {
    LoadSearch(START_FEN);
    std::vector<int32_t> round;
    for (int i = 0; i < 3; ++i) {
      std::optional<loopback::SentMessage> request = StepUntilSent();
      ASSERT_TRUE(request);
      ASSERT_EQ(request->Header().tag, WORK_REQUEST_MESSAGE);
      const int32_t victim = request->destination;
      round.push_back(victim);
      clock.Pause(answerUs.at(victim) * NANOSECONDS_PER_MICROSECOND);
      Deliver(Incoming(NO_WORK_MESSAGE, victim));
    }
    ASSERT_EQ(std::set<int32_t>(round.begin(), round.end()), (std::set<int32_t>{0, 2, 3}));
    for (const auto& [rank, us] : answerUs) EXPECT_EQ(worker->peers.AnswerTime(rank), uint64_t(us));
    if (search == 1) {
      EXPECT_EQ(round.back(), 2) << "the slow rank last";
    }
  }
  worker.reset();  // the times and classes go to the log at the end
  EXPECT_NE(
      Log(1).find("answer times (rank:microseconds/distance class): 0:80/0 2:4000/2 3:120/0\n"),
      std::string::npos)
      << Log(1);
}

TEST_F(ChessWorkerTest, UnderTheAdaptivePolicyASearchingWorkerAnswersAndSharesAsItGoes) {
  // Only the worker's own steps run here, nothing dispatches its messages: a request is answered
  // only from inside the search, by the service hook.
  struct Case {
    WorkPolicy policy;
    bool answersDuringTheSearch;
    bool sharesEntries;
  };
  for (const Case& c :
       {Case{WorkPolicy::CLASSIC, false, false}, Case{WorkPolicy::ADAPTIVE, true, true}}) {
    worker.reset();
    Join(3, 1);
    policy = c.policy;
    worker = std::make_unique<ChessWorker>(policy);
    worker->peer.tableEntries = 1 << 16;
    LoadSearch(START_FEN);
    // Under the father's null window at the bottom of the range no node of the piece cuts off,
    // so every expanded node stores its result.
    WorkMessage w = RootWork(91);
    w.fatherDepth = 6;
    OpenFathersWindow(w);
    Deliver(WorkFrom(0, w));
    loopback::InjectMessage(MessageHeader{WORK_REQUEST_MESSAGE, 0, 2, 1, 0, 0});
    bool answered = false;
    bool shared = false;
    bool reported = false;
    for (int i = 0; i < 2000000 && !reported; ++i) {
      worker->IdleStep(*comm);
      for (const loopback::SentMessage& m : loopback::TakeSent()) {
        const int32_t tag = m.Header().tag;
        if (tag == RESULT_MESSAGE) reported = true;
        if (tag == TABLE_STORE_MESSAGE || tag == TABLE_STORES_MESSAGE) shared = true;
        if (m.destination == 2 && (tag == WORK_MESSAGE || tag == NO_WORK_MESSAGE) && !reported) {
          answered = true;
        }
      }
    }
    EXPECT_TRUE(reported) << WorkPolicyName(c.policy);
    EXPECT_EQ(answered, c.answersDuringTheSearch) << WorkPolicyName(c.policy);
    EXPECT_EQ(shared, c.sharesEntries) << WorkPolicyName(c.policy);
    Message* left = nullptr;
    comm->Poll();
    EXPECT_EQ(comm->NextMessage(left), !c.answersDuringTheSearch) << WorkPolicyName(c.policy);
    if (left != nullptr) comm->Release(left);
  }
}

TEST_F(ChessWorkerTest, ASingleProcessNeverAsks) {
  worker.reset();
  Join(1, 0);
  worker = std::make_unique<ChessWorker>(policy);
  for (int i = 0; i < 100; ++i) worker->IdleStep(*comm);
  EXPECT_TRUE(loopback::TakeSent().empty());
}

TEST_F(ChessWorkerTest, ReadyAndNodeCount) {
  Deliver(Incoming(READY_MESSAGE, 0));
  const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Header().tag, READY_MESSAGE);
  EXPECT_EQ(sent[0].destination, 0);
  EXPECT_NE(worker->peer.table, nullptr);

  worker->peer.searchContext.stats.Reset();
  worker->peer.searchContext.stats.allNodes += 40;
  uint8_t count[NODE_COUNT_BYTES];
  EncodeNodeCount(2, count);
  Message ring = Incoming(NODE_COUNT_MESSAGE, 0, std::vector<uint8_t>(count, count + 8));
  worker->AddNodeCount(ring);
  uint64_t total = 0;
  ASSERT_TRUE(DecodeNodeCount(ring.data, ring.header.length, &total));
  EXPECT_EQ(total, 42u);
}

TEST_F(ChessWorkerTest, TakesWorkSearchesItAndReportsToTheGiver) {
  LoadSearch(START_FEN);
  worker->requestPending = true;
  Deliver(WorkFrom(0, RootWork(77)));
  EXPECT_FALSE(worker->requestPending);
  EXPECT_TRUE(loopback::TakeSent().empty());

  // The job: the path played with its record, the raised null window, the sub-tree root.
  ChessJob* job = Head();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->workId, 77u);
  EXPECT_EQ(job->searchId, SEARCH_ID);
  EXPECT_EQ(job->searchTag, 19);
  EXPECT_EQ(job->work.fatherNwAlpha, 30);
  EXPECT_EQ(job->work.fatherNwBeta, 31);
  ASSERT_EQ(job->pos.pathCount, 1);
  EXPECT_EQ(job->pos.path[0].hashKey, searchKey);
  EXPECT_EQ(job->pos.path[0].sideToMove, WHITE);
  EXPECT_EQ(job->pos.path[0].castlingRights, 15);
  EXPECT_EQ(job->pos.sideToMove, BLACK);
  EXPECT_TRUE(SameSquares(job->pvTable.WorkingLine(0)[0], E2E4));
  EXPECT_EQ(job->pvTable.WorkingLine(0)[1].from, NO_MOVE);
  EXPECT_EQ(job->pvTable.RootLine()[0].from, NO_MOVE);
  ASSERT_EQ(StackSize(job), 1);
  const SearchNode* root = job->stack.TopNode();
  EXPECT_EQ(root->alpha, -31);
  EXPECT_EQ(root->beta, -30);
  EXPECT_EQ(root->depth, 4);
  EXPECT_EQ(root->ply, 1);
  EXPECT_EQ(root->nodeType, SuccessorType(1, 2));
  EXPECT_EQ(root->side, BLACK);
  EXPECT_EQ(root->state, NODE_NEW);
  EXPECT_EQ(root->moveIn, &job->pos.path[0].move);
  EXPECT_EQ(root->carryA, 4);
  EXPECT_EQ(root->carryB, 3);
  EXPECT_EQ(root->parentFlags, 64);
  EXPECT_EQ(root->nullMove.from, NULL_MOVE_FROM);
  EXPECT_EQ(root->tableMove.from, NO_MOVE);

  // Searched to the end and reported, the board back on the search position.
  std::optional<loopback::SentMessage> sent = StepUntilSent();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->destination, 0);
  const ResultMessage r = ResultOf(*sent);
  EXPECT_EQ(r.workId, 77);
  EXPECT_EQ(r.fatherHandle, 4242u);
  EXPECT_EQ(r.fatherPly, 0);
  EXPECT_EQ(r.childIndex, 2);
  EXPECT_EQ(r.fatherState, NODE_AWAIT_CHILD);
  EXPECT_EQ(r.searchId, SEARCH_ID);
  EXPECT_EQ(r.fatherKey, searchKey);
  EXPECT_EQ(r.fatherCastling, 15);
  EXPECT_EQ(r.fatherEnPassant, 0);
  EXPECT_GT(r.nodeCount, 0u);
  ASSERT_GE(r.lineLength, 1);
  EXPECT_TRUE(SameSquares(r.line[0], E2E4));
  EXPECT_TRUE(worker->peer.jobs.Empty());
  EXPECT_EQ(job->pos.hashKey, searchKey);
  EXPECT_TRUE(PositionIsConsistent(job->pos));

  // The next work of the search gets the same job object back, without setting it up again.
  WorkMessage next = RootWork(78);
  next.path[0] = Move{0x76, 0x55, 0};  // g1f3
  Deliver(WorkFrom(2, next));
  EXPECT_EQ(Head(), job);
  EXPECT_EQ(job->pos.path[0].hashKey, searchKey);
  EXPECT_EQ(job->work.giverRank, 2);
  EXPECT_FALSE(LogHas(1, "Chessjob-Handling")) << Log(1);
}

TEST_F(ChessWorkerTest, WorkOfAnOlderSearchIsRefusedButTheRequestStateIsReset) {
  LoadSearch(START_FEN);
  worker->requestPending = true;
  worker->requestThreshold = 64;
  worker->idleTurns = 9;
  WorkMessage stale = RootWork(77);
  stale.searchId = SEARCH_ID - 1;
  Deliver(WorkFrom(0, stale));
  EXPECT_TRUE(worker->peer.jobs.Empty());
  {
    // Its father is normally gone; should it not be, it searches the move itself.
    const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].destination, 0);
    ExpectRefusalOf(sent[0], stale);
  }
  EXPECT_FALSE(worker->requestPending);
  EXPECT_EQ(worker->requestThreshold, 1);
  EXPECT_EQ(worker->idleTurns, 1);
  EXPECT_EQ(worker->peer.stats.counts.refusedStale, 1u);
  EXPECT_EQ(worker->peer.stats.counts.WorkRefused(), 1u);

  // Newer work is taken and raises the search id it accepts from then on.
  WorkMessage newer = RootWork(78);
  newer.searchId = SEARCH_ID + 2;
  Deliver(WorkFrom(0, newer));
  EXPECT_FALSE(worker->peer.jobs.Empty());
  EXPECT_EQ(worker->searchTemplate.searchId, SEARCH_ID + 2);
}

// Work names the search whose position its path starts from. A worker that still holds an
// older search (the new one's NEW_SEARCH_MESSAGE not yet read, overtaken by another process's work)
// refuses it even when the path can be played there, and the giver searches the move itself; once
// the worker has loaded that search it takes the giver's next piece.
TEST_F(ChessWorkerTest, WorkOfASearchNotLoadedHereIsRefusedAndTheGiverSearchesItsMove) {
  constexpr int32_t NEWER = SEARCH_ID + 3;
  LoadSearch(START_FEN);
  searchJob.searchId = NEWER;  // the giver runs the newer search, of the same position
  ChessJob* giver = NewJobAt(START_FEN);
  giver->baseSearchId = NEWER;
  SearchNode* root = PushRoot(giver, -15000, 15000, 3);
  ASSERT_TRUE(
      StepUntil(giver, [&] { return root->state == NODE_AWAIT_CHILD && root->current == 1; }));
  // Gives the next free move of the root to the worker (rank 1); the worker sees it from rank 0.
  auto give = [&]() {
    EXPECT_TRUE(GiveWork(Context(), 1));
    const std::vector<loopback::SentMessage> work = SentWithTag(loopback::TakeSent(), WORK_MESSAGE);
    EXPECT_EQ(work.size(), 1u);
    WorkMessage w;
    const std::vector<uint8_t> payload = work.at(0).Payload();
    EXPECT_TRUE(DecodeWorkMessage(payload.data(), int32_t(payload.size()), &w));
    EXPECT_EQ(w.baseSearchId, NEWER);
    Deliver(Incoming(WORK_MESSAGE, 0, payload));
    return w;
  };

  const WorkMessage refused = give();
  const int32_t given = refused.childIndex;
  EXPECT_TRUE(worker->peer.jobs.Empty());
  EXPECT_EQ(worker->searchTemplate.searchId, SEARCH_ID) << "refused work raises nothing";
  EXPECT_TRUE(LogHas(1, "work 1 of search 8 refused: search 5 is loaded\n")) << Log(1);
  const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].destination, 0);
  ExpectRefusalOf(sent[0], refused);
  const std::vector<uint8_t> refusal = sent[0].Payload();
  ASSERT_EQ(TakeBackRefusedWork(Context(), Incoming(WORK_REFUSED_MESSAGE, 1, refusal)),
            RefusalOutcome::RETURNED);
  EXPECT_EQ(root->remoteRank[given], REMOTE_RANK_KEPT);

  LoadSearch(START_FEN, NEWER);
  const WorkMessage taken = give();
  EXPECT_EQ(taken.childIndex, given + 1) << "the refused move is never given again";
  ASSERT_FALSE(worker->peer.jobs.Empty());
  EXPECT_EQ(Head()->workId, uint32_t(taken.workId));
  EXPECT_EQ(Head()->baseSearchId, NEWER) << "work given from it names the same search";
  EXPECT_TRUE(loopback::TakeSent().empty());
  EXPECT_EQ(worker->peer.stats.counts.refusedOvertaken, 1u) << "a benign race";
  EXPECT_EQ(worker->peer.stats.counts.WorkRefused(), 1u);
  ASSERT_TRUE(StepUntil(giver, [&] {
    return root->current == given && SameSquares(root->currentMove, root->moveList[given]);
  })) << "the refused move is searched by its giver";
}

TEST_F(ChessWorkerTest, OneReSearchWhenTheScoreFallsInsideTheFathersWindow) {
  // With the father's null window at the bottom of the range the first search fails low for the
  // father, so its score lies inside the father's window: a later child is searched again.
  struct Case {
    int32_t childIndex;
    bool researched;
  };
  LoadSearch(START_FEN);
  for (const Case& c : {Case{1, true}, Case{0, false}}) {
    WorkMessage w = RootWork(80 + c.childIndex, c.childIndex);
    OpenFathersWindow(w);
    Deliver(WorkFrom(0, w));
    ChessJob* job = Head();
    for (int i = 0; i < 2000000 && !job->stack.Empty(); ++i) worker->IdleStep(*comm);
    ASSERT_TRUE(job->stack.Empty());
    EXPECT_GT(job->work.value, -15000);
    EXPECT_LT(job->work.value, 15000);
    const int16_t firstValue = job->work.value;
    worker->IdleStep(*comm);
    std::optional<loopback::SentMessage> sent;
    if (c.researched) {
      EXPECT_TRUE(loopback::TakeSent().empty());
      ASSERT_EQ(StackSize(job), 1);
      EXPECT_EQ(job->work.researched, 1u);
      EXPECT_EQ(job->stack.TopNode()->alpha, -15000);
      EXPECT_EQ(job->stack.TopNode()->beta, -firstValue);
      sent = StepUntilSent();  // reported after the second search, whatever it yields
    } else {
      const std::vector<loopback::SentMessage> now = loopback::TakeSent();
      ASSERT_EQ(now.size(), 1u);
      sent = now[0];
    }
    ASSERT_TRUE(sent);
    EXPECT_EQ(ResultOf(*sent).workId, 80 + c.childIndex);
    EXPECT_TRUE(worker->peer.jobs.Empty());
  }
}

// The father's bound rises while its piece is searched here. The first search's score is a lower
// bound only, so the re-search still runs, from the father's new bound; one under way has its
// root's beta lowered to each later bound.
TEST_F(ChessWorkerTest, ARaisedBoundMovesTheReSearchToIt) {
  LoadSearch(START_FEN);
  WorkMessage w = RootWork(81, 1);
  OpenFathersWindow(w);
  Deliver(WorkFrom(0, w));
  ChessJob* job = Head();
  for (int i = 0; i < 2000000 && !job->stack.Empty(); ++i) worker->IdleStep(*comm);
  ASSERT_TRUE(job->stack.Empty());
  const int16_t firstValue = job->work.value;
  ASSERT_LT(firstValue, 14000);

  auto bound = [&](int16_t nwAlpha) {
    BoundUpdate u;
    u.workId = 81;
    u.searchId = SEARCH_ID;
    u.nwAlpha = nwAlpha;
    std::vector<uint8_t> payload(BOUND_BYTES);
    EncodeBoundUpdate(u, payload.data());
    Deliver(Incoming(BOUND_MESSAGE, 0, payload));
  };
  bound(int16_t(firstValue + 50));
  EXPECT_EQ(job->work.fatherNwAlpha, firstValue + 50);
  worker->IdleStep(*comm);
  EXPECT_TRUE(loopback::TakeSent().empty()) << "a fail-high is searched again, whatever the bound";
  ASSERT_EQ(job->work.researched, 1u);
  SearchNode* root = job->stack.first->node;
  EXPECT_EQ(root->alpha, -15000);
  EXPECT_EQ(root->beta, -(firstValue + 50));

  bound(int16_t(firstValue + 80));
  EXPECT_EQ(root->beta, -(firstValue + 80));
  EXPECT_EQ(root->alpha, -15000);
  bound(int16_t(firstValue + 60));
  EXPECT_EQ(root->beta, -(firstValue + 80)) << "a lower bound changes nothing";

  std::optional<loopback::SentMessage> sent = StepUntilSent();
  ASSERT_TRUE(sent);
  const ResultMessage r = ResultOf(*sent);
  EXPECT_EQ(r.workId, 81);
  EXPECT_EQ(sent->destination, 0);
  EXPECT_TRUE(worker->peer.jobs.Empty());
}

TEST_F(ChessWorkerTest, UnplayableWorkIsRefusedToItsGiverAndLeavesTheBoardAlone) {
  // Before any search there is no position to play a path on.
  const WorkMessage early = RootWork(60);
  Deliver(WorkFrom(0, early));
  {
    const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    ExpectRefusalOf(sent[0], early);
  }
  LoadSearch("k3r3/8/8/8/8/8/4B3/4K2R w K - 0 1");
  struct Case {
    const char* name;
    std::vector<Move> path;
    const char* logged;
  };
  const Move bishopAway{0x64, 0x53, 0};  // e2d3 uncovers the king
  const Move kingMove{0x00, 0x01, 0};    // a8b8
  const Move rookUp{0x77, 0x67, 0};      // h1h2
  const Case cases[] = {
      {"no piece on the origin", {Move{0x44, 0x34, 0}}, "cannot be played"},
      {"a move of the other side", {kingMove}, "cannot be played"},
      {"second move from an emptied square",
       {Move{0x77, 0x76, 0}, Move{0x77, 0x75, 0}},
       "cannot be played"},
      {"first move leaves the king attacked", {bishopAway, kingMove}, "leaves the king attacked"},
      {"a null move as the given move", {rookUp, NullMove()}, "cannot be played"},
      {"a null move out of check", {bishopAway, NullMove(), kingMove}, "leaves the king attacked"},
  };
  int32_t id = 61;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkMessage w = RootWork(id++);
    w.lastPathIndex = int32_t(c.path.size()) - 1;
    w.fatherPly = int16_t(w.lastPathIndex);
    for (size_t i = 0; i < c.path.size(); ++i) w.path[i] = c.path[i];
    Deliver(WorkFrom(2, w));
    const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].destination, 2);
    ExpectRefusalOf(sent[0], w);
    EXPECT_TRUE(worker->peer.jobs.Empty());
    EXPECT_TRUE(LogHas(1, c.logged)) << Log(1);
  }
  // Work that names more path moves than its father's ply is refused the same way.
  WorkMessage inconsistent = RootWork(70);
  inconsistent.fatherPly = 3;
  Deliver(WorkFrom(0, inconsistent));
  ExpectRefusalOf(loopback::TakeSent().at(0), inconsistent);

  // The job object came back unharmed: good work after all that starts from the search position.
  WorkMessage good = RootWork(71);
  good.path[0] = Move{0x74, 0x75, 0};  // e1f1
  Deliver(WorkFrom(0, good));
  ASSERT_FALSE(worker->peer.jobs.Empty());
  EXPECT_EQ(Head()->pos.path[0].hashKey, searchKey);
  EXPECT_TRUE(PositionIsConsistent(Head()->pos));
  EXPECT_EQ(worker->peer.stats.counts.refusedOvertaken, 1u) << "the work before any search";
  EXPECT_EQ(worker->peer.stats.counts.refusedCorrupt, 7u);
  EXPECT_EQ(worker->peer.stats.counts.WorkRefused(), 8u);
}

// The giver's node below the father searches its null move, so the path holds it: the worker
// passes as the job search does (side to move flips, en-passant file cleared, board unchanged),
// searches the child and reports a real result; taking the path back restores the en-passant file.
TEST_F(ChessWorkerTest, WorkBelowANullMoveIsPlayedAndSearched) {
  const char* afterE4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
  LoadSearch(afterE4);
  const uint8_t searchEp = worker->searchTemplate.pos.enPassantFile;
  ASSERT_NE(searchEp, 0);

  // The giver: black's root at ply 0 passes; white's node above it is in its move loop.
  ChessJob* giver = NewJob();
  SearchNode* passing = LoopNode(0, NODE_AWAIT_NULL, -1, 20);
  passing->side = BLACK;
  passing->nullMove = NullMove();
  passing->currentMove = passing->nullMove;
  SearchNode* father = LoopNode(1, NODE_AWAIT_CHILD, 1, 4);
  father->depth = 5;
  const Move g1f3{0x76, 0x55, 0};
  father->quietMoves[2] = g1f3;
  giver->stack.Push(passing);
  giver->stack.Push(father);
  ASSERT_TRUE(GiveWork(Context(), 2));
  std::vector<loopback::SentMessage> given = loopback::TakeSent();
  ASSERT_EQ(given.size(), 1u);
  ASSERT_EQ(given[0].Header().tag, WORK_MESSAGE);
  WorkMessage w;
  const std::vector<uint8_t> bytes = given[0].Payload();
  ASSERT_TRUE(DecodeWorkMessage(bytes.data(), int32_t(bytes.size()), &w));
  ASSERT_EQ(w.lastPathIndex, 1);
  EXPECT_EQ(w.path[0].from, NULL_MOVE_FROM);

  Deliver(WorkFrom(0, w));
  ChessJob* job = Head();
  ASSERT_NE(job, nullptr);
  ASSERT_EQ(job->pos.pathCount, 2);
  EXPECT_EQ(job->pos.path[0].move.from, NULL_MOVE_FROM);
  EXPECT_EQ(job->pos.path[0].sideToMove, BLACK);
  EXPECT_EQ(job->pos.path[0].enPassantFile, searchEp);
  EXPECT_EQ(job->pos.path[1].sideToMove, WHITE);
  EXPECT_EQ(job->pos.path[1].enPassantFile, 0) << "the null move clears the en-passant file";
  EXPECT_EQ(job->pos.path[1].hashKey, searchKey) << "the null move changes nothing on the board";
  EXPECT_EQ(job->pos.sideToMove, BLACK);

  std::optional<loopback::SentMessage> sent = StepUntilSent();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->destination, 0);
  const ResultMessage r = ResultOf(*sent);
  EXPECT_EQ(r.workId, w.workId);
  EXPECT_EQ(r.fatherHandle, father->handle);
  EXPECT_GT(r.value, SCORE_ILLEGAL_BELOW);
  EXPECT_GT(r.nodeCount, 0u);
  ASSERT_GE(r.lineLength, 1);
  EXPECT_TRUE(SameSquares(r.line[0], g1f3));
  EXPECT_EQ(r.fatherKey, searchKey);
  EXPECT_EQ(r.fatherEnPassant, 0);
  EXPECT_EQ(worker->peer.stats.counts.WorkRefused(), 0u);
  EXPECT_EQ(job->pos.sideToMove, BLACK);
  EXPECT_EQ(job->pos.enPassantFile, searchEp);
  EXPECT_EQ(job->pos.hashKey, searchKey);
  EXPECT_TRUE(PositionIsConsistent(job->pos));
}

// Malformed work is a protocol error in the log. As long as the work's name (work id, father
// handle, child index, search id) can be read it is refused, or its giver's node would wait for
// it for ever; a payload too short for even that has nobody to answer.
TEST_F(ChessWorkerTest, MalformedWorkIsLoggedAndRefusedWhileItsNameCanBeRead) {
  LoadSearch(START_FEN);
  std::vector<uint8_t> good(WORK_MAX_BYTES);
  good.resize(size_t(EncodeWorkMessage(RootWork(77), good.data())));
  std::vector<uint8_t> pathTooLong = good;
  pathTooLong[work_layout::LAST_PATH_INDEX] = 5;  // six moves in a payload with room for one
  std::vector<uint8_t> badPathIndex = good;
  badPathIndex[work_layout::LAST_PATH_INDEX + 3] = 0x80;  // below zero
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    bool refused;
  };
  const Case cases[] = {
      {"shorter than its name", std::vector<uint8_t>(50, 0), false},
      {"one byte short of its name", std::vector<uint8_t>(good.begin(), good.begin() + 83), false},
      {"fixed fields without the path", std::vector<uint8_t>(good.begin(), good.begin() + 84),
       true},
      {"a path running past the payload", pathTooLong, true},
      {"a path index below zero", badPathIndex, true},
  };
  uint32_t refused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    worker->requestPending = true;
    Deliver(Incoming(WORK_MESSAGE, 2, c.payload));
    EXPECT_TRUE(worker->peer.jobs.Empty());
    EXPECT_FALSE(worker->requestPending);
    EXPECT_TRUE(LogHas(1, "protocol error: work of " + std::to_string(c.payload.size()) +
                              " bytes from 2 refused\n"))
        << Log(1);
    const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
    if (!c.refused) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ++refused;
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].destination, 2);
    ExpectRefusalOf(sent[0], RootWork(77));
  }
  EXPECT_EQ(worker->peer.stats.counts.refusedCorrupt, refused);
  EXPECT_EQ(worker->peer.stats.counts.WorkRefused(), refused);
}

// A refused new search is still acknowledged, naming the search where it can: the master waits
// for every worker. Until the next search the worker has no position, so it refuses work, which
// its giver then searches itself.
TEST_F(ChessWorkerTest, ARefusedNewSearchIsAcknowledgedAndWorkIsRefusedUntilTheNext) {
  LoadSearch(START_FEN);
  std::vector<uint8_t> unsound = NewSearchPayload(START_FEN, "", 3, SEARCH_ID + 1);
  unsound[job_layout::CELLS + 2 * (BOARD_ORIGIN + 0x64)] = 0;  // e2 emptied, keys unchanged
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    int32_t searchId;
    const char* logged;
  };
  const Case cases[] = {
      {"too short to name its search", std::vector<uint8_t>(100, 0), 0, "new search of 100"},
      {"unsound position", unsound, SEARCH_ID + 1, "unsound position"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Deliver(Incoming(NEW_SEARCH_MESSAGE, 0, c.payload));
    const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].destination, 0);
    EXPECT_EQ(sent[0].Header().tag, NEW_SEARCH_MESSAGE);
    EXPECT_EQ(sent[0].Header().length, 0);
    EXPECT_EQ(sent[0].Header().searchId, c.searchId);
    EXPECT_TRUE(LogHas(1, c.logged)) << Log(1);

    WorkMessage w = RootWork(80);
    w.searchId = SEARCH_ID + 1;
    Deliver(WorkFrom(2, w));
    const std::vector<loopback::SentMessage> answer = loopback::TakeSent();
    ASSERT_EQ(answer.size(), 1u);
    ExpectRefusalOf(answer[0], w);
    EXPECT_TRUE(worker->peer.jobs.Empty());
  }
  // A sound search is acknowledged with its id and work is taken again.
  LoadSearch(START_FEN, SEARCH_ID + 2);
  WorkMessage w = RootWork(81);
  w.searchId = SEARCH_ID + 2;
  w.baseSearchId = SEARCH_ID + 2;
  Deliver(WorkFrom(2, w));
  EXPECT_FALSE(worker->peer.jobs.Empty());
}

TEST_F(ChessWorkerTest, AnEmptyJobIsDroppedWithoutAReport) {
  Deliver(Incoming(NEW_JOB_MESSAGE, 0));
  ASSERT_FALSE(worker->peer.jobs.Empty());
  worker->IdleStep(*comm);
  EXPECT_TRUE(worker->peer.jobs.Empty());
  EXPECT_TRUE(loopback::TakeSent().empty());
}

TEST_F(ChessWorkerTest, AStoppedJobIsUnwoundAndItsObjectServesTheNextWork) {
  LoadSearch(START_FEN);
  WorkMessage w = RootWork(90);
  w.fatherDepth = 8;
  Deliver(WorkFrom(0, w));
  ChessJob* job = Head();
  for (int i = 0; i < 50 && StackSize(job) < 3; ++i) worker->IdleStep(*comm);
  ASSERT_GE(StackSize(job), 3);
  Deliver(Incoming(STOP_MESSAGE, 0, {}, 91, SEARCH_ID));  // another work id: nothing happens
  EXPECT_EQ(Head(), job);
  Deliver(Incoming(STOP_MESSAGE, 0, {}, 90, SEARCH_ID));
  EXPECT_TRUE(worker->peer.jobs.Empty());
  EXPECT_TRUE(loopback::TakeSent().empty());
  EXPECT_EQ(job->pos.hashKey, searchKey);

  WorkMessage next = RootWork(92);
  next.path[0] = E2E4;
  Deliver(WorkFrom(0, next));
  EXPECT_EQ(Head(), job);
  EXPECT_EQ(job->pos.path[0].hashKey, searchKey);
  EXPECT_TRUE(PositionIsConsistent(job->pos));
}

// The next search's NEW_SEARCH_MESSAGE can come before the stop of a piece still held here (the
// stop comes from the piece's giver, another process). The new search ends the old search's jobs
// at once, as their stops would: unwound, what they gave away stopped, no result, the objects
// back on the free list; the acknowledgement goes out after the stops. The next work is played on
// the new search position.
TEST_F(ChessWorkerTest, ANewSearchEndsTheJobsOfTheOldOneBeforeItIsAcknowledged) {
  constexpr int32_t NEXT = SEARCH_ID + 4;
  const char* nextFen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
  LoadSearch(START_FEN);
  WorkMessage w = RootWork(90);
  w.fatherDepth = 8;
  Deliver(WorkFrom(2, w));
  ChessJob* job = Head();
  for (int i = 0; i < 50 && StackSize(job) < 3; ++i) worker->IdleStep(*comm);
  ASSERT_GE(StackSize(job), 3);
  SearchNode* giving = NodeAt(job, 1);
  ASSERT_EQ(giving->state, NODE_AWAIT_CHILD);
  ASSERT_LT(giving->current + 1, giving->moveCount);
  // One of its moves is out at the master.
  giving->remoteId[giving->current + 1] = 33;
  giving->remoteRank[giving->current + 1] = 0;
  loopback::TakeSent();
  const int freeBefore = JobFreeListSize();

  uint64_t nextKey = 0;
  Deliver(
      Incoming(NEW_SEARCH_MESSAGE, 0, NewSearchPayload(nextFen, "", 3, NEXT, nullptr, &nextKey)));
  EXPECT_TRUE(worker->peer.jobs.Empty());
  EXPECT_EQ(JobFreeListSize(), freeBefore + 1);
  const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Header().tag, STOP_MESSAGE);
  EXPECT_EQ(sent[0].destination, 0);
  EXPECT_EQ(sent[0].Header().workId, 33);
  EXPECT_EQ(sent[0].Header().searchId, SEARCH_ID);
  EXPECT_EQ(sent[1].Header().tag, NEW_SEARCH_MESSAGE);
  EXPECT_EQ(sent[1].Header().searchId, NEXT);
  EXPECT_EQ(job->pos.hashKey, searchKey) << "the old job's board is back at its search position";

  // The late stop finds nothing; the next work starts from the new position.
  Deliver(Incoming(STOP_MESSAGE, 2, {}, 90, SEARCH_ID));
  EXPECT_TRUE(loopback::TakeSent().empty());
  WorkMessage next = RootWork(91, 2, NEXT);
  next.path[0] = Move{0x74, 0x75, 0};  // e1f1
  Deliver(WorkFrom(2, next));
  ASSERT_FALSE(worker->peer.jobs.Empty());
  EXPECT_EQ(Head()->pos.path[0].hashKey, nextKey);
  EXPECT_TRUE(PositionIsConsistent(Head()->pos));
  EXPECT_EQ(worker->peer.stats.counts.WorkRefused(), 0u);
}

// Adaptive: a worker whose front job waits for a move held elsewhere asks the holder (not a
// random rank), searches the piece it gets in a new job in front of the waiting one, and resumes
// the waiting job once the piece's result is sent.
TEST_F(ChessWorkerTest, AWaitingJobAsksItsHoldersAndTheirPieceIsSearchedInFront) {
  policy = WorkPolicy::ADAPTIVE;
  worker->peer.SetPolicy(policy);
  Join(4, 1);
  LoadSearch(START_FEN);
  ChessJob* waiting = TakeJob();
  StopThrough(*waiting->context, *comm);
  worker->peer.jobs.PushFront(waiting);
  SearchNode* node = LoopNode(2, NODE_AWAIT_REMOTE, 6, 6);
  for (int32_t j = 0; j < 6; ++j) node->remoteId[j] = REMOTE_FINISHED;
  node->remoteId[5] = 40;
  node->remoteRank[5] = 3;
  waiting->stack.Push(node);

  auto stepSending = [&]() {
    worker->IdleStep(*comm);
    return OnlySentBesidesTableStores();
  };
  std::optional<loopback::SentMessage> sent = stepSending();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->Header().tag, WORK_REQUEST_MESSAGE);
  EXPECT_EQ(sent->destination, 3);
  EXPECT_FALSE(stepSending());
  Deliver(Incoming(NO_WORK_MESSAGE, 3));
  EXPECT_FALSE(stepSending());  // its only holder refused and nothing changed
  node->remoteId[4] = 41;
  node->remoteRank[4] = 2;
  sent = stepSending();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->destination, 2);

  Deliver(WorkFrom(2, RootWork(77)));
  ChessJob* piece = Head();
  ASSERT_NE(piece, waiting);
  EXPECT_EQ(piece->next, waiting);
  EXPECT_FALSE(LogHas(1, "Chessjob-Handling")) << Log(1);
  std::optional<loopback::SentMessage> result;
  for (int i = 0; i < 2000000 && !result; ++i) {
    result = stepSending();
    if (!result) {
      EXPECT_EQ(waiting->stack.TopNode(), node);
    }
  }
  ASSERT_TRUE(result);
  EXPECT_EQ(result->destination, 2);
  const ResultMessage r = ResultOf(*result);
  EXPECT_EQ(r.workId, 77);
  EXPECT_GT(r.nodeCount, 0u);
  EXPECT_EQ(Head(), waiting);
  EXPECT_EQ(waiting->next, nullptr);
}

// The "search stats:" lines of a log, each as its key value pairs.
std::vector<std::map<std::string, uint64_t>> SearchLines(const std::string& log) {
  std::vector<std::map<std::string, uint64_t>> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("search stats:", 0) != 0) continue;
    std::istringstream fields(line.substr(13));
    std::map<std::string, uint64_t>& pairs = lines.emplace_back();
    std::string key;
    uint64_t value = 0;
    while (fields >> key >> value) pairs[key] = value;
  }
  return lines;
}

TEST_F(ChessWorkerTest, EverySearchWritesItsOwnFiguresToTheLog) {
  LoadSearch(START_FEN);
  EXPECT_TRUE(SearchLines(Log(1)).empty());
  // One refused request, one answered with work that is searched and reported.
  std::optional<loopback::SentMessage> request = StepUntilSent();
  ASSERT_TRUE(request);
  Deliver(Incoming(NO_WORK_MESSAGE, request->destination));
  request = StepUntilSent();
  ASSERT_TRUE(request);
  ASSERT_EQ(request->Header().tag, WORK_REQUEST_MESSAGE);
  const uint64_t nodesBefore = worker->peer.searchContext.stats.allNodes;
  Deliver(WorkFrom(0, RootWork(77)));
  std::optional<loopback::SentMessage> result = StepUntilSent();
  ASSERT_TRUE(result);
  ASSERT_EQ(result->Header().tag, RESULT_MESSAGE);
  const uint64_t searched = worker->peer.searchContext.stats.allNodes - nodesBefore;
  EXPECT_GT(searched, ResultOf(*result).nodeCount);  // sequential nodes count too

  LoadSearch(START_FEN, SEARCH_ID + 1);  // ends the first search's window, opens the second
  worker.reset();                        // ends the second
  const std::vector<std::map<std::string, uint64_t>> lines = SearchLines(Log(1));
  ASSERT_EQ(lines.size(), 2u) << Log(1);
  std::map<std::string, uint64_t> first = lines[0];
  EXPECT_EQ(first["search"], 1u);
  EXPECT_EQ(first["nodes"], searched);
  EXPECT_EQ(first["taken-nodes"], searched);
  EXPECT_EQ(first["taken-max-nodes"], searched);
  EXPECT_LE(first["held-us"], first["wall-us"]);
  EXPECT_LE(first["wait-max-us"], first["wait-sum-us"]);
  const std::pair<const char*, uint64_t> counts[] = {
      {"requests", 2}, {"no-work", 1}, {"wait-count", 2}, {"taken", 1},
      {"results", 1},  {"refused", 0}, {"given", 0},      {"stops", 0}};
  for (const auto& [key, value] : counts) EXPECT_EQ(first[key], value) << key;
  std::map<std::string, uint64_t> second = lines[1];
  EXPECT_EQ(second["search"], 2u);
  for (const char* key : {"nodes", "held-us", "requests", "wait-max-us", "taken-max-nodes"}) {
    EXPECT_EQ(second[key], 0u) << key;
  }
}

// Refusals are counted by kind in the search's figures and in the totals: work that overtook its
// search's NEW_SEARCH_MESSAGE and work of an ended search or iteration are races any message
// order allows; corrupt work is a fault.
TEST_F(ChessWorkerTest, RefusalsAreCountedByKind) {
  LoadSearch(START_FEN);
  WorkMessage overtaking = RootWork(60, 2, SEARCH_ID + 3);
  WorkMessage olderSearch = RootWork(61, 2, SEARCH_ID - 2);
  WorkMessage olderBase = RootWork(62);
  olderBase.baseSearchId = SEARCH_ID - 2;
  WorkMessage unplayable = RootWork(63);
  unplayable.path[0] = Move{0x44, 0x34, 0};
  WorkMessage tooDeep = RootWork(64);
  tooDeep.fatherDepth = MAX_WORK_DEPTH + 1;
  for (const WorkMessage& w : {overtaking, olderSearch, olderBase, unplayable, tooDeep}) {
    Deliver(WorkFrom(2, w));
    ExpectRefusalOf(loopback::TakeSent().at(0), w);
  }
  EXPECT_TRUE(worker->peer.jobs.Empty());
  LoadSearch(START_FEN, SEARCH_ID + 1);
  const std::vector<std::map<std::string, uint64_t>> lines = SearchLines(Log(1));
  ASSERT_EQ(lines.size(), 1u) << Log(1);
  std::map<std::string, uint64_t> first = lines[0];
  const std::pair<const char*, uint64_t> counts[] = {
      {"refused", 5}, {"overtaken", 1}, {"stale", 2}, {"corrupt", 2}};
  for (const auto& [key, value] : counts) EXPECT_EQ(first[key], value) << key;
  worker.reset();
  EXPECT_TRUE(LogHas(1,
                     "work taken: 0, refused: 5 (overtaken 1, stale 2, corrupt 2), results "
                     "sent: 0,"))
      << Log(1);
}

}  // namespace
}  // namespace quorvane
