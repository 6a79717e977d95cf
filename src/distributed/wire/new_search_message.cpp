/*
 * Sends a job image followed by its game history in a message of fixed size, unused record slots
 * zeroed.
 */
#include "distributed/wire/new_search_message.h"

#include "distributed/wire/record_codec.h"

namespace quorvane {

using namespace codec;

int EncodeNewSearchMessage(const JobImage& gameJob, const HistoryEntry* history, uint8_t* out) {
  const int32_t count = gameJob.gameHistoryCount;
  // Both refusals return 0 before out is touched.
  if (count < 0 || count > GAME_HISTORY_CAPACITY) return 0;
  if (count > 0 && history == nullptr) return 0;
  EncodeJobImage(gameJob, out);
  uint8_t* records = out + NEW_SEARCH_HISTORY_OFFSET;
  for (int i = 0; i < count; ++i) PutHistoryEntry(records + HISTORY_ENTRY_BYTES * i, history[i]);
  PutZeros(records + HISTORY_ENTRY_BYTES * count,
           HISTORY_ENTRY_BYTES * (GAME_HISTORY_CAPACITY - count));
  return NEW_SEARCH_BYTES;
}

bool DecodeNewSearchMessage(const uint8_t* data, int32_t length, NewSearchMessage* out) {
  // This must come first: it bounds the count used below and proves the length covers the image.
  if (!DecodeJobPosition(data, length, out)) return false;
  const int32_t count = out->gameHistoryCount;
  // Only the counted records must be present, not the zeroed tail. On failure here out already
  // holds the new position.
  if (length - NEW_SEARCH_HISTORY_OFFSET < HISTORY_ENTRY_BYTES * count) return false;
  const uint8_t* records = data + NEW_SEARCH_HISTORY_OFFSET;
  for (int i = 0; i < count; ++i) {
    out->history[i] = GetHistoryEntry(records + HISTORY_ENTRY_BYTES * i);
  }
  return true;
}

}  // namespace quorvane
