// MergeResult: the score rules on a hand-built father, the line adoption, the master's root
// report, malformed and outdated results, and a cut-off below the top of a searched stack.
#include "distributed/result_merging.h"

#include <algorithm>
#include <tuple>

#include "distributed/handler_fixture.h"
#include "distributed/table_sharing.h"
#include "position/make_move.h"
#include "position/notation.h"
#include "position/self_check.h"
#include "search/node_teardown.h"
#include "support/recording_reporter.h"

namespace quorvane {
namespace {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr Move E2E4{0x64, 0x44, MOVE_PAWN};
constexpr Move E7E5{0x14, 0x34, MOVE_PAWN};
constexpr Move G1F3{0x76, 0x55, 0};
constexpr int32_t GIVEN_ID = 9;
constexpr int32_t GIVEN_INDEX = 3;

struct ResultFields {
  uint32_t handle;
  int32_t workId = GIVEN_ID;
  int16_t value = 0;
  uint64_t nodeCount = 500;
  int32_t fatherState = NODE_AWAIT_CHILD;
  std::vector<Move> line = {E2E4};
  uint64_t fatherKey = 0;
  uint8_t fatherCastling = 0;
  uint8_t fatherEnPassant = 0;
};

std::vector<uint8_t> Encode(const ResultFields& result) {
  ResultMessage r;
  r.nodeCount = result.nodeCount;
  r.workId = result.workId;
  r.value = result.value;
  r.fatherState = result.fatherState;
  r.childIndex = GIVEN_INDEX;
  r.lineLength = int32_t(result.line.size());
  for (size_t i = 0; i < result.line.size(); ++i) r.line[i] = result.line[i];
  r.fatherHandle = result.handle;
  r.fatherKey = result.fatherKey;
  r.fatherCastling = result.fatherCastling;
  r.fatherEnPassant = result.fatherEnPassant;
  std::vector<uint8_t> bytes(RESULT_MAX_BYTES);
  bytes.resize(size_t(EncodeResultMessage(r, bytes.data())));
  return bytes;
}

class MergeResultTest : public HandlerTest {
 protected:
  // A father at `ply` searching move 1 of 6, best 20, window (-100, 100), move 3 out under id 9.
  SearchNode* Father(int16_t ply = 1, int32_t state = NODE_AWAIT_CHILD) {
    ChessJob* job = NewJob();
    job->pvTable.Clear();
    SearchNode* n = LoopNode(ply, state, 1, 6);
    n->remoteId[GIVEN_INDEX] = GIVEN_ID;
    n->remoteRank[GIVEN_INDEX] = 2;
    job->stack.Push(n);
    return n;
  }

  MergeOutcome Merge(const ResultFields& result, const HandlerContext& context) {
    return MergeResult(context, Incoming(RESULT_MESSAGE, 2, Encode(result)));
  }
  MergeOutcome Merge(const ResultFields& result) { return Merge(result, Context()); }
};

TEST_F(MergeResultTest, ScoreRules) {
  struct Case {
    const char* name;
    int16_t value;
    int32_t fatherState;
    int32_t nodeState;
    MergeOutcome outcome;
    int32_t legalAdded;
    int16_t nwAlpha;
    int16_t bestScore;
  };
  const Case cases[] = {
      {"worst score is no legal move", -15000, 1, NODE_AWAIT_CHILD, MergeOutcome::COUNTED, 0, 20,
       20},
      {"one above counts as legal", -14999, 1, NODE_AWAIT_CHILD, MergeOutcome::COUNTED, 1, 20, 20},
      {"equal to the best score", 20, 1, NODE_AWAIT_CHILD, MergeOutcome::COUNTED, 1, 20, 20},
      {"raises window and best", 50, 2, NODE_AWAIT_CHILD, MergeOutcome::IMPROVED, 1, 50, 50},
      {"waiting father improves too", 50, 1, NODE_AWAIT_REMOTE, MergeOutcome::IMPROVED, 1, 50, 50},
      {"father state without search bits", 50, 8, NODE_AWAIT_CHILD, MergeOutcome::COUNTED, 0, 20,
       20},
      {"father node no longer searching", 50, 1, NODE_AWAIT_TABLE, MergeOutcome::COUNTED, 0, 20,
       20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchNode* father = Father(1, c.nodeState);
    bestOut = G1F3;
    ChessJob* job = ChessJob::FromJob(jobs.Front());
    job->pvTable.WorkingLine(0)[0] = G1F3;
    job->pvTable.WorkingLine(0)[1].from = NO_MOVE;
    ResultFields result{father->handle};
    result.value = c.value;
    result.fatherState = c.fatherState;
    result.nodeCount = 777;
    EXPECT_EQ(Merge(result), c.outcome);
    EXPECT_EQ(father->remoteId[GIVEN_INDEX], REMOTE_FINISHED);
    EXPECT_EQ(father->childNodes[GIVEN_INDEX], 777u);
    EXPECT_EQ(father->legalCount, 1 + c.legalAdded);
    EXPECT_EQ(father->nwAlpha, c.nwAlpha);
    EXPECT_EQ(father->nwBeta, c.nwAlpha + 1);
    EXPECT_EQ(father->bestScore, c.bestScore);
    const bool improved = c.outcome == MergeOutcome::IMPROVED;
    EXPECT_TRUE(SameSquares(bestOut, improved ? E2E4 : G1F3));
    const Move adopted = job->pvTable.WorkingLine(0)[1];
    EXPECT_TRUE(improved ? SameSquares(adopted, E2E4) : adopted.from == NO_MOVE);
    EXPECT_EQ(job->stack.TopNode(), father);
    EXPECT_TRUE(loopback::TakeSent().empty());
    jobs.Remove(job);
    GiveBackJob(job);
  }
}

// A given move that comes back at or below the father's bound adds one to the moves the father
// may have out at once; one that raises the bound leaves them.
TEST_F(MergeResultTest, AFailLowAddsAGivingSlotToTheFather) {
  const std::tuple<int16_t, int32_t> cases[] = {{20, 5}, {-40, 5}, {21, 4}};
  for (const auto& [value, slots] : cases) {
    SCOPED_TRACE(value);
    SearchNode* father = Father();
    father->givingSlots = 4;
    ResultFields result{father->handle};
    result.value = value;
    Merge(result);
    EXPECT_EQ(father->givingSlots, slots);
    ChessJob* job = ChessJob::FromJob(jobs.Front());
    jobs.Remove(job);
    GiveBackJob(job);
    loopback::TakeSent();
  }
}

TEST_F(MergeResultTest, UnknownAndMalformedResultsChangeNothing) {
  SearchNode* father = Father();
  const SearchNode before = *father;
  ResultFields result{father->handle};
  result.value = 99;

  ResultFields otherHandle = result;
  otherHandle.handle = father->handle + 1000;
  EXPECT_EQ(Merge(otherHandle), MergeOutcome::NOT_FOUND);
  ResultFields otherWork = result;
  otherWork.workId = GIVEN_ID + 1;
  EXPECT_EQ(Merge(otherWork), MergeOutcome::NOT_FOUND);
  ResultFields unusedSlot = result;
  unusedSlot.workId = REMOTE_NOT_GIVEN;  // would name every move not given away
  EXPECT_EQ(Merge(unusedSlot), MergeOutcome::REJECTED);
  std::vector<uint8_t> shortPayload = Encode(result);
  shortPayload.resize(RESULT_FIXED_BYTES + 2);
  EXPECT_EQ(MergeResult(Context(), Incoming(RESULT_MESSAGE, 2, shortPayload)),
            MergeOutcome::REJECTED);

  EXPECT_EQ(father->remoteId[GIVEN_INDEX], GIVEN_ID);
  EXPECT_EQ(father->bestScore, before.bestScore);
  EXPECT_EQ(father->legalCount, before.legalCount);
  EXPECT_EQ(father->childNodes[GIVEN_INDEX], 0u);
  EXPECT_TRUE(LogHas(0, "protocol error: result with work id 0 refused\n")) << Log(0);
  EXPECT_TRUE(LogHas(0, "protocol error: result of 58 bytes from 2 refused\n")) << Log(0);
  EXPECT_EQ(counters.resultsMerged, 0u);
}

TEST_F(MergeResultTest, LineGoesBehindTheGrandfathersMoveAndTheFathersLineStays) {
  SearchNode* father = Father(2);
  PvTable& pv = ChessJob::FromJob(jobs.Front())->pvTable;
  Move* line1 = pv.WorkingLine(1);
  Move* line2 = pv.WorkingLine(2);
  line1[0] = G1F3;
  line1[1].from = NO_MOVE;
  line2[0] = E7E5;
  line2[1] = G1F3;
  line2[2].from = NO_MOVE;
  ResultFields result{father->handle};
  result.value = 40;
  result.line = {E2E4, E7E5, G1F3};
  EXPECT_EQ(Merge(result), MergeOutcome::IMPROVED);
  const Move expected1[] = {G1F3, E2E4, E7E5, G1F3};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameSquares(line1[i], expected1[i])) << i;
  EXPECT_EQ(line1[4].from, NO_MOVE);
  EXPECT_TRUE(SameSquares(line2[0], E7E5));
  EXPECT_TRUE(SameSquares(line2[1], G1F3));
  EXPECT_EQ(line2[2].from, NO_MOVE);
}

TEST_F(MergeResultTest, LongLineIsCutToTheRoomOfTheWorkingLine) {
  // Line 17 has three slots: two moves and the end marker. Slots 227..229 (line 18 and the
  // reserved slot) must stay as they are.
  SearchNode* father = Father(17);
  PvTable& pv = ChessJob::FromJob(jobs.Front())->pvTable;
  const Move sentinel{0x33, 0x44, 0x5555};
  for (int slot = 227; slot < PV_SLOTS; ++slot) pv.slots[slot] = sentinel;
  pv.WorkingLine(16)[0] = G1F3;
  pv.WorkingLine(16)[1].from = NO_MOVE;
  pv.WorkingLine(17)[0].from = NO_MOVE;
  ResultFields result{father->handle};
  result.value = 40;
  result.line.assign(10, E2E4);
  result.line[1] = E7E5;
  EXPECT_EQ(Merge(result), MergeOutcome::IMPROVED);
  for (int slot = 227; slot < PV_SLOTS; ++slot) {
    EXPECT_EQ(pv.slots[slot].flags, sentinel.flags) << slot;
  }
  const Move* line16 = pv.WorkingLine(16);
  EXPECT_TRUE(SameSquares(line16[1], E2E4));
  EXPECT_TRUE(SameSquares(line16[2], E7E5));
  EXPECT_EQ(line16[3].from, NO_MOVE);
  EXPECT_EQ(pv.WorkingLine(17)[0].from, NO_MOVE);
}

TEST_F(MergeResultTest, MasterReportsARootImprovement) {
  SearchNode* root = Father(0);
  root->depth = 8;
  int16_t rootScore = 0;
  HandlerContext master = Context();
  master.rootScore = &rootScore;
  RecordingReporter console;
  master.reporter = &console;
  ResultFields result{root->handle};
  result.value = 50;
  result.line = {E2E4, E7E5};
  EXPECT_EQ(Merge(result, master), MergeOutcome::IMPROVED);
  EXPECT_EQ(console.Take(), "info score cp 50 depth 8 pv e2e4 e7e5 \n");
  EXPECT_EQ(rootScore, 50);

  // A worker's context reports nothing, and a result that does not improve is not reported.
  root->remoteId[4] = GIVEN_ID + 1;
  result.workId = GIVEN_ID + 1;
  result.value = 60;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Merge(result), MergeOutcome::IMPROVED);
  root->remoteId[5] = GIVEN_ID + 2;
  result.workId = GIVEN_ID + 2;
  result.value = 10;
  EXPECT_EQ(Merge(result, master), MergeOutcome::COUNTED);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(rootScore, 50);
}

// With a root-line sink (the master's), an improvement of the root goes there with the root's
// window, for the master to write with its own time and node count.
TEST_F(MergeResultTest, MasterHandsARootImprovementToItsSink) {
  struct Sink final : RootLineSink {
    void RootImproved(int score, int alpha, int beta, int depth, const Move* line) override {
      calls.push_back({score, alpha, beta, depth, MoveToText(line[0])});
    }
    std::vector<std::tuple<int, int, int, int, std::string>> calls;
  } sink;
  SearchNode* root = Father(0);
  root->depth = 8;
  root->entryAlpha = -100;
  root->entryBeta = 100;
  int16_t rootScore = 0;
  HandlerContext master = Context();
  master.rootScore = &rootScore;
  RecordingReporter console;
  master.reporter = &console;
  master.rootLines = &sink;
  ResultFields result{root->handle};
  result.value = 50;
  result.line = {E2E4, E7E5};
  EXPECT_EQ(Merge(result, master), MergeOutcome::IMPROVED);
  EXPECT_EQ(console.Take(), "");
  ASSERT_EQ(sink.calls.size(), 1u);
  EXPECT_EQ(sink.calls[0], std::make_tuple(50, -100, 100, 8, std::string("e2e4")));
  EXPECT_EQ(rootScore, 50);
}

using Stop = std::tuple<int32_t, int32_t, int32_t>;  // destination, work id, search id

std::vector<Stop> StopsOf(const SearchNode& n, int32_t searchId, int32_t except = -1) {
  std::vector<Stop> stops;
  for (int32_t j = 0; j < n.moveCount + n.captureCount; ++j) {
    if (j != except && HeldRemotely(n.remoteId[j])) {
      stops.emplace_back(n.remoteRank[j], n.remoteId[j], searchId);
    }
  }
  return stops;
}

TEST_F(MergeResultTest, CutOffTwoLevelsBelowTheTopFinishesTheFather) {
  ChessJob* job = NewJobAt(START_FEN);
  const uint64_t startKey = job->pos.hashKey;
  PushRoot(job, -50, 50, 7);
  auto moveLoops = [&] {
    if (StackSize(job) != 4) return false;
    for (int k = 1; k < 4; ++k) {
      const SearchNode* n = NodeAt(job, k);
      if (n->state != NODE_AWAIT_CHILD || n->current + 3 >= n->moveCount) return false;
    }
    return true;
  };
  ASSERT_TRUE(StepUntil(job, moveLoops));
  SearchNode* root = NodeAt(job, 0);
  SearchNode* father = NodeAt(job, 1);
  SearchNode* middle = NodeAt(job, 2);
  SearchNode* top = NodeAt(job, 3);
  GiveAway(father, 100, 3);
  GiveAway(middle, 200, 2);
  GiveAway(top, 300, 2);
  const int32_t given = father->current + 1;

  std::vector<Stop> expected = StopsOf(*father, job->searchId, given);
  for (const SearchNode* n : {middle, top}) {
    const std::vector<Stop> more = StopsOf(*n, job->searchId);
    expected.insert(expected.end(), more.begin(), more.end());
  }
  ASSERT_EQ(expected.size(), 6u);

  // The father's position: the start position after the root's current move.
  Position fatherPosition = job->pos;
  {
    const char* reason = nullptr;
    HistoryEntry scratchHistory[GAME_HISTORY_CAPACITY];
    ASSERT_TRUE(
        SetupFen(fatherPosition, START_FEN, "", scratchHistory, GAME_HISTORY_CAPACITY, &reason));
    int16_t captured = 0;
    MakeMove(fatherPosition, root->currentMove, captured, fatherPosition.castlingRights,
             fatherPosition.enPassantFile, root->side);
  }
  const uint64_t fatherKey = father->key;
  ASSERT_EQ(fatherKey, fatherPosition.hashKey);
  const int16_t fatherBeta = father->beta;
  const int16_t fatherDepth = father->depth;
  const int fatherSide = father->side;
  const uint64_t rootCountBefore = root->childNodes[root->current];
  const int poolBefore = NodePoolSize();

  ResultFields result{father->handle};
  result.workId = father->remoteId[given];
  result.value = fatherBeta;
  result.nodeCount = 1234;
  result.line = {father->moveList[given]};
  result.fatherKey = fatherKey;
  result.fatherCastling = fatherPosition.castlingRights;
  result.fatherEnPassant = fatherPosition.enPassantFile;
  EXPECT_EQ(Merge(result), MergeOutcome::CUT_OFF);

  // The two nodes above are abandoned and the father is finished: its parent is on top again,
  // with the father's score in its slot, and the board is the father's position.
  EXPECT_EQ(StackSize(job), 1);
  EXPECT_EQ(job->stack.TopNode(), root);
  EXPECT_EQ(root->state, NODE_AWAIT_CHILD);
  EXPECT_EQ(root->childScore, -fatherBeta);
  EXPECT_GE(root->childNodes[root->current], rootCountBefore + 1234);
  EXPECT_EQ(NodePoolSize(), poolBefore + 3);
  EXPECT_EQ(job->pos.hashKey, fatherKey);
  EXPECT_TRUE(PositionIsConsistent(job->pos));
  EXPECT_EQ(counters.cutOffs, 1u);

  // Every unfinished given child of the three is stopped, under the job's search id.
  std::vector<Stop> stops;
  for (const loopback::SentMessage& m : loopback::TakeSent()) {
    const MessageHeader h = m.Header();
    EXPECT_EQ(h.tag, STOP_MESSAGE);
    EXPECT_EQ(h.length, 0);
    EXPECT_EQ(m.destination, h.destination);
    stops.emplace_back(h.destination, h.workId, h.searchId);
  }
  std::sort(stops.begin(), stops.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stops, expected);

  // The cut-off went into the table as a lower bound of beta at the father's depth.
  TableProbeResult probe{0, 0, BOUND_NONE, NoMove(), 0, 0, NoMove()};
  table->Probe(fatherKey, fatherPosition.castlingRights, fatherPosition.enPassantFile, fatherSide,
               0, probe);
  EXPECT_EQ(probe.bound, BOUND_LOWER);
  EXPECT_EQ(probe.score, fatherBeta);
  EXPECT_EQ(probe.depth, fatherDepth);

  // The search goes on from the root as after a local child and ends on the start position.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(StepUntil(
      job, [] { return false; }, 2000000));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(job->stack.Empty());
  EXPECT_EQ(job->pos.hashKey, startKey);
  EXPECT_TRUE(loopback::TakeSent().empty());
}

// Under the adaptive rules a refutation that came back from another process is shared like the
// job search's own cut-offs, or the process that searches the node in the next iteration tries
// every move before it.
TEST_F(MergeResultTest, AdaptiveRulesShareAMergedCutOffWithEveryOtherRank) {
  policy = WorkPolicy::ADAPTIVE;
  ChessJob* job = NewJobAt(START_FEN);
  SearchNode* root = PushRoot(job, -3000, 3000, 5);
  ASSERT_TRUE(
      StepUntil(job, [&] { return root->state == NODE_AWAIT_CHILD && root->current == 1; }));
  GiveAway(root, 100, 1);
  const int32_t given = root->current + 1;
  const uint64_t key =
      SharedTableKey(root->key, root->savedCastling, root->savedEp, int(root->side));
  loopback::TakeSent();

  ResultFields result{root->handle};
  result.workId = root->remoteId[given];
  result.value = 3000;
  result.line = {root->moveList[given]};
  result.fatherKey = root->key;
  result.fatherCastling = root->savedCastling;
  result.fatherEnPassant = root->savedEp;
  ASSERT_EQ(Merge(result), MergeOutcome::CUT_OFF);
  EXPECT_TRUE(job->stack.Empty());

  std::vector<int32_t> destinations;
  for (const loopback::SentMessage& m : SentWithTag(loopback::TakeSent(), TABLE_STORE_MESSAGE)) {
    const std::vector<uint8_t> payload = m.Payload();
    TableStoreMessage store;
    ASSERT_TRUE(DecodeTableStore(payload.data(), int32_t(payload.size()), &store));
    if (store.key != key) continue;
    destinations.push_back(m.destination);
    EXPECT_EQ(store.tableBound, BOUND_LOWER);
    EXPECT_EQ(store.tableScore, 3000);
    EXPECT_EQ(store.tableDepth, 5);
    EXPECT_TRUE(SameSquares(store.tableMove, result.line[0]));
  }
  EXPECT_EQ(destinations, (std::vector<int32_t>{1, 2}));
}

// While a node searches a move itself with the null window at its bound, a result from another
// process raises the bound. The move's first search is then judged against the bound it was
// searched with: a score above it is a lower bound only, whose move may be better than the
// merged one, so the move is searched again with the window from the higher of the score and the
// new bound up to beta. One process never meets this order: its bound cannot change while a move
// is searched.
TEST_F(MergeResultTest, AMoveSearchedHereIsJudgedAgainstTheBoundItWasSearchedWith) {
  struct Case {
    const char* name;
    int16_t aboveSearched;  // the move's score over the bound it was searched with
    int16_t merged;         // the merged result over that bound
    bool researched;
    int16_t from;  // over that bound: the re-search's lower edge
  };
  const Case cases[] = {
      {"above its bound, below the merged one", 20, 50, true, 50},
      {"above both bounds", 60, 50, true, 60},
      {"at its bound: a fail low", 0, 50, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChessJob* job = NewJobAt(START_FEN);
    // Its children are searched as nodes (their depth is above the sequential threshold).
    SearchNode* root = PushRoot(job, -3000, 3000, 5);
    ASSERT_TRUE(
        StepUntil(job, [&] { return root->state == NODE_AWAIT_CHILD && root->current == 1; }));
    const int16_t searched = root->nwAlpha;
    ASSERT_GE(StackSize(job), 2);
    ASSERT_EQ(NodeAt(job, 1)->alpha, -searched - 1) << "the null window at the bound";
    GiveAway(root, 100, 1);
    const int32_t given = root->current + 1;
    ResultFields result{root->handle};
    result.workId = root->remoteId[given];
    result.value = int16_t(searched + c.merged);
    result.line = {root->moveList[given]};
    ASSERT_EQ(Merge(result), MergeOutcome::IMPROVED);
    ASSERT_EQ(root->nwAlpha, searched + c.merged);

    // The move's own search ends with the case's score.
    AbandonNodesAbove(*job, *root);
    root->childScore = int16_t(searched + c.aboveSearched);
    job->StepJob(&job->stack, table.get());
    if (c.researched) {
      EXPECT_EQ(root->state, NODE_AWAIT_RESEARCH);
      EXPECT_EQ(root->current, 1);
      ASSERT_EQ(StackSize(job), 2);
      EXPECT_EQ(NodeAt(job, 1)->alpha, -3000);
      EXPECT_EQ(NodeAt(job, 1)->beta, -(searched + c.from));
    } else {
      EXPECT_NE(root->current, 1);
      EXPECT_EQ(root->bestScore, searched + c.merged);
    }
    job->UnwindStack(&job->stack);
    jobs.Remove(job);
    GiveBackJob(job);
    loopback::TakeSent();
  }
}

}  // namespace
}  // namespace quorvane
