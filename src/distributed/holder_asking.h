#pragma once
// Asking the holders of a waiting node's moves for work (adaptive policy).
//
// A job whose top node has all its moves searched or given away waits for the processes that
// hold the given ones. Rather than idle, its process asks those holders for work: a piece taken
// from a holder of one of the node's moves lies inside that move's sub-tree, so searching it
// brings the node's own answer nearer. The holders are asked in turn, one request at a time; a
// holder that had nothing is not asked again until the node's set of held moves changes, and once
// every holder has refused the process waits that long or for a short pause before the next
// round.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/communicator.h"
#include "frame/rank_clock.h"
#include "search/chess_job.h"
#include "search/search_node.h"

namespace quorvane {

// The pause after every holder of a waiting node has refused, in microseconds.
constexpr int64_t HOLDER_PAUSE_US = 100;

// The job's top node waits (NODE_AWAIT_REMOTE) for the moves it gave away.
bool TopNodeWaits(const ChessJob& job);
// The same, with at least one move still held elsewhere.
bool WaitsForHeldMoves(const ChessJob& job);

class HolderAsking {
 public:
  // The pauses are read on the rank's clock.
  explicit HolderAsking(RankClock& rankClock = SteadyRankClock()) : clock(&rankClock) {}

  // The holder to ask next about the waiting node `n` of a process of `size` ranks, rotating over
  // the holders of its held moves; -1 when every holder has refused since the held set last
  // changed and the pause after the last refusal has not passed yet.
  int32_t Next(const SearchNode& n, int32_t ownRank, int32_t size);
  // Sends WORK_REQUEST_MESSAGE to the next holder (Next); false when none is to be asked now.
  bool AskNext(Communicator& communicator, const SearchNode& n);
  // The holder asked last had no work.
  void NoteRefusal(int32_t rank);
  // Forgets every refusal and the rotation (a new search).
  void Reset();

 private:
  static uint64_t HeldSignature(const SearchNode& n);

  std::vector<uint8_t> refused;  // by rank, since the held set last changed
  uint64_t signature = 0;
  int32_t lastAsked = -1;
  RankClock* clock;
  bool pausing = false;  // a refusal has started a pause, which ends at pauseEndNs
  int64_t pauseEndNs = 0;
};

}  // namespace quorvane
