#pragma once
// NEW_SEARCH_MESSAGE payloads for tests, built the way the master builds them.
#include <cstdint>
#include <vector>

#include "distributed/job_snapshot.h"
#include "distributed/wire/job_image.h"
#include "distributed/wire/new_search_message.h"
#include "frame/byte_codec.h"
#include "frame/message.h"
#include "position/setup.h"
#include "search/chess_job.h"
#include "support/loopback_transport.h"

namespace quorvane {

// The payload of a search of `fen` plus `moves` (search tag 18, the given sequential threshold
// and search id), the whole record room included. Empty when setup refuses the position; then
// *reason says why. *key, when given, gets the position's hash key.
inline std::vector<uint8_t> NewSearchPayload(const char* fen, const char* moves,
                                             int16_t seqThreshold, int32_t searchId,
                                             const char** reason = nullptr,
                                             uint64_t* key = nullptr) {
  static ChessJob game;
  static HistoryEntry history[GAME_HISTORY_CAPACITY];
  const char* why = nullptr;
  if (!SetupFen(game.pos, fen, moves, history, GAME_HISTORY_CAPACITY, &why)) {
    if (reason != nullptr) *reason = why;
    return {};
  }
  game.setupTag = 0;
  game.pvTable.Clear();
  game.seqThreshold = seqThreshold;
  game.searchTag = 18;
  game.workId = 0;
  game.searchId = searchId;
  game.work = WorkFields{};
  static JobImage image;
  FillJobImage(game, &image);
  std::vector<uint8_t> payload(NEW_SEARCH_BYTES);
  if (EncodeNewSearchMessage(image, history, payload.data()) != NEW_SEARCH_BYTES) return {};
  if (key != nullptr) *key = game.pos.hashKey;
  return payload;
}

// The search id the last NEW_SEARCH_MESSAGE among `sent` names; -1 when none was sent.
inline int32_t SentSearchId(const std::vector<loopback::SentMessage>& sent) {
  int32_t searchId = -1;
  for (const loopback::SentMessage& m : sent) {
    if (m.Header().tag != NEW_SEARCH_MESSAGE) continue;
    const std::vector<uint8_t> image = m.Payload();
    if (image.size() < size_t(job_layout::SEARCH_ID + 4)) continue;
    searchId = codec::GetI32(image.data() + job_layout::SEARCH_ID);
  }
  return searchId;
}

}  // namespace quorvane
