#pragma once
// Coordinate notation: e2e4, e7e8q.
#include "position/position.h"

namespace quorvane {

// Each returns a process-wide buffer that stays valid until the next call of either writer.
const char* MoveToText(Move move);
const char* LineToText(const Move* line);

// Reads the first four characters as two squares and derives the flags from the position.
Move MoveFromText(const Position& pos, const char* token, bool markCaptures);

}  // namespace quorvane
