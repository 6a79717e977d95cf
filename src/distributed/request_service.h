#pragma once
// Serving other processes from inside a search step (adaptive policy). A busy process reads its
// messages between search steps, and one step can run a whole sequential sub-search; the roles'
// service hooks (search/search_hooks.h) call this every few hundred nodes instead.
//
// Only what is safe between two nodes is done here: a work request is answered (giving work reads
// the node stacks and marks the given move) and a table store is written into the table. Every
// other message stays queued, in its order, for the loop after the step; the step then ends early
// (see the roles' step loops), so results and stops wait at most one node.
#include "distributed/handler_context.h"

namespace quorvane {

void ServeUrgentMessages(const HandlerContext& context);

}  // namespace quorvane
