#include "distributed/bound_updates.h"

#include "distributed/wire/bound_message.h"
#include "frame/comm_print.h"
#include "search/node_stack.h"

namespace quorvane {

int32_t SendBoundUpdates(Communicator& communicator, const SearchNode& father, int32_t searchId) {
  int32_t total = father.moveCount + father.captureCount;
  if (total > MAX_MOVES) total = MAX_MOVES;
  BoundUpdate update;
  update.searchId = searchId;
  update.nwAlpha = father.nwAlpha;
  uint8_t payload[BOUND_BYTES];
  int32_t sent = 0;
  for (int32_t i = 0; i < total; ++i) {
    if (!HeldRemotely(father.remoteId[i]) || father.remoteRank[i] < 0) continue;
    update.workId = father.remoteId[i];
    SendPayload(communicator, BOUND_MESSAGE, father.remoteRank[i], payload,
                EncodeBoundUpdate(update, payload));
    ++sent;
  }
  return sent;
}

namespace {

// A re-search runs with the father's window of its start. Its root's beta comes down to the
// father's new bound, so that the moves it has still to search are searched against that bound,
// and a score that reaches it ends the re-search: the father can use no more than "at most the
// bound". A root in its move loop whose own bound has reached the new beta is left to cut off as
// it stands.
void LowerResearchBeta(ChessJob& job, int16_t fatherNwAlpha) {
  SearchNode& root = *job.stack.first->node;
  const int16_t beta = int16_t(-fatherNwAlpha);
  const bool inMoveLoop =
      (root.state & (NODE_AWAIT_CHILD | NODE_AWAIT_RESEARCH | NODE_AWAIT_REMOTE)) != 0;
  if (beta >= root.beta || root.alpha >= beta || (inMoveLoop && root.nwAlpha >= beta)) return;
  root.beta = beta;
  if (root.entryBeta > beta) root.entryBeta = beta;
  if (root.nwBeta > beta) root.nwBeta = beta;
}

// Raises the bound of `job`, the work the update names.
BoundOutcome Raise(ChessJob& job, const BoundUpdate& update, int32_t giver, int32_t rank) {
  WorkFields& w = job.work;
  if (update.nwAlpha >= w.fatherBeta) {
    CommPrint{}.Print(rank, "protocol error: bound %d of work %d from %d at or above beta %d\n",
                      int(update.nwAlpha), update.workId, giver, int(w.fatherBeta));
    return BoundOutcome::REJECTED;
  }
  if (update.nwAlpha <= w.fatherNwAlpha) return BoundOutcome::UNCHANGED;
  w.fatherNwAlpha = update.nwAlpha;
  w.fatherNwBeta = int16_t(update.nwAlpha + 1);
  if (w.researched && job.stack.first != nullptr) LowerResearchBeta(job, update.nwAlpha);
  return BoundOutcome::RAISED;
}

}  // namespace

BoundOutcome ApplyBoundUpdate(const HandlerContext& context, const Message& message) {
  const int32_t rank = context.Rank();
  BoundUpdate update;
  if (!DecodeBoundUpdate(message.data, message.header.length, &update) ||
      !HeldRemotely(update.workId)) {
    CommPrint{}.Print(rank, "protocol error: bound of %d bytes from %d ignored\n",
                      message.header.length, message.header.source);
    return BoundOutcome::REJECTED;
  }
  const int32_t giver = message.header.source;
  BoundOutcome outcome = BoundOutcome::NOT_FOUND;
  AnyJob(context, [&](ChessJob& job) {
    if (!job.fromWork || job.work.giverRank != giver || int32_t(job.workId) != update.workId ||
        job.searchId != update.searchId) {
      return false;
    }
    outcome = Raise(job, update, giver, rank);
    return true;
  });
  return outcome;
}

}  // namespace quorvane
