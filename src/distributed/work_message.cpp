/*
 * Converts a piece of work to and from its byte payload: fixed fields first, then a path whose
 * length follows from lastPathIndex. The offsets are literals repeated in both functions, so a
 * moved field must change in both. Each direction checks lastPathIndex against the path array's
 * size before it copies a move.
 */
#include "distributed/work_message.h"

#include "distributed/byte_codec.h"

namespace quorvane {

using namespace codec;

int EncodeWorkMessage(const WorkMessage& w, uint8_t* out) {
  // Tested before the first write, so a return of 0 leaves out untouched; the caller takes 0 as
  // nothing to send.
  if (w.lastPathIndex < 0 || w.lastPathIndex >= WORK_MAX_PATH_MOVES) return 0;
  PutI32(out + 0, w.workId);
  PutI16(out + 4, w.fatherPly);
  PutI16(out + 6, w.fatherDepth);
  PutI16(out + 8, w.fatherNullDepth);
  PutI16(out + 10, w.fatherAlpha);
  PutI16(out + 12, w.fatherBeta);
  PutI16(out + 14, w.fatherNwAlpha);
  PutI16(out + 16, w.fatherNwBeta);
  PutI16(out + 18, w.fatherBestScore);
  PutI32(out + 20, w.fatherState);
  PutI32(out + 24, w.lastPathIndex);
  PutI32(out + 28, w.childIndex);
  PutZeros(out + 32, 4);
  PutU8(out + 36, w.fatherNodeType);
  PutZeros(out + 37, 3);
  PutI32(out + 40, w.fatherCarryA);
  PutI32(out + 44, w.fatherCarryB);
  PutU32(out + 48, w.searchTag);
  PutI32(out + 52, w.searchId);
  PutU32(out + 56, w.fatherFlags);
  PutU32(out + 60, w.fatherParentFlags);
  PutI32(out + 64, w.fatherExtraB);
  PutI32(out + 68, w.fatherExtraA);
  PutMove(out + 72, w.fatherTableAuxMove);
  PutMove(out + 76, w.fatherCurrentMove);
  PutU32(out + 80, w.fatherHandle);
  const int moves = w.lastPathIndex + 1;
  for (int i = 0; i < moves; ++i) PutMove(out + WORK_FIXED_BYTES + 4 * i, w.path[i]);
  // With lastPathIndex 2 the three moves fill bytes 84 to 95, these zeros 96 to 103, and the
  // returned length is 4 * 26 = 104.
  PutZeros(out + WORK_FIXED_BYTES + 4 * moves, WORK_TRAILING_BYTES);
  return WorkMessageLength(w.lastPathIndex);
}

bool DecodeWorkMessage(const uint8_t* data, int32_t length, WorkMessage* out) {
  if (length < WORK_FIXED_BYTES) return false;
  const int32_t lastPathIndex = GetI32(data + 24);
  if (lastPathIndex < 0 || lastPathIndex >= WORK_MAX_PATH_MOVES) return false;
  const int32_t moves = lastPathIndex + 1;
  // The range check above keeps 4 * moves at 200 or less, so it cannot overflow. For three moves a
  // length of 96 is enough, though the encoder sends 104.
  if (length - WORK_FIXED_BYTES < 4 * moves) return false;

  out->workId = GetI32(data + 0);
  out->fatherPly = GetI16(data + 4);
  out->fatherDepth = GetI16(data + 6);
  out->fatherNullDepth = GetI16(data + 8);
  out->fatherAlpha = GetI16(data + 10);
  out->fatherBeta = GetI16(data + 12);
  out->fatherNwAlpha = GetI16(data + 14);
  out->fatherNwBeta = GetI16(data + 16);
  out->fatherBestScore = GetI16(data + 18);
  out->fatherState = GetI32(data + 20);
  out->lastPathIndex = lastPathIndex;
  out->childIndex = GetI32(data + 28);
  // Bytes 32 to 35 and 37 to 39 are skipped, so their content never causes a failure.
  out->fatherNodeType = GetU8(data + 36);
  out->fatherCarryA = GetI32(data + 40);
  out->fatherCarryB = GetI32(data + 44);
  out->searchTag = GetU32(data + 48);
  out->searchId = GetI32(data + 52);
  out->fatherFlags = GetU32(data + 56);
  out->fatherParentFlags = GetU32(data + 60);
  out->fatherExtraB = GetI32(data + 64);
  out->fatherExtraA = GetI32(data + 68);
  out->fatherTableAuxMove = GetMove(data + 72);
  out->fatherCurrentMove = GetMove(data + 76);
  out->fatherHandle = GetU32(data + 80);
  for (int i = 0; i < moves; ++i) out->path[i] = GetMove(data + WORK_FIXED_BYTES + 4 * i);
  return true;
}

}  // namespace quorvane
