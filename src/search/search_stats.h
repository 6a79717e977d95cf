#pragma once
// The search counters of one rank, shared by every job of the rank (search/search_context.h).
#include <cstdint>

namespace quorvane {

struct SearchStats {
  uint64_t totalNodes = 0;       // nodes entered by the job search (not those inside AlphaBeta)
  uint64_t allNodesAtReset = 0;  // allNodes at the last Reset
  // Every node searched since the rank started, counted where nodeSerial counts (each node the
  // job search enters and each AlphaBeta entry, quiescence included) but never reset and never
  // wrapping: the figure of the rank's search statistics.
  uint64_t allNodes = 0;

  void Reset() {
    totalNodes = 0;
    allNodesAtReset = allNodes;
  }
  // Every node searched since the last Reset: those the job search enters and those of the
  // sequential search below it, quiescence included. What "info nodes" shows and "go nodes"
  // limits.
  uint64_t TotalNodes() const { return allNodes - allNodesAtReset; }
};

}  // namespace quorvane
