/*
 * Serves table traffic between processes: incoming entries go into this process's table, probes
 * are looked up and answered, and answers to our own probes are laid on the waiting search node.
 * HandleTableMessage picks the handler by tag, and each handler decodes into a local struct before
 * it touches the table or a node. Single and gathered stores meet in StoreReceived.
 * HandleTableAnswer is the one handler that changes the search: it may rewind a node, with
 * AlreadySearched deciding for a node in its move loop and PutBack doing the work.
 */
#include "distributed/table_handlers.h"

#include "distributed/wire/table_messages.h"
#include "distributed/wire/table_stores_message.h"
#include "search/node_stack.h"
#include "search/node_teardown.h"
#include "search/search_node.h"

namespace quorvane {
namespace {

// The sender has already folded castling, en passant and side into the key (SharedTableKey), so
// stores and probes must both pass these same fixed values, or a probe would look under another
// key than the store used.
constexpr uint8_t REMOTE_KEY_CASTLING = 0;
constexpr uint8_t REMOTE_KEY_EN_PASSANT = 0;
constexpr int REMOTE_KEY_SIDE = WHITE;

void RefuseShort(const HandlerContext& context, const Message& message, const char* kind) {
  CommPrint{}.Print(context.Rank(), "protocol error: %s of %d bytes from %d refused\n", kind,
                    message.header.length, message.header.source);
}

// Whether the table move is one of the moves the node has already searched or is searching.
bool AlreadySearched(const SearchNode& node, Move tableMove) {
  // A negative index means no move has been started, so no table move can have been searched.
  if (node.current < 0) return false;
  // The index may have run past the move array, so it is capped at the last slot. The move at the
  // index counts too: with current 2, slots 0, 1 and 2 are compared.
  const int32_t last = node.current < MAX_MOVES ? node.current : MAX_MOVES - 1;
  for (int32_t j = 0; j <= last; ++j) {
    if (SameSquares(node.quietMoves[j], tableMove)) return true;
  }
  return false;
}

// Back to the table step with the entry window. Every remote slot is cleared after the stops:
// the move loop starts afresh and searches each move itself, including the ones whose results
// had come back (their scores are forgotten with the old best score).
void PutBack(ChessJob& job, SearchNode* node) {
  // The order matters: the nodes above go first, then this node's own move is taken back, and the
  // given children are stopped before the loop below wipes their slots.
  AbandonNodesAbove(job, *node);
  job.TakeBackNodeMove(*node);
  job.StopGivenChildren(*node);
  int32_t total = node->moveCount + node->captureCount;
  if (total > MAX_MOVES) total = MAX_MOVES;
  for (int32_t j = 0; j < total; ++j) node->remoteId[j] = REMOTE_NOT_GIVEN;
  node->state = NODE_AWAIT_TABLE;
  // The move loop may have narrowed the window, and a fresh start must not inherit bounds from
  // scores that are now forgotten.
  node->alpha = node->entryAlpha;
  node->beta = node->entryBeta;
}

}  // namespace

namespace {

void StoreReceived(const HandlerContext& context, const TableStoreMessage& store) {
  // The decoder passes on any byte value from 0 to 255, so the range is checked here, before the
  // table sees it.
  if (store.tableBound > BOUND_UPPER) {
    CommPrint{}.Print(context.Rank(), "protocol error: table store with bound %d refused\n",
                      int(store.tableBound));
    return;
  }
  if (context.table == nullptr) return;
  context.table->Store(store.tableMove, store.tableBound, store.tableScore, store.tableDepth,
                       store.key, REMOTE_KEY_CASTLING, REMOTE_KEY_EN_PASSANT, REMOTE_KEY_SIDE);
}

}  // namespace

void HandleTableStore(const HandlerContext& context, const Message& message) {
  TableStoreMessage store;
  if (!DecodeTableStore(message.data, message.header.length, &store)) {
    RefuseShort(context, message, "table store");
    return;
  }
  StoreReceived(context, store);
}

void HandleTableStores(const HandlerContext& context, const Message& message) {
  int32_t count = 0;
  if (!DecodeTableStoresCount(message.data, message.header.length, &count)) {
    RefuseShort(context, message, "table stores");
    return;
  }
  TableStoreMessage store;
  for (int32_t i = 0; i < count; ++i) {
    // A record that fails to decode is skipped alone, and the rest of the batch is still stored.
    if (DecodeTableStoresRecord(message.data, i, &store)) StoreReceived(context, store);
  }
}

void HandleTableStoreSecond(const HandlerContext& context, const Message& message) {
  TableStoreSecondMessage store;
  if (!DecodeTableStoreSecond(message.data, message.header.length, &store)) {
    RefuseShort(context, message, "table second-part store");
    return;
  }
  if (context.table == nullptr) return;
  context.table->StoreSecond(store.key, store.tableAuxMove, store.first, store.second);
}

void HandleTableProbe(const HandlerContext& context, const Message& message) {
  TableProbeMessage probe;
  if (!DecodeTableProbe(message.data, message.header.length, &probe)) {
    RefuseShort(context, message, "table probe");
    return;
  }
  if (context.table == nullptr) return;
  // Starts out as "nothing found", which is what the test after the probe looks for.
  TableProbeResult found{0, 0, BOUND_NONE, NoMove(), 0, 0, NoMove()};
  context.table->Probe(probe.key, REMOTE_KEY_CASTLING, REMOTE_KEY_EN_PASSANT, REMOTE_KEY_SIDE,
                       probe.probeId, found);
  // A miss sends nothing back, so the asking process must be able to go on without an answer.
  if (found.bound == BOUND_NONE && found.auxBound == 0) return;

  TableAnswerMessage answer;
  answer.key = probe.key;
  answer.probeId = probe.probeId;
  answer.tableMove = found.move;
  answer.tableAuxMove = found.auxMove;
  answer.tableScore = found.score;
  answer.tableDepth = found.depth;
  answer.tableAux = found.aux;
  answer.tableBound = found.bound;
  answer.tableAuxBound = found.auxBound;
  uint8_t* payload = context.buffers->tableAnswer;
  // The arguments are evaluated before the call, so the payload is filled by the time SendPayload
  // runs.
  SendPayload(*context.communicator, TABLE_ANSWER_MESSAGE, message.header.source, payload,
              EncodeTableAnswer(answer, payload));
}

bool HandleTableAnswer(const HandlerContext& context, const Message& message) {
  TableAnswerMessage answer;
  if (!DecodeTableAnswer(message.data, message.header.length, &answer)) {
    RefuseShort(context, message, "table answer");
    return false;
  }
  if (answer.tableBound > BOUND_UPPER) {
    CommPrint{}.Print(context.Rank(), "protocol error: table answer with bound %d refused\n",
                      int(answer.tableBound));
    return false;
  }
  ChessJob* job = nullptr;
  SearchNode* node = FindNode(
      context, [&](const SearchNode& n) { return n.probeId == answer.probeId; }, &job);
  // The node that asked may be gone by now, in which case the answer is dropped.
  if (node == nullptr) return false;
  node->tablePending = 0;
  node->tableScore = answer.tableScore;
  node->tableDepth = answer.tableDepth;
  node->tableBound = answer.tableBound;
  // A move is taken over only with its part of the entry, so a missing part leaves the move the
  // node already has.
  if (answer.tableBound != BOUND_NONE) node->tableMove = answer.tableMove;
  node->tableAuxBound = answer.tableAuxBound;
  if (answer.tableAuxBound != 0) node->tableAuxMove = answer.tableAuxMove;
  node->tableAux = answer.tableAux;
  // An answer with only the second part is recorded on the node but never rewinds it.
  if (answer.tableBound == BOUND_NONE) return false;

  const bool searching = node->state == NODE_AWAIT_CHILD || node->state == NODE_AWAIT_RESEARCH;
  // In the move loop a rewind pays only if the table move has not had its turn yet. While the null
  // move is out no listed move is compared, and any first-part answer rewinds. In other states the
  // fields set above are all that changes.
  const bool reset =
      (searching && !AlreadySearched(*node, node->tableMove)) || node->state == NODE_AWAIT_NULL;
  if (!reset) return false;
  PutBack(*job, node);
  return true;
}

// True says only that the tag belongs here, even if the payload was refused. Whether a node was
// put back is not passed on; a caller that needs to know calls HandleTableAnswer itself.
bool HandleTableMessage(const HandlerContext& context, const Message& message) {
  switch (message.header.tag) {
    case TABLE_STORE_MESSAGE:
      HandleTableStore(context, message);
      return true;
    case TABLE_STORES_MESSAGE:
      HandleTableStores(context, message);
      return true;
    case TABLE_STORE_SECOND_MESSAGE:
      HandleTableStoreSecond(context, message);
      return true;
    case TABLE_PROBE_MESSAGE:
      HandleTableProbe(context, message);
      return true;
    case TABLE_ANSWER_MESSAGE:
      HandleTableAnswer(context, message);
      return true;
    default:
      return false;
  }
}

}  // namespace quorvane
