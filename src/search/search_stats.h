#pragma once
// Process-wide search counters shared by every job of the process.
#include <cstdint>

namespace quorvane {

struct SearchStats {
  uint64_t totalNodes = 0;  // nodes entered by the job search (not those inside AlphaBeta)
};

extern SearchStats searchStats;

// Counts up on every entry into AlphaBeta and every node the job search enters.
extern uint32_t nodeSerial;

inline void ResetStats() { searchStats.totalNodes = 0; }
inline uint64_t TotalNodes() { return searchStats.totalNodes; }

}  // namespace quorvane
