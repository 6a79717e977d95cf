// The table kinds: stores and probes for another process, and answers that put a node back to its
// table step.
#include "distributed/table_handlers.h"

#include "distributed/handler_fixture.h"
#include "distributed/wire/table_messages.h"
#include "position/self_check.h"

namespace quorvane {
namespace {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr uint64_t KEY = 0x1234567890abcdefull;
// A square is row times 16 plus column, with row 0 at the eighth rank: g1 is row 7, column 6, so
// 0x76, and f3 is row 5, column 5, so 0x55.
constexpr Move G1F3{0x76, 0x55, 0};

// Builds the messages the tests feed to the handlers, each as if it came from rank 2. Stores and
// probes share KEY, so a probe finds what an earlier store left.
class TableHandlerTest : public HandlerTest {
 protected:
  Message Store(uint8_t bound, int16_t score = 44) {
    return Incoming(TABLE_STORE_MESSAGE, 2, TableStorePayload(KEY, G1F3, score, 7, bound));
  }
  Message Probe(int32_t probeId) {
    TableProbeMessage m{KEY, probeId};
    std::vector<uint8_t> bytes(TABLE_PROBE_BYTES);
    EncodeTableProbe(m, bytes.data());
    return Incoming(TABLE_PROBE_MESSAGE, 2, bytes);
  }
  Message Answer(int32_t probeId, uint8_t bound, Move move) {
    TableAnswerMessage m;
    // The key is the fixed KEY and not that of the node under test, so it is the probeId that
    // leads an answer to its node.
    m.key = KEY;
    m.probeId = probeId;
    m.tableMove = move;
    m.tableAuxMove = NoMove();
    m.tableScore = 12;
    m.tableDepth = 9;
    m.tableBound = bound;
    std::vector<uint8_t> bytes(TABLE_ANSWER_BYTES);
    EncodeTableAnswer(m, bytes.data());
    return Incoming(TABLE_ANSWER_MESSAGE, 2, bytes);
  }
};

TEST_F(TableHandlerTest, StoreThenProbeAnswersTheProber) {
  // True means the message was of a table kind and has been dealt with, even when there is nothing
  // to answer or the payload is refused.
  EXPECT_TRUE(HandleTableMessage(Context(), Probe(3)));
  EXPECT_TRUE(loopback::TakeSent().empty()) << "nothing stored yet: no answer";

  EXPECT_TRUE(HandleTableMessage(Context(), Store(BOUND_LOWER)));
  // The score differs from the 44 stored before, so the probe below would show it if the refused
  // store had overwritten the entry.
  EXPECT_TRUE(HandleTableMessage(Context(), Store(9, -5)));  // no such bound type: refused
  EXPECT_TRUE(LogHas(0, "protocol error: table store with bound 9 refused\n")) << Log(0);
  std::vector<uint8_t> shortStore(TABLE_STORE_BYTES - 1, 0);
  EXPECT_TRUE(HandleTableMessage(Context(), Incoming(TABLE_STORE_MESSAGE, 2, shortStore)));
  EXPECT_TRUE(LogHas(0, "protocol error: table store of 15 bytes from 2 refused\n")) << Log(0);

  EXPECT_TRUE(HandleTableMessage(Context(), Probe(3)));
  const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].destination, 2);
  EXPECT_EQ(sent[0].Header().tag, TABLE_ANSWER_MESSAGE);
  TableAnswerMessage answer;
  const std::vector<uint8_t> payload = sent[0].Payload();
  ASSERT_TRUE(DecodeTableAnswer(payload.data(), int32_t(payload.size()), &answer));
  EXPECT_EQ(answer.key, KEY);
  EXPECT_EQ(answer.probeId, 3);
  EXPECT_EQ(answer.tableBound, BOUND_LOWER);
  EXPECT_EQ(answer.tableScore, 44);
  EXPECT_EQ(answer.tableDepth, 7);
  EXPECT_TRUE(SameSquares(answer.tableMove, G1F3));
  EXPECT_EQ(answer.tableAuxBound, 0);

  EXPECT_FALSE(HandleTableMessage(Context(), Incoming(STOP_MESSAGE, 2)));
}

TEST_F(TableHandlerTest, AnAnswerPutsASearchingNodeBackToItsTableStep) {
  ChessJob* job = NewJobAt(START_FEN);
  const uint64_t startKey = job->pos.hashKey;
  PushRoot(job, -30, 30, 7);
  // Stops while the node still has at least two moves behind the current one: with current at 3,
  // moveCount must be 6 or more. The two children given away and the move not yet reached depend
  // on this.
  auto inLoop = [&] {
    return StackSize(job) == 4 && NodeAt(job, 1)->state == NODE_AWAIT_CHILD &&
           NodeAt(job, 1)->current + 2 < NodeAt(job, 1)->moveCount;
  };
  ASSERT_TRUE(StepUntil(job, inLoop));
  SearchNode* node = NodeAt(job, 1);
  GiveAway(node, 500, 2);
  // Marks the node as waiting for probe 7, so answer 7 finds it and answer 8 finds nobody.
  node->probeId = 7;
  const Move searched = node->moveList[0];
  const Move notYet = node->moveList[node->current + 1];
  const uint64_t nodeKey = node->key;

  // A move the node has already searched: the fields are taken, nothing else happens.
  EXPECT_FALSE(HandleTableAnswer(Context(), Answer(7, BOUND_EXACT, searched)));
  // The fields are taken although the handler returned false: false says that no node went back to
  // its table step, not that the answer was dropped.
  EXPECT_EQ(node->tableBound, BOUND_EXACT);
  EXPECT_EQ(node->tableDepth, 9);
  EXPECT_EQ(StackSize(job), 4);
  // An answer for no waiting node, and one without a first part, change no stack.
  EXPECT_FALSE(HandleTableAnswer(Context(), Answer(8, BOUND_EXACT, notYet)));
  EXPECT_FALSE(HandleTableAnswer(Context(), Answer(7, BOUND_NONE, notYet)));
  EXPECT_EQ(StackSize(job), 4);
  EXPECT_TRUE(loopback::TakeSent().empty());

  // A move it has not reached: back to the table step with the entry window.
  node->alpha = 3;
  EXPECT_TRUE(HandleTableAnswer(Context(), Answer(7, BOUND_LOWER, notYet)));
  // The two nodes above this one are gone, which leaves the root and the node itself on top.
  EXPECT_EQ(StackSize(job), 2);
  EXPECT_EQ(job->stack.TopNode(), node);
  EXPECT_EQ(node->state, NODE_AWAIT_TABLE);
  // The test set alpha to 3 just before the answer, so a window left as it was would show here.
  EXPECT_EQ(node->alpha, node->entryAlpha);
  EXPECT_EQ(node->beta, node->entryBeta);
  EXPECT_EQ(node->tablePending, 0);
  EXPECT_TRUE(SameSquares(node->tableMove, notYet));
  // The moves played below the node must be taken back along with the dropped nodes, or the board
  // would no longer fit the node on top.
  EXPECT_EQ(job->pos.hashKey, nodeKey);
  EXPECT_TRUE(PositionIsConsistent(job->pos));
  EXPECT_EQ(loopback::TakeSent().size(), 2u) << "the two children given away are stopped";
  for (int32_t j = 0; j < node->moveCount; ++j) EXPECT_EQ(node->remoteId[j], 0) << j;

  // The search takes up the node again and ends cleanly on the start position.
  node->probeId = 0;
  testing::internal::CaptureStdout();
  // The condition is never true, so the search runs on until StepUntil gives up with false. The
  // start key afterwards shows that the moves were all undone.
  EXPECT_FALSE(StepUntil(
      job, [] { return false; }, 2000000));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(job->pos.hashKey, startKey);
}

}  // namespace
}  // namespace quorvane
