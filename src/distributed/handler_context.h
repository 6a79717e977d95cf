#pragma once
// What the message handlers shared by master and workers work on: the calling process's own job
// list, table, search-position job, work-id counter and WORK_MESSAGE buffer. Each role fills one
// context from its own state and passes it to GiveWork, MergeResult, StopJob and the table
// handlers; the handlers keep no state of their own between messages.
#include <cstdint>

#include "distributed/work_id.h"
#include "frame/communicator.h"
#include "search/chess_job.h"
#include "search/transposition_table.h"

namespace quorvane {

// Running totals of the handlers' work, for the summary a role writes to its log when it ends.
struct HandlerCounters {
  uint32_t workGiven = 0;
  uint32_t resultsMerged = 0;
  uint32_t cutOffs = 0;  // results that reached the father's beta
  uint32_t jobsStopped = 0;
  uint32_t requestsAnsweredEarly = 0;  // answered from inside a search step
};

struct HandlerContext {
  Communicator* communicator = nullptr;
  JobList* jobs = nullptr;
  TranspositionTable* table = nullptr;       // may be null before the first table exists
  const ChessJob* searchPosition = nullptr;  // its searchTag and searchId go out with work
  WorkIdCounter* workIds = nullptr;
  uint8_t* workPayload = nullptr;  // room for WORK_MAX_BYTES
  // Set on the master only: a result that improves a root node is stored here and reported as
  // an "info score" line.
  int16_t* rootScore = nullptr;
  HandlerCounters* counters = nullptr;  // optional

  int32_t Rank() const { return communicator != nullptr ? communicator->Rank() : 0; }
};

}  // namespace quorvane
