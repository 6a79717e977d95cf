// The worker loop and its dispatch of the loop-level kinds, with the loopback transport playing
// the master and the other workers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "distributed/wire/node_count_message.h"
#include "distributed/worker.h"
#include "support/loopback_transport.h"

namespace quorvane {
namespace {

// Records what reaches the virtual operations.
class RecordingWorker : public Worker {
 public:
  // Keeps the tag alone, because the message's buffer goes back to the pool after the dispatch and
  // a stored reference would outlive it.
  void HandleMessage(Communicator&, Message& message) override {
    handled.push_back(message.header.tag);
  }
  void IdleStep(Communicator&) override { ++idleSteps; }
  // The fixed share of 5 makes the pass through this override visible: a count of 100 must leave
  // the worker as 105.
  bool AddNodeCount(Message& message) override {
    return AddToNodeCount(message.data, message.header.length, 5);
  }

  std::vector<int32_t> handled;
  int idleSteps = 0;
};

class WorkerLoopTest : public ::testing::Test {
 protected:
  // Resets the loopback first, so that the new Communicator is built for this size and rank. The
  // worker is not rebuilt: its counters and recorded tags carry over from one Join to the next
  // within a test.
  void Join(int32_t size, int32_t rank) {
    loopback::Reset(size, rank);
    comm = std::make_unique<Communicator>(LinkedTransport(), SteadyRankClock(), commandLine.argc,
                                          commandLine.argv, 1 << 16, 108000, 108000);
  }
  // Nothing is dispatched here, so a test can line up several messages and have them arrive in a
  // single sweep.
  static void Inject(int32_t tag, int32_t source, int32_t destination,
                     const std::vector<uint8_t>& payload = {}) {
    loopback::InjectMessage(MessageHeader{tag, 0, source, destination, 0, 0}, payload);
  }
  // Dispatches everything that has arrived.
  void DispatchArrivals() {
    comm->Poll();
    Message* message = nullptr;
    while (comm->NextMessage(message)) worker.Dispatch(*comm, message);
  }

  // Declared before comm, which is built from its argc and argv: members are destroyed in reverse
  // order, so the arguments outlive the Communicator.
  loopback::CommandLine commandLine;
  std::unique_ptr<Communicator> comm;
  RecordingWorker worker;
};

TEST_F(WorkerLoopTest, TestMessageIsAnsweredOrFannedOut) {
  struct Case {
    int32_t size;
    int32_t rank;
    int32_t source;
    // 1000 for each worker other than this one, so 1000 x (size - 2): 4 ranks give 2000, and 2
    // ranks give 0.
    int32_t expectedPending;
    std::vector<int32_t> testsTo;  // ranks that get 1000 TEST_MESSAGEs, in order
    int32_t answerTo;              // -1: no direct answer
  };
  const Case cases[] = {
      {2, 1, 0, 0, {}, 0},  // two processes: straight back to the master
      {3, 2, 1, 0, {}, 1},  // from a worker: back to that worker
      {4, 3, 2, 0, {}, 2},
      {3, 1, 0, 1000, {2}, -1},  // from the master: 1000 x n - 2000 answers expected
      {4, 2, 0, 2000, {1, 3}, -1},
  };
  for (const Case& c : cases) {
    Join(c.size, c.rank);
    // The worker is shared by all cases, and the fourth leaves 1000 answers pending, which must
    // not leak into the fifth.
    worker.testAnswersPending = 0;
    Inject(TEST_MESSAGE, c.source, c.rank);
    DispatchArrivals();
    const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
    EXPECT_EQ(worker.testAnswersPending, c.expectedPending) << c.size << "/" << c.rank;
    if (c.answerTo >= 0) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].destination, c.answerTo);
      EXPECT_EQ(sent[0].Header().tag, TEST_ANSWER_MESSAGE);
      EXPECT_EQ(sent[0].Header().source, c.rank);
      EXPECT_EQ(sent[0].Header().length, 0);
      continue;
    }
    ASSERT_EQ(sent.size(), 1000u * c.testsTo.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      // The tests go out in blocks, one rank after the other: for {1, 3}, sends 0 to 999 go to
      // rank 1 and sends 1000 to 1999 to rank 3.
      EXPECT_EQ(sent[i].destination, c.testsTo[i / 1000]);
      EXPECT_EQ(sent[i].Header().tag, TEST_MESSAGE);
      EXPECT_EQ(sent[i].Header().source, c.rank);
    }
  }
}

TEST_F(WorkerLoopTest, LastTestAnswerIsReportedToTheMasterOnce) {
  Join(4, 1);
  Inject(TEST_MESSAGE, 0, 1);
  DispatchArrivals();
  // Discards the 2000 tests just sent, so that the checks below see only what the answers cause.
  loopback::TakeSent();
  // Rank 1 of 4 waits for 2000 answers. The sources alternate between 2 and 3, giving 1000 from
  // rank 2 and 999 from rank 3, so one answer is still missing.
  for (int i = 0; i < 1999; ++i) Inject(TEST_ANSWER_MESSAGE, 2 + i % 2, 1);
  DispatchArrivals();
  EXPECT_TRUE(loopback::TakeSent().empty());
  EXPECT_EQ(worker.testAnswersPending, 1);
  Inject(TEST_ANSWER_MESSAGE, 3, 1);
  DispatchArrivals();
  const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].destination, 0);
  EXPECT_EQ(sent[0].Header().tag, TEST_ANSWER_MESSAGE);
  // A stray answer afterwards drives the count below zero and sends nothing.
  Inject(TEST_ANSWER_MESSAGE, 3, 1);
  DispatchArrivals();
  EXPECT_TRUE(loopback::TakeSent().empty());
  EXPECT_EQ(worker.testAnswersPending, -1);
}

TEST_F(WorkerLoopTest, NodeCountGoesOnAroundTheRing) {
  struct Case {
    int32_t size;
    int32_t rank;
    int32_t next;
  };
  // The next rank is (rank + 1) % size, so the last worker closes the ring at the master: rank 2
  // of 3 sends to 0.
  const Case cases[] = {{2, 1, 0}, {3, 1, 2}, {3, 2, 0}, {5, 3, 4}};
  for (const Case& c : cases) {
    Join(c.size, c.rank);
    std::vector<uint8_t> payload(NODE_COUNT_BYTES);
    EncodeNodeCount(100, payload.data());
    Inject(NODE_COUNT_MESSAGE, 0, c.rank, payload);
    DispatchArrivals();
    const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].destination, c.next);
    const MessageHeader header = sent[0].Header();
    EXPECT_EQ(header.tag, NODE_COUNT_MESSAGE);
    EXPECT_EQ(header.source, 0);  // same header otherwise
    EXPECT_EQ(header.destination, c.next);
    uint64_t total = 0;
    ASSERT_TRUE(DecodeNodeCount(sent[0].Payload().data(), header.length, &total));
    EXPECT_EQ(total, 105u);
    // Join builds a new Communicator for each case, so the one pooled buffer is that of this
    // case's message.
    EXPECT_EQ(comm->PooledBuffers(0), 1);  // released after forwarding
  }
}

TEST_F(WorkerLoopTest, RunEndsAfterTheIdleStepOfTheEndTurn) {
  Join(3, 2);
  Inject(WORK_REQUEST_MESSAGE, 1, 2);
  Inject(END_MESSAGE, 0, 2);
  Inject(STOP_MESSAGE, 1, 2);  // queued behind the end: still dispatched in that turn
  // Run does its own polling, so the three messages wait in the loopback until it starts. It
  // returns only because END_MESSAGE is among them.
  worker.Run(*comm);
  EXPECT_EQ(worker.running, 0);
  EXPECT_EQ(worker.idleSteps, 1);
  // END_MESSAGE is missing from the list because the dispatch deals with it itself and does not
  // pass it to HandleMessage.
  EXPECT_EQ(worker.handled, (std::vector<int32_t>{WORK_REQUEST_MESSAGE, STOP_MESSAGE}));
  EXPECT_TRUE(loopback::TakeSent().empty());
  Message* left = nullptr;
  EXPECT_FALSE(comm->NextMessage(left));
}

TEST_F(WorkerLoopTest, EveryOtherKindGoesToHandleMessageAndIsReleased) {
  Join(2, 1);
  // The last entry is a bare number without a named constant: such a tag also reaches
  // HandleMessage and has its buffer released.
  const int32_t kinds[] = {NEW_JOB_MESSAGE,
                           PRINT_MESSAGE,
                           WORK_MESSAGE,
                           NO_WORK_MESSAGE,
                           WORK_REQUEST_MESSAGE,
                           READY_MESSAGE,
                           NEW_SEARCH_MESSAGE,
                           RESULT_MESSAGE,
                           STOP_MESSAGE,
                           TABLE_STORE_MESSAGE,
                           TABLE_STORE_SECOND_MESSAGE,
                           TABLE_PROBE_MESSAGE,
                           TABLE_ANSWER_MESSAGE,
                           0x4242};
  for (int32_t kind : kinds) Inject(kind, 0, 1, std::vector<uint8_t>(30, 1));
  DispatchArrivals();
  // Comparing whole vectors checks the order of arrival as well as the set of kinds.
  EXPECT_EQ(worker.handled, std::vector<int32_t>(std::begin(kinds), std::end(kinds)));
  // All arrived in one sweep, so each held a class-1 buffer; every one is back in the pool.
  EXPECT_EQ(comm->PooledBuffers(1), static_cast<int32_t>(std::size(kinds)));
  EXPECT_TRUE(loopback::TakeSent().empty());
}

}  // namespace
}  // namespace quorvane
