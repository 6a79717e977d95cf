/*
 * Steps a job in a do-while loop, so even a slice that starts with messages queued makes one step
 * of progress before giving way.
 */
#include "search/job_slice.h"

#include "search/node_stack.h"
#include "search/search_node.h"

namespace quorvane {

void StepJobSlice(ChessJob& job, TranspositionTable* table, Communicator& communicator) {
  const bool endWhenMessagesWait = job.context->endSliceWhenMessagesWait;
  do {
    job.StepJob(&job.stack, table);
  } while (!job.stack.Empty() && (job.stack.TopNode()->state & NODE_WAITING_BITS) == 0 &&
           !(endWhenMessagesWait && communicator.HasQueuedMessages()));
}

}  // namespace quorvane
