#pragma once
// Taking back a piece of work its receiver refused (WORK_REFUSED_MESSAGE): the father searches the
// move itself and never gives it away again. A move the father's loop has already passed, or one
// a father waiting in NODE_AWAIT_REMOTE still misses, is searched before the father finishes.
#include "distributed/handler_context.h"
#include "frame/message.h"

namespace quorvane {

enum class RefusalOutcome {
  REJECTED,   // the payload is malformed or names no work id; logged
  NOT_FOUND,  // no live father holds that work (it was stopped or finished meanwhile)
  RETURNED,   // the move is the father's own again
};

RefusalOutcome TakeBackRefusedWork(const HandlerContext& context, const Message& message);

}  // namespace quorvane
