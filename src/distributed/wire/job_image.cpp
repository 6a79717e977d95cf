/*
 * Turns a job into its fixed-size byte image and back, one field at a time, so neither struct
 * padding nor the host's layout reaches the wire. Encoding clears the whole image first and then
 * lays each field over the zeros. Decoding has two stages: DecodeJobPosition makes all the checks
 * and reads what every receiver needs, and DecodeJobImage adds the path, the PV table, the work
 * fields and the job id. Writer and reader share the offsets of job_layout, so a field changed on
 * one side must change on the other.
 */
#include "distributed/wire/job_image.h"

#include "distributed/wire/new_search_message.h"
#include "distributed/wire/record_codec.h"

namespace quorvane {

using namespace codec;
namespace L = job_layout;

namespace {

// Offsets count from the start of the image, not of the work group, so out is the same pointer
// EncodeJobImage got. The group has a gap: the handle ends at 2828 and nodeCount starts at 2832.
// Those four bytes are not written here and rely on the image having been cleared before.
void PutWorkFields(uint8_t* out, const JobWorkFields& w) {
  PutI32(out + L::FATHER_STATE, w.fatherState);
  PutU32(out + L::FATHER_NODE_TYPE, w.fatherNodeType);
  PutI16(out + L::FATHER_BEST_SCORE, w.fatherBestScore);
  PutI16(out + L::FATHER_ALPHA, w.fatherAlpha);
  PutI16(out + L::FATHER_BETA, w.fatherBeta);
  PutI16(out + L::FATHER_PLY, w.fatherPly);
  PutI16(out + L::FATHER_DEPTH, w.fatherDepth);
  PutI16(out + L::FATHER_NULL_DEPTH, w.fatherNullDepth);
  PutI16(out + L::FATHER_NW_ALPHA, w.fatherNwAlpha);
  PutI16(out + L::FATHER_NW_BETA, w.fatherNwBeta);
  PutI32(out + L::FATHER_CARRY_A, w.fatherCarryA);
  PutI32(out + L::FATHER_CARRY_B, w.fatherCarryB);
  PutI32(out + L::CHILD_INDEX, w.childIndex);
  PutU32(out + L::FATHER_FLAGS, w.fatherFlags);
  PutU32(out + L::FATHER_PARENT_FLAGS, w.fatherParentFlags);
  PutI32(out + L::FATHER_EXTRA_B, w.fatherExtraB);
  PutI32(out + L::FATHER_EXTRA_A, w.fatherExtraA);
  PutMove(out + L::FATHER_TABLE_AUX_MOVE, w.fatherTableAuxMove);
  PutMove(out + L::FATHER_CURRENT_MOVE, w.fatherCurrentMove);
  PutMove(out + L::BEST_MOVE, w.bestMove);
  PutI16(out + L::VALUE, w.value);
  PutI16(out + L::GIVER_RANK, w.giverRank);
  PutU32(out + L::FATHER_HANDLE, w.fatherHandle);
  PutU64(out + L::NODE_COUNT, w.nodeCount);
  PutU32(out + L::RESEARCHED, w.researched);
}

// Mirror of PutWorkFields, with the same widths and signedness. It checks neither length nor
// values: the caller must already know that data holds a whole image.
void GetWorkFields(const uint8_t* data, JobWorkFields* w) {
  w->fatherState = GetI32(data + L::FATHER_STATE);
  w->fatherNodeType = GetU32(data + L::FATHER_NODE_TYPE);
  w->fatherBestScore = GetI16(data + L::FATHER_BEST_SCORE);
  w->fatherAlpha = GetI16(data + L::FATHER_ALPHA);
  w->fatherBeta = GetI16(data + L::FATHER_BETA);
  w->fatherPly = GetI16(data + L::FATHER_PLY);
  w->fatherDepth = GetI16(data + L::FATHER_DEPTH);
  w->fatherNullDepth = GetI16(data + L::FATHER_NULL_DEPTH);
  w->fatherNwAlpha = GetI16(data + L::FATHER_NW_ALPHA);
  w->fatherNwBeta = GetI16(data + L::FATHER_NW_BETA);
  w->fatherCarryA = GetI32(data + L::FATHER_CARRY_A);
  w->fatherCarryB = GetI32(data + L::FATHER_CARRY_B);
  w->childIndex = GetI32(data + L::CHILD_INDEX);
  w->fatherFlags = GetU32(data + L::FATHER_FLAGS);
  w->fatherParentFlags = GetU32(data + L::FATHER_PARENT_FLAGS);
  w->fatherExtraB = GetI32(data + L::FATHER_EXTRA_B);
  w->fatherExtraA = GetI32(data + L::FATHER_EXTRA_A);
  w->fatherTableAuxMove = GetMove(data + L::FATHER_TABLE_AUX_MOVE);
  w->fatherCurrentMove = GetMove(data + L::FATHER_CURRENT_MOVE);
  w->bestMove = GetMove(data + L::BEST_MOVE);
  w->value = GetI16(data + L::VALUE);
  w->giverRank = GetI16(data + L::GIVER_RANK);
  w->fatherHandle = GetU32(data + L::FATHER_HANDLE);
  w->nodeCount = GetU64(data + L::NODE_COUNT);
  w->researched = GetU32(data + L::RESEARCHED);
}

}  // namespace

// out needs room for all JOB_IMAGE_BYTES. Counts are written as they stand, so an image with a
// history or piece count out of range is still produced and fails only when decoded. Of the game
// history just the count goes in; its records travel separately.
int EncodeJobImage(const JobImage& j, uint8_t* out) {
  // References, reserved bytes and the slack after the last field of each group stay 0.
  PutZeros(out, JOB_IMAGE_BYTES);

  for (int i = 0; i < BOARD_CELLS; ++i) PutU16(out + L::CELLS + 2 * i, j.boardCells[i]);
  PutU8(out + L::EN_PASSANT_FILE, j.enPassantFile);
  PutU8(out + L::CASTLING_RIGHTS, j.castlingRights);
  PutU8(out + L::SIDE_TO_MOVE, j.sideToMove);
  // Every slot is written, used or not, which keeps the fields behind the path at fixed offsets:
  // the last of 50 records starts at 416 + 24 * 49 = 1592 and ends at 1616, where pathCount
  // begins.
  for (int i = 0; i < PATH_CAPACITY; ++i) {
    PutHistoryEntry(out + L::PATH + HISTORY_ENTRY_BYTES * i, j.path[i]);
  }
  PutI32(out + L::PATH_COUNT, j.pathCount);
  PutI32(out + L::GAME_HISTORY_COUNT, j.gameHistoryCount);
  PutU64(out + L::HASH_KEY, j.hashKey);
  PutU64(out + L::PAWN_HASH_KEY, j.pawnHashKey);
  PutU32(out + L::MATERIAL_KEY, j.materialKey);
  for (int i = 0; i < 13; ++i) {
    PutBytes(out + L::PIECE_LIST + PIECE_LIST_CAPACITY * i, j.pieceList[i], PIECE_LIST_CAPACITY);
  }
  PutBytes(out + L::PIECE_COUNT, j.pieceCount, 13);
  PutU16(out + L::SETUP_TAG, j.setupTag);
  for (int i = 0; i < JOB_PV_SLOTS; ++i) PutMove(out + L::PV_TABLE + MOVE_BYTES * i, j.pvTable[i]);
  PutI16(out + L::SEQ_THRESHOLD, j.seqThreshold);
  PutU8(out + L::SEARCH_TAG, j.searchTag);
  PutI32(out + L::WORK_ID, j.workId);
  PutI32(out + L::SEARCH_ID, j.searchId);
  PutWorkFields(out, j.work);
  PutI32(out + L::JOB_ID, j.jobId);
  // These words carry the job's own values over the zeros, at 2856, 2860 and 2864, and end where
  // the node stack begins.
  for (int i = 0; i < 3; ++i) PutI32(out + L::JOB_RESERVED + 4 * i, j.jobReserved[i]);
  return JOB_IMAGE_BYTES;
}

// Works on any Out whose fields bear these names. All checks come before the first write, so a
// refused image leaves out as it was. A length above JOB_IMAGE_BYTES is accepted, because a
// new-search message has history records behind the image.
template <class Out>
bool DecodeJobPosition(const uint8_t* data, int32_t length, Out* out) {
  if (length < JOB_IMAGE_BYTES) return false;
  const int32_t historyCount = GetI32(data + L::GAME_HISTORY_COUNT);
  // DecodeNewSearchMessage multiplies by this count and loops up to it, so it must be in range
  // before it is stored.
  if (historyCount < 0 || historyCount > GAME_HISTORY_CAPACITY) return false;
  for (int i = 0; i < 13; ++i) {
    // A full list passes: with a capacity of 12, a count of 12 is taken and 13 refused. The list
    // entries themselves are not checked.
    if (data[L::PIECE_COUNT + i] > PIECE_LIST_CAPACITY) return false;
  }

  for (int i = 0; i < BOARD_CELLS; ++i) out->boardCells[i] = GetU16(data + L::CELLS + 2 * i);
  out->enPassantFile = GetU8(data + L::EN_PASSANT_FILE);
  out->castlingRights = GetU8(data + L::CASTLING_RIGHTS);
  out->sideToMove = GetU8(data + L::SIDE_TO_MOVE);
  out->gameHistoryCount = historyCount;
  out->hashKey = GetU64(data + L::HASH_KEY);
  out->pawnHashKey = GetU64(data + L::PAWN_HASH_KEY);
  out->materialKey = GetU32(data + L::MATERIAL_KEY);
  for (int i = 0; i < 13; ++i) {
    GetBytes(data + L::PIECE_LIST + PIECE_LIST_CAPACITY * i, out->pieceList[i],
             PIECE_LIST_CAPACITY);
  }
  GetBytes(data + L::PIECE_COUNT, out->pieceCount, 13);
  out->setupTag = GetU16(data + L::SETUP_TAG);
  out->seqThreshold = GetI16(data + L::SEQ_THRESHOLD);
  out->searchTag = GetU8(data + L::SEARCH_TAG);
  out->searchId = GetI32(data + L::SEARCH_ID);
  return true;
}

// The template's body is visible only in this file, so both users need their instantiation here;
// another Out type would fail to link without its own line.
template bool DecodeJobPosition<JobImage>(const uint8_t*, int32_t, JobImage*);
template bool DecodeJobPosition<NewSearchMessage>(const uint8_t*, int32_t, NewSearchMessage*);

bool DecodeJobImage(const uint8_t* data, int32_t length, JobImage* out) {
  // Its length check also covers every read below, since all offsets lie inside the image.
  if (!DecodeJobPosition(data, length, out)) return false;
  for (int i = 0; i < PATH_CAPACITY; ++i) {
    out->path[i] = GetHistoryEntry(data + L::PATH + HISTORY_ENTRY_BYTES * i);
  }
  out->pathCount = GetI32(data + L::PATH_COUNT);
  for (int i = 0; i < JOB_PV_SLOTS; ++i) {
    out->pvTable[i] = GetMove(data + L::PV_TABLE + MOVE_BYTES * i);
  }
  out->workId = GetI32(data + L::WORK_ID);
  GetWorkFields(data, &out->work);
  out->jobId = GetI32(data + L::JOB_ID);
  for (int i = 0; i < 3; ++i) out->jobReserved[i] = GetI32(data + L::JOB_RESERVED + 4 * i);
  return true;
}

}  // namespace quorvane
