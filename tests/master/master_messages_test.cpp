// ChessMaster::HandleMessage: the answers it counts, the kinds it only logs, and the shared
// handlers it applies to the master's own job list.
#include <optional>
#include <regex>
#include <string>

#include "distributed/handler_fixture.h"
#include "distributed/job_stopping.h"
#include "distributed/wire/result_message.h"
#include "distributed/wire/work_refused_message.h"
#include "master/chess_master.h"
#include "master/search_control.h"
#include "support/chess_master_probe.h"
#include "support/new_search_payload.h"

namespace quorvane {
namespace {

class MasterMessagesTest : public HandlerTest {
 protected:
  void SetUp() override {
    HandlerTest::SetUp();
    Join(4, 0);
    master = std::make_unique<ChessMaster>(StandardInput(), StandardOutput(), policy);
    master->peer.table = std::make_unique<TranspositionTable>(1 << 16);
  }
  void TearDown() override {
    master.reset();
    HandlerTest::TearDown();
  }
  void Deliver(Message message) { master->HandleMessage(*comm, message); }
  void Command(const char* text) {
    std::string line = text;
    master->HandleCommand(*comm, line.data());
  }
  // The one message a master step sends besides table stores (none: nullopt).
  std::optional<loopback::SentMessage> StepOnce() {
    master->Step(*comm);
    return OnlySentBesidesTableStores();
  }

  // A job of the fixture's search at the head of `list`, holding one hand-built node in its move
  // loop with 8 moves, the second being searched, `depth` plies to go.
  SearchNode* PushJobWithNode(JobList& list, int32_t workId, int16_t ply, int16_t depth) {
    ChessJob* job = TakeJob();
    StopThrough(*job->context, *comm);
    job->workId = uint32_t(workId);
    job->searchId = searchJob.searchId;
    list.PushFront(job);
    SearchNode* node = LoopNode(ply, NODE_AWAIT_CHILD, 1, 8);
    node->depth = depth;
    job->stack.Push(node);
    return node;
  }

  std::unique_ptr<ChessMaster> master;
};

TEST_F(MasterMessagesTest, ReadyokAndTheSearchStartWaitForTheLastWorker) {
  char isready[] = "isready";
  // Two queries before any answer: each gets its readyok once every worker has answered it.
  testing::internal::CaptureStdout();
  master->HandleCommand(*comm, isready);
  master->HandleCommand(*comm, isready);
  EXPECT_EQ(loopback::TakeSent().size(), 6u);
  Deliver(Incoming(READY_MESSAGE, 1));
  Deliver(Incoming(READY_MESSAGE, 1));
  Deliver(Incoming(READY_MESSAGE, 3));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  Deliver(Incoming(READY_MESSAGE, 2));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "readyok\n");
  testing::internal::CaptureStdout();
  Deliver(Incoming(READY_MESSAGE, 1));  // a third answer of rank 1 answers no query
  Deliver(Incoming(READY_MESSAGE, 3));
  Deliver(Incoming(READY_MESSAGE, 2));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "readyok\n");
  EXPECT_EQ(master->ReadyAnswersPending(), 0);

  EXPECT_TRUE(loopback::TakeSent().empty());
}

// The search starts once every worker has acknowledged it. An acknowledgement names its search:
// a late one of the search before (after the master stopped waiting for it) counts for nothing.
TEST_F(MasterMessagesTest, TheSearchStartsOnceEveryWorkerAcknowledgedThatVerySearch) {
  ChessMasterProbe::Control(*master).nextSearchId = 40;  // as after earlier searches
  Command("go depth 9");
  const int32_t loaded = SentSearchId(loopback::TakeSent());
  ASSERT_EQ(loaded, 40);
  for (int32_t rank = 1; rank < 4; ++rank) {
    Deliver(Incoming(NEW_SEARCH_MESSAGE, rank, {}, 0, loaded - 1));
  }
  EXPECT_EQ(ChessMasterProbe::Control(*master).localSearch, 0)
      << "the acknowledgements of an older search";
  Deliver(Incoming(NEW_SEARCH_MESSAGE, 2, {}, 0, loaded));
  Deliver(Incoming(NEW_SEARCH_MESSAGE, 1, {}, 0, loaded));
  EXPECT_EQ(ChessMasterProbe::Control(*master).localSearch, 0);
  Deliver(Incoming(NEW_SEARCH_MESSAGE, 3, {}, 0, loaded));
  EXPECT_EQ(ChessMasterProbe::Control(*master).localSearch, 1);
  EXPECT_TRUE(loopback::TakeSent().empty());
  testing::internal::CaptureStdout();
  Command("stop");
  master->Step(*comm);
  testing::internal::GetCapturedStdout();
  loopback::TakeSent();
}

// A worker's result that improves the root is written with the master's time and node count,
// and with the score form of the iteration lines.
TEST_F(MasterMessagesTest, RootImprovementLinesCarryTimeAndNodes) {
  const Move line[] = {Move{0x64, 0x44, 0}, Move{NO_MOVE, 0, 0}};  // e2e4
  struct Case {
    int score, alpha, beta;
    const char* expected;
  } cases[] = {
      {50, -100, 100, "info score cp 50 depth 6 time \\d+ nodes \\d+ pv e2e4 \n"},
      {-120, -100, 100, "info score cp -120 upperbound depth 6 time \\d+ nodes \\d+ pv e2e4 \n"},
      {MATE_BASE - 3, -100, MATE_BASE, "info score mate 2 depth 6 time \\d+ nodes \\d+ pv e2e4 \n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    master->RootImproved(c.score, c.alpha, c.beta, 7, line);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, std::regex(c.expected))) << out;
  }
}

TEST_F(MasterMessagesTest, WorkKindsAreProtocolErrorsAtTheMaster) {
  Deliver(Incoming(WORK_MESSAGE, 1, std::vector<uint8_t>(96, 0)));
  Deliver(Incoming(NO_WORK_MESSAGE, 2));
  EXPECT_EQ(Log(0), "Error: Got Work\nError: Got NO_WORK_MESSAGE\n");
  EXPECT_TRUE(loopback::TakeSent().empty());
}

TEST_F(MasterMessagesTest, RequestsAreAnsweredFromTheMastersJobWithTheGameJobsSearchId) {
  ChessMasterProbe::GameJob(*master).searchTag = 20;
  ChessMasterProbe::GameJob(*master).searchId = 12;
  ChessJob* job = TakeJob();
  StopThrough(*job->context, *comm);
  job->workId = 0;  // a master job comes from no work
  job->searchId = 12;
  master->peer.jobs.PushFront(job);
  job->stack.Push(LoopNode(0, NODE_AWAIT_CHILD, 1, 3));
  Deliver(Incoming(WORK_REQUEST_MESSAGE, 3));
  Deliver(Incoming(WORK_REQUEST_MESSAGE, 2));
  const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Header().tag, WORK_MESSAGE);
  EXPECT_EQ(sent[0].destination, 3);
  WorkMessage work;
  const std::vector<uint8_t> payload = sent[0].Payload();
  ASSERT_TRUE(DecodeWorkMessage(payload.data(), int32_t(payload.size()), &work));
  EXPECT_EQ(work.workId, 1);
  EXPECT_EQ(work.searchId, 12);
  EXPECT_EQ(work.searchTag, 20u);
  EXPECT_EQ(sent[1].Header().tag, NO_WORK_MESSAGE);
  EXPECT_EQ(sent[1].destination, 2);

  // A stop never names a job of the search (work the master takes is searched apart from it);
  // nothing is found or logged.
  Deliver(Incoming(STOP_MESSAGE, 1, {}, 1, 12));
  EXPECT_EQ(master->peer.jobs.Front(), job);
  EXPECT_EQ(Log(0), "");
}

// Adaptive: while the search's top node waits for a move held elsewhere, the master asks the
// holders in turn, searches a piece it gets beside the waiting job (never on its job list) and
// returns a real result; a stop from the giver drops the piece unanswered, and work of another
// search goes back to its giver.
TEST_F(MasterMessagesTest, AWaitingSearchSearchesPiecesOfTheHoldersOfItsMoves) {
  policy = WorkPolicy::ADAPTIVE;
  master->peer.SetPolicy(policy);
  ChessMasterProbe::GameJob(*master).seqThreshold = 3;
  ChessMasterProbe::Control(*master).rootPreviousMove = NullMove();
  testing::internal::CaptureStdout();
  Command("position startpos");
  Command("go depth 9");
  for (int32_t rank = 1; rank < 4; ++rank) Deliver(Incoming(NEW_SEARCH_MESSAGE, rank));
  loopback::TakeSent();
  ChessJob* search = ChessJob::FromJob(master->peer.jobs.Front());
  ASSERT_NE(search, nullptr);
  GiveBackNode(search->stack.TopNode());
  search->stack.Pop();
  // The root has searched or given every move; rank 2 still holds its fourth.
  SearchNode* root = LoopNode(0, NODE_AWAIT_REMOTE, 6, 6);
  for (int32_t j = 0; j < 6; ++j) root->remoteId[j] = REMOTE_FINISHED;
  root->remoteId[3] = 40;
  root->remoteRank[3] = 2;
  search->stack.Push(root);

  WorkMessage w = RootWork(77, 2, ChessMasterProbe::GameJob(*master).searchId);
  w.baseSearchId = search->baseSearchId + 1;  // another search's position

  auto expectRequestTo = [&](int32_t rank) {
    const std::optional<loopback::SentMessage> sent = StepOnce();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->Header().tag, WORK_REQUEST_MESSAGE);
    EXPECT_EQ(sent->destination, rank);
    EXPECT_FALSE(StepOnce()) << "one request at a time";
  };
  expectRequestTo(2);
  Deliver(WorkFrom(2, w));
  std::vector<loopback::SentMessage> sent = loopback::TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Header().tag, WORK_REFUSED_MESSAGE);
  EXPECT_TRUE(ChessMasterProbe::HelperJobs(*master).Empty());

  // Malformed work whose name can be read is refused too: its giver's node waits for it.
  expectRequestTo(2);
  std::vector<uint8_t> malformed(WORK_MAX_BYTES);
  EncodeWorkMessage(w, malformed.data());
  malformed.resize(WORK_FIXED_BYTES);
  Deliver(Incoming(WORK_MESSAGE, 2, malformed));
  sent = loopback::TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Header().tag, WORK_REFUSED_MESSAGE);
  EXPECT_EQ(sent[0].destination, 2);
  EXPECT_TRUE(LogHas(0, "protocol error: work of 84 bytes from 2 refused\n")) << Log(0);

  // Refused by the only holder: no more asking until the held moves change.
  expectRequestTo(2);
  Deliver(Incoming(NO_WORK_MESSAGE, 2));
  EXPECT_FALSE(StepOnce());
  root->remoteId[4] = 41;
  root->remoteRank[4] = 3;
  expectRequestTo(3);

  w.baseSearchId = search->baseSearchId;
  Deliver(WorkFrom(3, w));
  std::optional<loopback::SentMessage> result;
  for (int i = 0; i < 200000 && !result; ++i) result = StepOnce();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->destination, 3);
  ASSERT_EQ(result->Header().tag, RESULT_MESSAGE);
  ResultMessage r;
  const std::vector<uint8_t> payload = result->Payload();
  ASSERT_TRUE(DecodeResultMessage(payload.data(), int32_t(payload.size()), &r));
  EXPECT_EQ(r.workId, 77);
  EXPECT_EQ(r.fatherHandle, 4242u);
  EXPECT_EQ(r.searchId, w.searchId);
  EXPECT_GT(r.nodeCount, 0u);
  ASSERT_GE(r.lineLength, 1);
  EXPECT_TRUE(SameSquares(r.line[0], w.path[0]));
  EXPECT_TRUE(ChessMasterProbe::HelperJobs(*master).Empty());
  EXPECT_EQ(master->peer.jobs.Front(), search);
  EXPECT_EQ(search->next, nullptr);
  EXPECT_EQ(search->stack.TopNode(), root);

  // The next holder in turn; its piece is dropped on its stop, unanswered.
  expectRequestTo(2);
  w.workId = 88;
  Deliver(WorkFrom(2, w));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(StepOnce());
  ASSERT_FALSE(ChessMasterProbe::HelperJobs(*master).Empty());
  Deliver(Incoming(STOP_MESSAGE, 2, {}, 88, w.searchId));
  EXPECT_TRUE(ChessMasterProbe::HelperJobs(*master).Empty());
  EXPECT_TRUE(loopback::TakeSent().empty());

  // The search still ends with its one bestmove; the pieces count in its figures.
  Command("stop");
  master->Step(*comm);
  const std::string out = testing::internal::GetCapturedStdout();
  size_t bestmoves = 0;
  for (size_t at = out.find("bestmove"); at != std::string::npos; at = out.find("bestmove", at + 1))
    ++bestmoves;
  EXPECT_EQ(bestmoves, 1u) << out;
  EXPECT_TRUE(LogHas(0, " taken 2 ")) << Log(0);
  EXPECT_TRUE(LogHas(0, " results 1 ")) << Log(0);
  // The work of another search, which overtook its search, and the malformed piece.
  EXPECT_TRUE(LogHas(0, " refused 2 overtaken 1 stale 0 corrupt 1 ")) << Log(0);
}

// Adaptive: the piece the master searches to help is given from like the job list, and the
// results and refusals of what it gave go to its nodes. Its giver, which may be waiting for it,
// gets work of that piece only; any other rank gets the deeper of the two.
TEST_F(MasterMessagesTest, TheHelperPieceGivesWorkAndTakesBackWhatItGave) {
  policy = WorkPolicy::ADAPTIVE;
  master->peer.SetPolicy(policy);
  ChessMasterProbe::GameJob(*master).searchId = searchJob.searchId;
  SearchNode* own = PushJobWithNode(master->peer.jobs, 0, 1, 8);
  SearchNode* piece = PushJobWithNode(ChessMasterProbe::HelperJobs(*master), 70, 3, 6);
  ChessJob* helper = ChessJob::FromJob(ChessMasterProbe::HelperJobs(*master).Front());
  helper->fromWork = true;
  helper->work.giverRank = 3;

  auto workTo = [&](int32_t requester) {
    Deliver(Incoming(WORK_REQUEST_MESSAGE, requester));
    const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
    WorkMessage work;
    EXPECT_EQ(sent.size(), 1u);
    if (sent.size() != 1 || sent[0].Header().tag != WORK_MESSAGE) return work;
    EXPECT_EQ(sent[0].destination, requester);
    const std::vector<uint8_t> payload = sent[0].Payload();
    EXPECT_TRUE(DecodeWorkMessage(payload.data(), int32_t(payload.size()), &work));
    return work;
  };
  const WorkMessage toGiver = workTo(3);
  EXPECT_EQ(toGiver.fatherHandle, piece->handle);
  EXPECT_EQ(toGiver.childIndex, 2);
  const WorkMessage toOther = workTo(2);
  EXPECT_EQ(toOther.fatherHandle, own->handle) << "the deeper father gives";
  own->depth = 5;
  const WorkMessage again = workTo(2);
  EXPECT_EQ(again.fatherHandle, piece->handle);
  EXPECT_EQ(again.childIndex, 3);

  ResultMessage r;
  r.workId = toGiver.workId;
  r.fatherHandle = piece->handle;
  r.fatherState = NODE_AWAIT_CHILD;
  r.childIndex = 2;
  r.value = 0;
  r.searchId = searchJob.searchId;
  r.nodeCount = 500;
  r.lineLength = 1;
  r.line[0] = piece->quietMoves[2];
  std::vector<uint8_t> bytes(RESULT_MAX_BYTES);
  bytes.resize(size_t(EncodeResultMessage(r, bytes.data())));
  Deliver(Incoming(RESULT_MESSAGE, 3, bytes));
  EXPECT_EQ(piece->remoteId[2], REMOTE_FINISHED);
  EXPECT_EQ(piece->childNodes[2], 500u);

  WorkRefusal refusal;
  refusal.workId = again.workId;
  refusal.fatherHandle = piece->handle;
  refusal.childIndex = 3;
  refusal.searchId = searchJob.searchId;
  std::vector<uint8_t> refused(WORK_REFUSED_BYTES);
  EncodeWorkRefusal(refusal, refused.data());
  Deliver(Incoming(WORK_REFUSED_MESSAGE, 2, refused));
  EXPECT_EQ(piece->remoteId[3], REMOTE_NOT_GIVEN);
  EXPECT_EQ(piece->remoteRank[3], REMOTE_RANK_KEPT);
  EXPECT_TRUE(LogHas(0, "refused by 2: searched here")) << Log(0);
  EXPECT_TRUE(loopback::TakeSent().empty());
  // Its nodes are made up: it leaves without its stack being unwound on the board.
  ChessMasterProbe::HelperJobs(*master).Remove(helper);
  GiveBackJob(helper);
}

}  // namespace
}  // namespace quorvane
