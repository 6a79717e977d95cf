#pragma once
// Answering a work request: one sub-tree of a running search, or NO_WORK_MESSAGE.
//
// Work comes only from a node that is in its move loop (waiting for the child of its current
// move, first search or re-search) and has finished its first move, only among the moves after
// the one it searches itself, and from the node nearest the root of each job. A job whose
// shallowest such node has nothing left to give offers nothing, whatever deeper nodes could.
#include <cstdint>

#include "distributed/handler_context.h"

namespace quorvane {

// Sends one WORK_MESSAGE or one NO_WORK_MESSAGE to `requester`. True when work was given.
bool GiveWork(const HandlerContext& context, int32_t requester);

}  // namespace quorvane
