/*
 * Handles the return of a piece of work at both ends. For the holder, IsStalePiece tells whether a
 * piece has been overtaken by a raised bound, and SendHandBack returns one to its giver. For the
 * giver, TakeBackRefusedWork finds the father by handle and marks the move as not given, so that
 * it is searched here.
 */
#include "distributed/refused_work.h"

#include "distributed/wire/work_refused_message.h"
#include "search/node_stack.h"
#include "search/search_node.h"

namespace quorvane {

RefusalOutcome TakeBackRefusedWork(const HandlerContext& context, const Message& message) {
  const int rank = context.Rank();
  const int32_t holder = message.header.source;
  WorkRefusal refusal;
  // The id is read only after decoding succeeded. One that marks a move as not held is rejected,
  // as it could match a move that was never given.
  if (!DecodeWorkRefusal(message.data, message.header.length, &refusal) ||
      !HeldRemotely(refusal.workId)) {
    CommPrint{}.Print(rank, "protocol error: refusal of %d bytes from %d ignored\n",
                      message.header.length, holder);
    return RefusalOutcome::REJECTED;
  }
  ChessJob* job = nullptr;
  SearchNode* father = FindNode(
      context, [&](const SearchNode& n) { return n.handle == refusal.fatherHandle; }, &job);
  // Handles are unique: a father found without the move refused means nothing to take back.
  if (father == nullptr) return RefusalOutcome::NOT_FOUND;
  int32_t total = father->moveCount + father->captureCount;
  if (total > MAX_MOVES) total = MAX_MOVES;
  for (int32_t i = 0; i < total; ++i) {
    // Both id and sender must match, so a late refusal leaves alone a move that has been answered
    // or given again since.
    if (father->remoteId[i] != refusal.workId || father->remoteRank[i] != holder) continue;
    father->remoteId[i] = REMOTE_NOT_GIVEN;
    father->remoteRank[i] = REMOTE_RANK_KEPT;
    CommPrint{}.Print(rank, "work %d (move %d) refused by %d: searched here\n", refusal.workId, i,
                      holder);
    return RefusalOutcome::RETURNED;
  }
  return RefusalOutcome::NOT_FOUND;
}

bool IsStalePiece(const ChessJob& job) {
  // With searchedNwAlpha 20, a fatherNwAlpha of 35 makes the piece stale and one of 20 does not. A
  // researched piece or one with an empty stack never counts as stale.
  return job.fromWork && !job.work.researched && !job.stack.Empty() &&
         job.work.fatherNwAlpha > job.work.searchedNwAlpha;
}

void SendHandBack(Communicator& communicator, const ChessJob& job) {
  WorkRefusal refusal;
  refusal.workId = int32_t(job.workId);
  refusal.fatherHandle = job.work.fatherHandle;
  refusal.childIndex = int32_t(job.work.childIndex);
  refusal.searchId = job.searchId;
  uint8_t payload[WORK_REFUSED_BYTES];
  // The payload is filled while the arguments are evaluated, so it is complete before SendPayload
  // runs.
  SendPayload(communicator, WORK_REFUSED_MESSAGE, job.work.giverRank, payload,
              EncodeWorkRefusal(refusal, payload));
}

}  // namespace quorvane
