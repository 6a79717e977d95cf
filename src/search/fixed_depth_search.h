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
};

FixedDepthResult SearchToDepth(ChessJob& job, int depth, TranspositionTable* table);

}  // namespace quorvane
