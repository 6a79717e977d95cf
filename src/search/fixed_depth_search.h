#pragma once
// One root search of a job to a fixed depth with a full window, stepped to completion the way an
// owner steps it. Used by the signature tool, the benchmarks and tests; the master's iterative
// deepening makes its roots itself.
#include <cstdint>

#include "search/chess_job.h"

namespace quorvane {

class TranspositionTable;

struct FixedDepthResult {
  int16_t score;   // from the side to move's view
  Move bestMove;   // NO_MOVE when the root has no legal move
  uint64_t nodes;  // nodeSerial increments: job-search nodes and alpha-beta entries
  bool cutOff;     // ended by the cut-off test before the root was done
};

// A test asked between two steps of the search (with its context); true ends the search there.
struct SearchCutOff {
  bool (*test)(void* context) = nullptr;
  void* context = nullptr;
};

// With a cut-off test, the search ends at the first step after which the test answers true and
// the root has a best move (one of its moves searched to the end): the job is unwound and its
// board taken back to the search position, and bestMove is the best root move found so far (its
// score is not a finished root's). Without one, or when the test never answers true, the root is
// searched to the end.
FixedDepthResult SearchToDepth(ChessJob& job, int depth, TranspositionTable* table,
                               SearchCutOff cutOff = {});

}  // namespace quorvane
