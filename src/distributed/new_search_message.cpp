/*
 * Writes and reads the message that starts a search: a job image, then the game history at a fixed
 * offset. The encoder fills the full length whatever the history count. The decoder makes its
 * checks before its first write, so a false return leaves the output as it was.
 */
#include "distributed/new_search_message.h"

#include "distributed/byte_codec.h"

namespace quorvane {

using namespace codec;
namespace L = job_layout;

int EncodeNewSearchMessage(const JobImage& gameJob, const HistoryEntry* history, uint8_t* out) {
  const int32_t count = gameJob.gameHistoryCount;
  // A return of 0 means nothing was written. On success the buffer needs room for
  // NEW_SEARCH_BYTES.
  if (count < 0 || count > GAME_HISTORY_CAPACITY) return 0;
  if (count > 0 && history == nullptr) return 0;
  EncodeJobImage(gameJob, out);
  uint8_t* records = out + NEW_SEARCH_HISTORY_OFFSET;
  for (int i = 0; i < count; ++i) PutHistoryEntry(records + HISTORY_ENTRY_BYTES * i, history[i]);
  // Zeros fill the unused records, so no old buffer content is sent.
  PutZeros(records + HISTORY_ENTRY_BYTES * count,
           HISTORY_ENTRY_BYTES * (GAME_HISTORY_CAPACITY - count));
  return NEW_SEARCH_BYTES;
}

bool DecodeNewSearchMessage(const uint8_t* data, int32_t length, NewSearchMessage* out) {
  if (length < JOB_IMAGE_BYTES) return false;
  const int32_t count = GetI32(data + L::GAME_HISTORY_COUNT);
  // Bounding the count here keeps the length check below meaningful, as a negative count would
  // pass it.
  if (count < 0 || count > GAME_HISTORY_CAPACITY) return false;
  // Only the counted records must be present: with a count of 2, two records after the offset are
  // enough, and the zero filling may be absent.
  if (length - NEW_SEARCH_HISTORY_OFFSET < HISTORY_ENTRY_BYTES * count) return false;
  for (int i = 0; i < 13; ++i) {
    // A count equal to the capacity passes, as it describes a full row.
    if (data[L::PIECE_COUNT + i] > PIECE_LIST_CAPACITY) return false;
  }

  for (int i = 0; i < BOARD_CELLS; ++i) out->boardCells[i] = GetU16(data + L::CELLS + 2 * i);
  out->enPassantFile = GetU8(data + L::EN_PASSANT_FILE);
  out->castlingRights = GetU8(data + L::CASTLING_RIGHTS);
  out->sideToMove = GetU8(data + L::SIDE_TO_MOVE);
  out->gameHistoryCount = count;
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
  const uint8_t* records = data + NEW_SEARCH_HISTORY_OFFSET;
  for (int i = 0; i < count; ++i) {
    // Entries from count on keep their earlier content, so readers must stop at gameHistoryCount.
    out->history[i] = GetHistoryEntry(records + HISTORY_ENTRY_BYTES * i);
  }
  return true;
}

}  // namespace quorvane
