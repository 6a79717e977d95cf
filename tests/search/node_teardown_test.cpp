#include "search/node_teardown.h"

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "distributed/job_stopping.h"
#include "frame/communicator.h"
#include "position/self_check.h"
#include "search/node_stack.h"
#include "search/search_fixture.h"
#include "support/loopback_transport.h"

namespace quorvane {
namespace {

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr int32_t HELD_WORK_ID = 42;
constexpr int32_t HOLDER_RANK = 2;
constexpr int32_t SEARCH_ID = 7;

class NodeTeardownTest : public SearchTest {
 protected:
  void SetUp() override {
    SearchTest::SetUp();
    loopback::Reset(3, 0);
    comm = std::make_unique<Communicator>(LinkedTransport(), SteadyRankClock(), commandLine.argc,
                                          commandLine.argv, 1 << 16, 108000, 108000);
    loopback::TakeSent();
    LoadFen(job, START, history);
    StopThrough(*job.context, *comm);
    job.searchId = SEARCH_ID;
  }

  void TearDown() override {
    while (!job.stack.Empty()) {
      GiveBackNode(job.stack.TopNode());
      job.stack.Pop();
    }
    comm.reset();
  }

  // A node with three counted moves (5, 6 and 7 nodes), 2 nodes under its null move and its last
  // move held by another process. Entered, it searches its first move, made on the board when
  // `moveMade`; not entered, the same fields are what the block's last use left behind.
  SearchNode* PushNode(bool entered, bool moveMade, int16_t ply) {
    SearchNode* n = TakeNode();
    PrepareNewNode(*n);
    n->ply = ply;
    n->side = job.pos.sideToMove;
    n->moveCount = 3;
    n->captureCount = 0;
    n->moveList = n->quietMoves;
    Move quiet[MAX_QUIET_MOVES], captures[MAX_CAPTURE_MOVES];
    int32_t q = 0, c = 0;
    int32_t unread = 0;  // this look evaluates nothing
    GenerateMoves(job.pos, quiet, captures, job.pos.sideToMove, q, c, unread);
    for (int32_t j = 0; j < 3; ++j) {
      n->quietMoves[j] = quiet[j];
      n->childNodes[j] = uint64_t(5 + j);
      n->remoteId[j] = REMOTE_NOT_GIVEN;
    }
    n->remoteId[2] = HELD_WORK_ID;
    n->remoteRank[2] = HOLDER_RANK;
    n->ownNodes = 2;
    n->current = 0;
    n->currentMove = n->quietMoves[0];
    n->parentCount = counters;
    if (entered) n->state = NODE_AWAIT_CHILD;
    if (moveMade) {
      n->savedCastling = job.pos.castlingRights;
      n->savedEp = job.pos.enPassantFile;
      job.MakeMove(n->currentMove, n->savedCapture, job.pos.castlingRights, job.pos.enPassantFile,
                   n->side, true);
    }
    job.stack.Push(n);
    return n;
  }

  loopback::CommandLine commandLine;
  std::unique_ptr<Communicator> comm;
  uint64_t counters[MAX_MOVES] = {};
};

// Each way off the stack, on an entered node and on one never entered: what reaches the parent's
// counters, whether the board is the parent's position again, and which stops go out.
TEST_F(NodeTeardownTest, EachModeOnEnteredAndUnenteredNodes) {
  struct Case {
    const char* name;
    NodeTeardown how;
    bool entered;
    bool moveMade;
    int16_t ply;
    std::vector<uint64_t> countersAfter;  // counters[0..2], each starting at 100
    bool stopSent;
  } cases[] = {
      {"finished in its step", TEARDOWN_IN_STEP, true, false, 3, {120, 100, 100}, true},
      {"root finished in its step", TEARDOWN_IN_STEP, true, false, 0, {5, 6, 7}, true},
      // A root whose first step finishes it (a king capture right after generation) is still in
      // NODE_NEW, but its fields are its own: its per-move counters hold its moves' counts.
      {"root finished in its first step", TEARDOWN_IN_STEP, false, false, 0, {5, 6, 7}, true},
      {"abandoned", TEARDOWN_BETWEEN_STEPS, true, true, 3, {120, 100, 100}, true},
      {"abandoned root", TEARDOWN_BETWEEN_STEPS, true, true, 0, {5, 6, 7}, true},
      {"unwound", TEARDOWN_UNWIND, true, true, 3, {100, 100, 100}, true},
      {"abandoned before its first step",
       TEARDOWN_BETWEEN_STEPS,
       false,
       false,
       0,
       {100, 100, 100},
       false},
      {"unwound before its first step", TEARDOWN_UNWIND, false, false, 3, {100, 100, 100}, false},
  };
  for (const Case& c : cases) {
    LoadFen(job, START, history);
    const uint64_t startKey = job.pos.hashKey;
    for (uint64_t& counter : counters) counter = 100;
    PushNode(c.entered, c.moveMade, c.ply);
    const int poolBefore = NodePoolSize();

    job.TearDownTopNode(&job.stack, c.how);

    EXPECT_TRUE(job.stack.Empty()) << c.name;
    EXPECT_EQ(NodePoolSize(), poolBefore + 1) << c.name;
    EXPECT_EQ(std::vector<uint64_t>(counters, counters + 3), c.countersAfter) << c.name;
    EXPECT_EQ(job.pos.hashKey, startKey) << c.name;
    EXPECT_TRUE(PositionIsConsistent(job.pos)) << c.name;
    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> stops;
    for (const loopback::SentMessage& m : loopback::TakeSent()) {
      const MessageHeader h = m.Header();
      stops.emplace_back(h.tag, h.destination, h.workId, h.searchId);
    }
    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> expected;
    if (c.stopSent) expected.emplace_back(STOP_MESSAGE, HOLDER_RANK, HELD_WORK_ID, SEARCH_ID);
    EXPECT_EQ(stops, expected) << c.name;
  }
}

}  // namespace
}  // namespace quorvane
