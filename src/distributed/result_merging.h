#pragma once
// Merging a RESULT_MESSAGE into the father node of the work it answers.
//
// The result's node count and score are folded in as a local child's would be: the move is marked
// finished, the father's null window and best score rise, the line goes into the principal
// variation. A score that reaches the father's beta is a cut-off: the nodes above the father are
// abandoned, the father finishes at once (its parent finds the score in its result slot, as after
// a local child), and every child it still has out at other processes is stopped.
#include <cstdint>

#include "distributed/handler_context.h"
#include "distributed/wire/result_message.h"
#include "frame/message.h"

namespace quorvane {

enum class MergeOutcome {
  REJECTED,   // malformed payload, logged
  NOT_FOUND,  // no such father or no child with that work id: an old result
  COUNTED,    // node count taken, the score did not matter (or did not improve)
  IMPROVED,   // new best score of the father
  CUT_OFF,    // the father finished
};

MergeOutcome MergeResult(const HandlerContext& context, const Message& message);

// The same on a decoded payload.
MergeOutcome MergeDecodedResult(const HandlerContext& context, const ResultMessage& result);

}  // namespace quorvane
