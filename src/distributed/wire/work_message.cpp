/*
 * Turns a handed-over sub-tree into bytes and back: a block of fixed fields about the father node,
 * then the moves of the path. lastPathIndex governs the variable part; it is an index, not a
 * count, so a path has at least one move and both directions add 1 before looping.
 * DecodeWorkMessage is the full reader, while DecodeWorkName is the fallback that still identifies
 * the work when the full reader rejects the payload.
 */
#include "distributed/wire/work_message.h"

#include "distributed/wire/record_codec.h"

namespace quorvane {

using namespace codec;
namespace W = work_layout;

int EncodeWorkMessage(const WorkMessage& w, uint8_t* out) {
  // Checked before the first write, because the index bounds both the reads from w.path and the
  // bytes written to out. The largest value accepted is 49, which means 50 moves.
  if (w.lastPathIndex < 0 || w.lastPathIndex >= WORK_MAX_PATH_MOVES) return 0;
  PutI32(out + W::WORK_ID, w.workId);
  PutI16(out + W::FATHER_PLY, w.fatherPly);
  PutI16(out + W::FATHER_DEPTH, w.fatherDepth);
  PutI16(out + W::FATHER_NULL_DEPTH, w.fatherNullDepth);
  PutI16(out + W::FATHER_ALPHA, w.fatherAlpha);
  PutI16(out + W::FATHER_BETA, w.fatherBeta);
  PutI16(out + W::FATHER_NW_ALPHA, w.fatherNwAlpha);
  PutI16(out + W::FATHER_NW_BETA, w.fatherNwBeta);
  PutI16(out + W::FATHER_BEST_SCORE, w.fatherBestScore);
  PutI32(out + W::FATHER_STATE, w.fatherState);
  PutI32(out + W::LAST_PATH_INDEX, w.lastPathIndex);
  PutI32(out + W::CHILD_INDEX, w.childIndex);
  PutI32(out + W::BASE_SEARCH_ID, w.baseSearchId);
  PutU8(out + W::FATHER_NODE_TYPE, w.fatherNodeType);
  // Bytes 37 to 39 separate the one-byte node type from the next 4-byte field; zeroing them makes
  // the payload depend only on the message.
  PutZeros(out + W::FATHER_NODE_TYPE_PADDING, 3);
  PutI32(out + W::FATHER_CARRY_A, w.fatherCarryA);
  PutI32(out + W::FATHER_CARRY_B, w.fatherCarryB);
  PutU32(out + W::SEARCH_TAG, w.searchTag);
  PutI32(out + W::SEARCH_ID, w.searchId);
  PutU32(out + W::FATHER_FLAGS, w.fatherFlags);
  PutU32(out + W::FATHER_PARENT_FLAGS, w.fatherParentFlags);
  // B comes before A here, the reverse of the carry pair above: B lies at offset 64 and A at 68.
  PutI32(out + W::FATHER_EXTRA_B, w.fatherExtraB);
  PutI32(out + W::FATHER_EXTRA_A, w.fatherExtraA);
  PutMove(out + W::FATHER_TABLE_AUX_MOVE, w.fatherTableAuxMove);
  PutMove(out + W::FATHER_CURRENT_MOVE, w.fatherCurrentMove);
  PutU32(out + W::FATHER_HANDLE, w.fatherHandle);
  const int moves = w.lastPathIndex + 1;
  for (int i = 0; i < moves; ++i) PutMove(out + W::PATH + MOVE_BYTES * i, w.path[i]);
  // The zeros start right behind the last move. With lastPathIndex 2, three moves fill bytes 84 to
  // 95, the zeros 96 to 103, and the length is 104.
  PutZeros(out + W::PATH + MOVE_BYTES * moves, WORK_TRAILING_BYTES);
  return WorkMessageLength(w.lastPathIndex);
}

// Needs only the 84 fixed bytes and does not look at lastPathIndex, so it succeeds on a payload
// whose index is out of range or whose path is cut short. Below 84 bytes it fails just as the full
// decoder does.
bool DecodeWorkName(const uint8_t* data, int32_t length, WorkMessage* out) {
  if (length < WORK_FIXED_BYTES) return false;
  out->workId = GetI32(data + W::WORK_ID);
  out->childIndex = GetI32(data + W::CHILD_INDEX);
  out->searchId = GetI32(data + W::SEARCH_ID);
  out->fatherHandle = GetU32(data + W::FATHER_HANDLE);
  return true;
}

bool DecodeWorkMessage(const uint8_t* data, int32_t length, WorkMessage* out) {
  if (length < WORK_FIXED_BYTES) return false;
  const int32_t lastPathIndex = GetI32(data + W::LAST_PATH_INDEX);
  // This bound keeps the path loop below inside out->path, and it also keeps the addition and
  // multiplication that follow small.
  if (lastPathIndex < 0 || lastPathIndex >= WORK_MAX_PATH_MOVES) return false;
  const int32_t moves = lastPathIndex + 1;
  // For lastPathIndex 0 the payload must have 84 + 4 = 88 bytes, 8 fewer than the encoder sends.
  if (length - WORK_FIXED_BYTES < MOVE_BYTES * moves) return false;

  out->workId = GetI32(data + W::WORK_ID);
  out->fatherPly = GetI16(data + W::FATHER_PLY);
  out->fatherDepth = GetI16(data + W::FATHER_DEPTH);
  out->fatherNullDepth = GetI16(data + W::FATHER_NULL_DEPTH);
  out->fatherAlpha = GetI16(data + W::FATHER_ALPHA);
  out->fatherBeta = GetI16(data + W::FATHER_BETA);
  out->fatherNwAlpha = GetI16(data + W::FATHER_NW_ALPHA);
  out->fatherNwBeta = GetI16(data + W::FATHER_NW_BETA);
  out->fatherBestScore = GetI16(data + W::FATHER_BEST_SCORE);
  out->fatherState = GetI32(data + W::FATHER_STATE);
  // Stores the value already checked rather than reading it again, so it always agrees with the
  // number of moves copied.
  out->lastPathIndex = lastPathIndex;
  out->childIndex = GetI32(data + W::CHILD_INDEX);
  out->baseSearchId = GetI32(data + W::BASE_SEARCH_ID);
  out->fatherNodeType = GetU8(data + W::FATHER_NODE_TYPE);
  out->fatherCarryA = GetI32(data + W::FATHER_CARRY_A);
  out->fatherCarryB = GetI32(data + W::FATHER_CARRY_B);
  out->searchTag = GetU32(data + W::SEARCH_TAG);
  out->searchId = GetI32(data + W::SEARCH_ID);
  out->fatherFlags = GetU32(data + W::FATHER_FLAGS);
  out->fatherParentFlags = GetU32(data + W::FATHER_PARENT_FLAGS);
  out->fatherExtraB = GetI32(data + W::FATHER_EXTRA_B);
  out->fatherExtraA = GetI32(data + W::FATHER_EXTRA_A);
  out->fatherTableAuxMove = GetMove(data + W::FATHER_TABLE_AUX_MOVE);
  out->fatherCurrentMove = GetMove(data + W::FATHER_CURRENT_MOVE);
  out->fatherHandle = GetU32(data + W::FATHER_HANDLE);
  // Fills only the slots in use; later entries of out->path keep what they held, so readers must
  // stop at lastPathIndex.
  for (int i = 0; i < moves; ++i) out->path[i] = GetMove(data + W::PATH + MOVE_BYTES * i);
  return true;
}

}  // namespace quorvane
