// StopJob: only the job named by its giver and both ids stops; its stack is unwound without passing
// counts up, the children it gave away are stopped, and its board goes back to the search position.
#include "distributed/job_stopping.h"

#include <algorithm>

#include "distributed/handler_fixture.h"
#include "position/self_check.h"

namespace quorvane {
namespace {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr Move E2E4{0x64, 0x44, MOVE_PAWN};
constexpr Move E7E5{0x14, 0x34, MOVE_PAWN};

class StopJobTest : public HandlerTest {
 protected:
  // Plays a move as a worker plays a path move, with its record.
  static void PlayPathMove(ChessJob* job, Move move) {
    Position& pos = job->pos;
    HistoryEntry& record = pos.path[pos.pathCount];
    record = HistoryEntry{};
    record.move = move;
    record.hashKey = pos.hashKey;
    record.sideToMove = pos.sideToMove;
    record.castlingRights = pos.castlingRights;
    record.enPassantFile = pos.enPassantFile;
    const int side = pos.sideToMove;
    job->MakeMove(move, record.capturedPiece, pos.castlingRights, pos.enPassantFile, side, true);
    pos.sideToMove = uint8_t(1 - side);
    ++pos.pathCount;
  }
};

TEST_F(StopJobTest, OnlyTheNamedJobStopsAndItsBoardIsTheSearchPositionAgain) {
  // Behind: a hand-built job waiting for one remote child.
  ChessJob* behind = NewJob();
  behind->workId = 7;
  behind->searchId = 5;
  behind->fromWork = true;
  behind->work.giverRank = 1;
  SearchNode* waiting = LoopNode(0, NODE_AWAIT_REMOTE, 5, 6);
  waiting->remoteId[4] = 50;
  waiting->remoteRank[4] = 2;
  behind->stack.Push(waiting);

  // Head: a real search two path moves below the start position, its upper nodes holding
  // children at other processes.
  ChessJob* head = NewJobAt(START_FEN);
  const uint64_t searchKey = head->pos.hashKey;
  PlayPathMove(head, E2E4);
  PlayPathMove(head, E7E5);
  head->workId = 8;
  head->searchId = 5;
  head->fromWork = true;
  head->work.giverRank = 2;
  PushRoot(head, -30, -29, 6, 2);
  auto deepInLoop = [&] {
    return StackSize(head) == 3 && NodeAt(head, 1)->state == NODE_AWAIT_CHILD &&
           NodeAt(head, 2)->state == NODE_AWAIT_CHILD &&
           NodeAt(head, 1)->current + 2 < NodeAt(head, 1)->moveCount;
  };
  ASSERT_TRUE(StepUntil(head, deepInLoop));
  GiveAway(NodeAt(head, 1), 60, 2);
  GiveAway(NodeAt(head, 2), 70, 1);
  const uint64_t countedBefore = parentCounters[0];
  const int freeBefore = JobFreeListSize();

  struct Miss {
    int32_t giver;
    int32_t workId;
    int32_t searchId;
  };
  // Work ids are per giver: a late stop of rank 1's work 8 must leave rank 2's work 8 running.
  for (const Miss& miss : {Miss{2, 8, 4}, Miss{2, 9, 5}, Miss{2, 0, 5}, Miss{2, -1, 5},
                           Miss{1, 8, 5}, Miss{0, 8, 5}}) {
    EXPECT_FALSE(StopJob(Context(), miss.giver, miss.workId, miss.searchId))
        << miss.giver << " " << miss.workId;
    EXPECT_EQ(jobs.Front(), head);
    EXPECT_EQ(StackSize(head), 3);
    EXPECT_EQ(StackSize(behind), 1);
  }
  EXPECT_TRUE(loopback::TakeSent().empty());
  EXPECT_TRUE(LogHas(0, "protocol error: stop with work id 0 refused\n")) << Log(0);

  EXPECT_TRUE(StopJob(Context(), 2, 8, 5));
  EXPECT_EQ(jobs.Front(), behind);
  EXPECT_EQ(jobs.Front()->next, nullptr);
  EXPECT_EQ(JobFreeListSize(), freeBefore + 1);
  EXPECT_EQ(head->pos.pathCount, 0);
  EXPECT_EQ(head->pos.hashKey, searchKey);
  EXPECT_EQ(head->pos.sideToMove, WHITE);
  EXPECT_TRUE(PositionIsConsistent(head->pos));
  EXPECT_EQ(parentCounters[0], countedBefore) << "a stopped job passes no counts up";
  std::vector<int32_t> stopped;
  for (const loopback::SentMessage& m : loopback::TakeSent()) {
    EXPECT_EQ(m.Header().tag, STOP_MESSAGE);
    EXPECT_EQ(m.Header().searchId, 5);
    EXPECT_EQ(m.destination, m.Header().workId % 2 == 0 ? 1 : 2);
    stopped.push_back(m.Header().workId);
  }
  std::sort(stopped.begin(), stopped.end());
  EXPECT_EQ(stopped, (std::vector<int32_t>{60, 61, 70}));

  EXPECT_TRUE(StopJob(Context(), 1, 7, 5));
  EXPECT_TRUE(jobs.Empty());
  const std::vector<loopback::SentMessage> last = loopback::TakeSent();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].Header().workId, 50);
  EXPECT_EQ(last[0].destination, 2);
  EXPECT_EQ(counters.jobsStopped, 2u);
}

}  // namespace
}  // namespace quorvane
