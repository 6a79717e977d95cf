#pragma once
// Consistency check of a position: cells against piece lists and counts, one king per side,
// and the three keys recomputed from scratch equal to the incremental ones.
#include "position/position.h"

namespace quorvane {

bool PositionIsConsistent(const Position& pos);

}  // namespace quorvane

#if defined(QUORVANE_SELF_CHECK)
#include <cassert>
#define QUORVANE_CHECK_POSITION(pos) assert(::quorvane::PositionIsConsistent(pos))
#else
#define QUORVANE_CHECK_POSITION(pos) ((void)0)
#endif
