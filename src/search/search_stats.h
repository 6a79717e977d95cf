#pragma once
// Process-wide search counters shared by every job of the process.
#include <cstdint>

namespace quorvane {

struct SearchStats {
  uint64_t totalNodes = 0;  // nodes entered by the job search (not those inside AlphaBeta)
  // Every node searched since the process started, counted where nodeSerial counts (each node the
  // job search enters and each AlphaBeta entry, quiescence included) but never reset and never
  // wrapping: the figure of the process's search statistics.
  uint64_t allNodes = 0;
};

extern SearchStats searchStats;

// Counts up on every entry into AlphaBeta and every node the job search enters.
extern uint32_t nodeSerial;

inline void ResetStats() { searchStats.totalNodes = 0; }
inline uint64_t TotalNodes() { return searchStats.totalNodes; }

}  // namespace quorvane
