#pragma once
// One slice of a job's search, as a role steps it once per turn of its loop.
#include "frame/communicator.h"
#include "search/chess_job.h"
#include "search/transposition_table.h"

namespace quorvane {

// Steps the job's search until its stack is empty or its top node waits, or, when the job's
// search context says so (endSliceWhenMessagesWait), as soon as messages wait in the queue of
// `communicator`: the service hook has taken them in, and a result or a stop may concern this
// very search.
void StepJobSlice(ChessJob& job, TranspositionTable* table, Communicator& communicator);

}  // namespace quorvane
