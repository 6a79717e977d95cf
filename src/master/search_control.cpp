/*
 * Turns node counts and scores into report text and derives the search speed. The text functions
 * write into the caller's buffer, cut to its size, and return it, so the result lives only as long
 * as that buffer.
 */
#include "master/search_control.h"

#include <cstdio>

namespace quorvane {

const char* NodeCountText(uint64_t nodes, char* buf, int size) {
  if (nodes >= 1000000) {
    // The padding spaces become zeros below: 12000345 gives "12   345", then "12000345".
    std::snprintf(buf, size_t(size), "%d%6d", int(nodes / 1000000), int(nodes % 1000000));
    for (char* p = buf; *p != '\0'; ++p) {
      if (*p == ' ') *p = '0';
    }
  } else {
    std::snprintf(buf, size_t(size), "%d", int(nodes));
  }
  return buf;
}

const char* ScoreText(int score, int alpha, int beta, char* buf, int size) {
  const char* bound = score >= beta ? " lowerbound" : (score <= alpha ? " upperbound" : "");
  if (score <= MATE_BASE && score >= MATE_BASE - MATE_SCORE_PLIES) {
    // The side to move mates at ply MATE_BASE - score: the move that mates is its (p + 1) / 2-th.
    std::snprintf(buf, size_t(size), "mate %d%s", (MATE_BASE - score + 1) / 2, bound);
  } else if (score >= -MATE_BASE && score <= MATE_SCORE_PLIES - MATE_BASE) {
    // Mated at ply 4, the score is 4 - MATE_BASE, which gives "mate -2".
    std::snprintf(buf, size_t(size), "mate %d%s", -((score + MATE_BASE + 1) / 2), bound);
  } else {
    std::snprintf(buf, size_t(size), "cp %d%s", score, bound);
  }
  return buf;
}

long NodesPerSecond(uint64_t nodes, int32_t elapsedMilliseconds) {
  // Past this test the divisor is at least 1; 2999 ms counts as 2 seconds.
  if (elapsedMilliseconds <= 1000) return 0;
  return long(nodes / uint64_t(elapsedMilliseconds / 1000));
}

}  // namespace quorvane
