// ChessMaster::HandleMessage: the answers it counts, the kinds it only logs, and the shared
// handlers it applies to the master's own job list.
#include "distributed/handler_fixture.h"
#include "master/chess_master.h"
#include "master/search_control.h"

namespace quorvane {
namespace {

class MasterMessagesTest : public HandlerTest {
 protected:
  void SetUp() override {
    HandlerTest::SetUp();
    Join(4, 0);
    master = std::make_unique<ChessMaster>();
    master->table = table.get();
  }
  void TearDown() override {
    master->table = nullptr;
    master.reset();
    HandlerTest::TearDown();
  }
  void Deliver(Message message) { master->HandleMessage(*comm, message); }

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
  EXPECT_EQ(master->readyAnswersPending, 0);

  master->newSearchAcksPending = 3;
  Deliver(Incoming(NEW_SEARCH_MESSAGE, 2));
  Deliver(Incoming(NEW_SEARCH_MESSAGE, 1));
  EXPECT_EQ(master->searchControl.localSearch, 0);
  Deliver(Incoming(NEW_SEARCH_MESSAGE, 3));
  EXPECT_EQ(master->searchControl.localSearch, 1);
  EXPECT_TRUE(loopback::TakeSent().empty());
}

TEST_F(MasterMessagesTest, WorkKindsAreProtocolErrorsAtTheMaster) {
  Deliver(Incoming(WORK_MESSAGE, 1, std::vector<uint8_t>(96, 0)));
  Deliver(Incoming(NO_WORK_MESSAGE, 2));
  EXPECT_EQ(Log(0), "Error: Got Work\nError: Got NO_WORK_MESSAGE\n");
  EXPECT_TRUE(loopback::TakeSent().empty());
}

TEST_F(MasterMessagesTest, RequestsAreAnsweredFromTheMastersJobWithTheGameJobsSearchId) {
  master->gameJob.searchTag = 20;
  master->gameJob.searchId = 12;
  ChessJob* job = TakeJob();
  job->communicator = comm.get();
  job->workId = 0;  // a master job comes from no work
  job->searchId = 12;
  master->jobList.PushFront(job);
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

  // A stop never names a master job (the master takes no work); nothing is found or logged.
  Deliver(Incoming(STOP_MESSAGE, 1, {}, 1, 12));
  EXPECT_EQ(master->jobList.Front(), job);
  EXPECT_EQ(Log(0), "");
}

}  // namespace
}  // namespace quorvane
