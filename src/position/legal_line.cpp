#include "position/legal_line.h"

#include <cstring>

#include "position/make_move.h"
#include "position/notation.h"
#include "position/setup.h"

namespace quorvane {
namespace {

constexpr int LINE_ROOM = 128;

// Scratch of one call (the text buffer is LineToText's): nothing here lives from one call to the
// next, so every rank of a process may share them.
Position replay;  // the position a line is replayed on
Move legalLine[LINE_ROOM + 1];

}  // namespace

int LegalLineLength(const Position& start, const Move* line, int limit) {
  if (limit > LINE_ROOM) limit = LINE_ROOM;
  replay = start;
  int n = 0;
  for (; n < limit && line[n].from != NO_MOVE; ++n) {
    char token[8];
    std::strncpy(token, MoveToText(line[n]), sizeof token - 1);
    token[sizeof token - 1] = '\0';
    Move move;
    if (!ParseLegalMove(replay, token, false, &move)) break;
    int16_t captured = 0;
    MakeMove(replay, move, captured, replay.castlingRights, replay.enPassantFile,
             replay.sideToMove);
    replay.sideToMove = uint8_t(1 - replay.sideToMove);
  }
  return n;
}

const char* LegalLineToText(const Position& start, const Move* line) {
  const int n = LegalLineLength(start, line, LINE_ROOM);
  for (int i = 0; i < n; ++i) legalLine[i] = line[i];
  legalLine[n] = NoMove();
  return LineToText(legalLine);
}

}  // namespace quorvane
