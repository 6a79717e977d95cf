#pragma once
// Keeping the holders of given moves up to date with their father's bound (adaptive policy).
//
// A piece of work goes out with the father's nwAlpha of that moment. Its holder searches it
// against that bound with a null window, and once more with the father's full window when it
// fails high. When the father's bound rises meanwhile (a move searched here or a merged result
// beats it), that full window is out of date: the re-search works out an exact value where the
// father needs only to know whether the move beats its new bound. In one process the move would
// have been searched against the new bound from the start. Every raise of a father's nwAlpha
// therefore goes to the holders of its moves; a holder's re-search then starts from the new
// bound, and one under way has the beta of its root lowered to it.
#include <cstdint>

#include "distributed/handler_context.h"
#include "frame/message.h"
#include "search/search_node.h"

namespace quorvane {

// Sends the father's nwAlpha to the holder of each of its moves held elsewhere; the number sent.
// Only the adaptive policy calls it.
int32_t SendBoundUpdates(Communicator& communicator, const SearchNode& father, int32_t searchId);

enum class BoundOutcome { REJECTED, NOT_FOUND, RAISED, UNCHANGED };

// Raises the father's bound on the job whose work the message names (giver, work id, search id,
// as for a stop), among the context's jobs and helper jobs, and lowers the beta of its re-search
// when one runs. A bound that is not above the job's is left alone; one at or above the father's
// beta is refused: the father would have cut off and stopped the work instead.
BoundOutcome ApplyBoundUpdate(const HandlerContext& context, const Message& message);

}  // namespace quorvane
