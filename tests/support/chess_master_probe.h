#pragma once
// The tests' view of the chess master's own state: the search control, the game position and its
// history, and the helper's job list, which the master keeps to itself.
#include "master/chess_master.h"

namespace quorvane {

struct ChessMasterProbe {
  static SearchControl& Control(ChessMaster& master) { return master.searchControl; }
  static ChessJob& GameJob(ChessMaster& master) { return master.gameJob; }
  static auto& GameHistory(ChessMaster& master) { return master.gameHistory; }
  static JobList& HelperJobs(ChessMaster& master) { return master.helperJobs; }
};

}  // namespace quorvane
