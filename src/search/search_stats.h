#pragma once
// Process-wide search counters shared by every job of the process.
#include <cstdint>

namespace quorvane {

struct SearchStats {
  uint64_t totalNodes = 0;       // nodes entered by the job search (not those inside AlphaBeta)
  uint64_t allNodesAtReset = 0;  // allNodes at the last ResetStats
  // Every node searched since the process started, counted where nodeSerial counts (each node the
  // job search enters and each AlphaBeta entry, quiescence included) but never reset and never
  // wrapping: the figure of the process's search statistics.
  uint64_t allNodes = 0;
};

extern SearchStats searchStats;

// Counts up on every entry into AlphaBeta and every node the job search enters.
extern uint32_t nodeSerial;

inline void ResetStats() {
  searchStats.totalNodes = 0;
  searchStats.allNodesAtReset = searchStats.allNodes;
}
// Every node searched since the last ResetStats: those the job search enters and those of the
// sequential search below it, quiescence included. What "info nodes" shows and "go nodes" limits.
inline uint64_t TotalNodes() { return searchStats.allNodes - searchStats.allNodesAtReset; }

}  // namespace quorvane
