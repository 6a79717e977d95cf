#pragma once
// Lines of moves as an interface reads them: only as far as every move is legal.
//
// The search ends a line where a king can be captured, so a stored line may go on past the end of
// the game (a mated side's move into check). Interfaces replay the lines they are given; these
// helpers replay a line on a copy of the position and stop before the first move that is not
// legal in the position reached.
#include "position/position.h"

namespace quorvane {

// Number of moves at the start of `line` (ended by NO_MOVE) that are legal one after the other
// from `start`, at most `limit`.
int LegalLineLength(const Position& start, const Move* line, int limit = 100);

// LineToText of the legal start of `line` (same buffer, same form: every move followed by a
// blank).
const char* LegalLineToText(const Position& start, const Move* line);

}  // namespace quorvane
