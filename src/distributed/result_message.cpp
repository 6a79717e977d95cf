/*
 * A search result travels as a fixed block of fields at set offsets, followed by four bytes for
 * each move of its line. Encoder and decoder must agree on each offset, so a change to one needs
 * the same change in the other. BuildResultLine prepares the moves on the sending side, before
 * encoding.
 */
#include "distributed/result_message.h"

#include "distributed/byte_codec.h"

namespace quorvane {

using namespace codec;

// `out` needs room for the fixed part, the moves and the trailing bytes. A line length out of
// range returns 0 with nothing written.
int EncodeResultMessage(const ResultMessage& r, uint8_t* out) {
  if (r.lineLength < 0 || r.lineLength > RESULT_MAX_LINE_MOVES) return 0;
  PutU64(out + 0, r.nodeCount);
  PutI32(out + 8, r.workId);
  PutI16(out + 12, r.fatherPly);
  PutI16(out + 14, r.value);
  PutI32(out + 16, r.fatherState);
  PutI32(out + 20, r.childIndex);
  // Gaps are zeroed so that no old buffer content is sent; the decoder skips them.
  PutZeros(out + 24, 4);
  PutI32(out + 28, r.lineLength);
  PutI32(out + 32, r.searchId);
  PutU32(out + 36, r.fatherHandle);
  PutU64(out + 40, r.fatherKey);
  PutU8(out + 48, r.fatherCastling);
  PutU8(out + 49, r.fatherEnPassant);
  PutZeros(out + 50, 6);
  for (int i = 0; i < r.lineLength; ++i) PutMove(out + RESULT_FIXED_BYTES + 4 * i, r.line[i]);
  PutZeros(out + RESULT_FIXED_BYTES + 4 * r.lineLength, RESULT_TRAILING_BYTES);
  return ResultMessageLength(r.lineLength);
}

bool DecodeResultMessage(const uint8_t* data, int32_t length, ResultMessage* out) {
  // This check comes first because the line length itself is read from the fixed part.
  if (length < RESULT_FIXED_BYTES) return false;
  const int32_t lineLength = GetI32(data + 28);
  if (lineLength < 0 || lineLength > RESULT_MAX_LINE_MOVES) return false;
  // The range check above keeps the product small and the moves inside `out->line`. A line of 3
  // moves needs 12 bytes after the fixed part; further bytes are accepted and ignored. Up to here
  // `out` is untouched, so a failed decode leaves it as it was.
  if (length - RESULT_FIXED_BYTES < 4 * lineLength) return false;

  out->nodeCount = GetU64(data + 0);
  out->workId = GetI32(data + 8);
  out->fatherPly = GetI16(data + 12);
  out->value = GetI16(data + 14);
  out->fatherState = GetI32(data + 16);
  out->childIndex = GetI32(data + 20);
  out->lineLength = lineLength;
  out->searchId = GetI32(data + 32);
  out->fatherHandle = GetU32(data + 36);
  out->fatherKey = GetU64(data + 40);
  out->fatherCastling = GetU8(data + 48);
  out->fatherEnPassant = GetU8(data + 49);
  for (int i = 0; i < lineLength; ++i) out->line[i] = GetMove(data + RESULT_FIXED_BYTES + 4 * i);
  return true;
}

// The copy stops at the end marker, the slot count or the capacity, whichever comes first. A
// working line of 3 moves with room for 8 gives length 3 with its first move replaced by
// `lastPathMove`; an empty or null one gives length 1.
ResultLineOutcome BuildResultLine(int32_t fatherPly, const Move* workingLine,
                                  int32_t workingLineSlots, Move lastPathMove, Move* line,
                                  int32_t lineCapacity) {
  ResultLineOutcome outcome;
  if (lineCapacity < 1) return outcome;

  if (fatherPly < RESULT_LINE_PLY_LIMIT) {
    int32_t limit = workingLine == nullptr ? 0 : workingLineSlots;
    if (limit > lineCapacity) limit = lineCapacity;
    int32_t copied = 0;
    while (copied < limit && workingLine[copied].from != NO_MOVE) {
      line[copied] = workingLine[copied];
      ++copied;
    }
    if (copied == 0) outcome.diagnostics |= RESULT_LINE_START_DELETED;
    if (!SameSquares(line[0], lastPathMove)) outcome.diagnostics |= RESULT_LINE_NOT_CLEAR;
    // MergeDecodedResult takes the first move as the father's new best move, so it is set from the
    // path whatever the working line held.
    line[0] = lastPathMove;
    outcome.lineLength = copied == 0 ? 1 : copied;
  } else {
    // From this ply on the line is only the move itself; the merging side likewise leaves its
    // variation table alone there.
    line[0] = lastPathMove;
    outcome.lineLength = 1;
  }

  if (line[0].from == 0 && line[0].to == 0) outcome.diagnostics |= RESULT_LINE_EMPTY_MOVE;
  return outcome;
}

}  // namespace quorvane
