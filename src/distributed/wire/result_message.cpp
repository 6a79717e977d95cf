/*
 * Packs a finished piece of work's result into bytes, unpacks it again, and builds the move line
 * it carries. Encoding and decoding use the same offsets, so a field changed in one must change in
 * the other. The line length is the one value that sizes the payload: both directions check it
 * before touching any other field. BuildResultLine works on plain moves, and its length and line
 * are in the form EncodeResultMessage takes.
 */
#include "distributed/wire/result_message.h"

#include "distributed/wire/record_codec.h"

namespace quorvane {

using namespace codec;
namespace R = result_layout;

int EncodeResultMessage(const ResultMessage& r, uint8_t* out) {
  if (r.lineLength < 0 || r.lineLength > RESULT_MAX_LINE_MOVES) return 0;
  PutU64(out + R::NODE_COUNT, r.nodeCount);
  PutI32(out + R::WORK_ID, r.workId);
  PutI16(out + R::FATHER_PLY, r.fatherPly);
  PutI16(out + R::VALUE, r.value);
  PutI32(out + R::FATHER_STATE, r.fatherState);
  PutI32(out + R::CHILD_INDEX, r.childIndex);
  PutZeros(out + R::RESERVED, 4);
  PutI32(out + R::LINE_LENGTH, r.lineLength);
  PutI32(out + R::SEARCH_ID, r.searchId);
  PutU32(out + R::FATHER_HANDLE, r.fatherHandle);
  PutU64(out + R::FATHER_KEY, r.fatherKey);
  PutU8(out + R::FATHER_CASTLING, r.fatherCastling);
  PutU8(out + R::FATHER_EN_PASSANT, r.fatherEnPassant);
  PutZeros(out + R::UNUSED, 6);
  for (int i = 0; i < r.lineLength; ++i) PutMove(out + R::LINE + MOVE_BYTES * i, r.line[i]);
  // The zeros follow the last move written, not a fixed offset: with 2 moves they fill bytes 64 to
  // 75, and the length returned is 76.
  PutZeros(out + R::LINE + MOVE_BYTES * r.lineLength, RESULT_TRAILING_BYTES);
  return ResultMessageLength(r.lineLength);
}

bool DecodeResultMessage(const uint8_t* data, int32_t length, ResultMessage* out) {
  if (length < RESULT_FIXED_BYTES) return false;
  const int32_t lineLength = GetI32(data + R::LINE_LENGTH);
  if (lineLength < 0 || lineLength > RESULT_MAX_LINE_MOVES) return false;
  // Compares with the bytes left after the fixed fields, which cannot be negative here. A line of
  // 3 moves needs 56 + 12 = 68 bytes, although the encoder sends 80.
  if (length - RESULT_FIXED_BYTES < MOVE_BYTES * lineLength) return false;

  out->nodeCount = GetU64(data + R::NODE_COUNT);
  out->workId = GetI32(data + R::WORK_ID);
  out->fatherPly = GetI16(data + R::FATHER_PLY);
  out->value = GetI16(data + R::VALUE);
  out->fatherState = GetI32(data + R::FATHER_STATE);
  out->childIndex = GetI32(data + R::CHILD_INDEX);
  out->lineLength = lineLength;
  out->searchId = GetI32(data + R::SEARCH_ID);
  out->fatherHandle = GetU32(data + R::FATHER_HANDLE);
  out->fatherKey = GetU64(data + R::FATHER_KEY);
  out->fatherCastling = GetU8(data + R::FATHER_CASTLING);
  out->fatherEnPassant = GetU8(data + R::FATHER_EN_PASSANT);
  for (int i = 0; i < lineLength; ++i) out->line[i] = GetMove(data + R::LINE + MOVE_BYTES * i);
  return true;
}

ResultLineOutcome BuildResultLine(int32_t fatherPly, const Move* workingLine,
                                  int32_t workingLineSlots, Move lastPathMove, Move* line,
                                  int32_t lineCapacity) {
  ResultLineOutcome outcome;
  // Without a slot for the first move nothing is written, and the outcome stays at length 0 with
  // no diagnostics.
  if (lineCapacity < 1) return outcome;

  if (fatherPly < RESULT_LINE_PLY_LIMIT) {
    int32_t limit = workingLine == nullptr ? 0 : workingLineSlots;
    if (limit > lineCapacity) limit = lineCapacity;
    int32_t copied = 0;
    // The limit is tested first, so a null working line, whose limit is 0, is never dereferenced.
    while (copied < limit && workingLine[copied].from != NO_MOVE) {
      line[copied] = workingLine[copied];
      ++copied;
    }
    if (copied == 0) outcome.diagnostics |= RESULT_LINE_START_DELETED;
    // Must run before the overwrite below, which would make the two moves equal every time.
    if (!SameSquares(line[0], lastPathMove)) outcome.diagnostics |= RESULT_LINE_NOT_CLEAR;
    line[0] = lastPathMove;
    outcome.lineLength = copied == 0 ? 1 : copied;
  } else {
    line[0] = lastPathMove;
    outcome.lineLength = 1;
  }

  // By now line[0] is lastPathMove on both branches, so this tests the path's move, not the
  // working line's.
  if (line[0].from == 0 && line[0].to == 0) outcome.diagnostics |= RESULT_LINE_EMPTY_MOVE;
  return outcome;
}

}  // namespace quorvane
