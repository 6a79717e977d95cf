#pragma once
// PromiseCheck: runs a seeded schedule on the simulator and checks what the engine promises a
// user and its own protocol, whatever the message order and the faults:
//   - the run ends (no search or isready hangs) within the schedule's virtual time limit;
//   - every go gets exactly one bestmove, legal in the position searched (and its ponder move,
//     when there is one, legal after it);
//   - every isready gets exactly one readyok, never before it was asked;
//   - no rank's log shows a protocol error or another fault the engine logs, and no rank refused
//     a piece of work as corrupt (refusals of work that overtook its search or outlived it are
//     races every message order allows);
//   - at every quiet point (see seeded_schedule.h) and at the end, every WORK_MESSAGE sent has
//     been answered (RESULT_MESSAGE or WORK_REFUSED_MESSAGE back to its giver) or stopped
//     (STOP_MESSAGE from the giver), and every rank is idle: no job on its list and no work
//     request waiting for its answer, unless a message to it is still on its way (a rank that
//     searched long without looking at its messages may read its stop only now).
#include <cstdint>
#include <string>
#include <vector>

#include "simulation/seeded_schedule.h"

namespace quorvane::simulation {

struct PromiseOutcome {
  std::vector<std::string> failures;  // one sentence each; empty when every promise held
  std::string transcript;             // the conversation with virtual times
  std::vector<std::string> logs;      // every rank's log
  uint64_t workMessages = 0;          // pieces of work sent over the whole run
  std::string trace;                  // every message sent, when asked for
  bool Passed() const { return failures.empty(); }
};

// `trace`: the outcome lists every message sent (time, ranks, kind, work id), for replays.
PromiseOutcome CheckPromises(const SeededSchedule& schedule, bool trace = false);

}  // namespace quorvane::simulation
