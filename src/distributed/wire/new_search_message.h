#pragma once
// NEW_SEARCH_MESSAGE payload from the master: the image of its game job (2896 bytes) followed by
// room for 1000 history records of 24 bytes, the played game. A worker reads only the position,
// the three keys, the search settings and the first gameHistoryCount records; NewSearchMessage
// holds exactly those. The acknowledgement a worker sends back is header-only.
#include <cstdint>

#include "distributed/wire/job_image.h"
#include "position/board.h"
#include "position/position.h"

namespace quorvane {

constexpr int NEW_SEARCH_HISTORY_OFFSET = JOB_IMAGE_BYTES;
constexpr int NEW_SEARCH_BYTES = JOB_IMAGE_BYTES + 24 * GAME_HISTORY_CAPACITY;
static_assert(NEW_SEARCH_BYTES == 26896);

struct NewSearchMessage {
  uint16_t boardCells[BOARD_CELLS]{};
  uint8_t enPassantFile = 0;
  uint8_t castlingRights = 0;
  uint8_t sideToMove = 0;
  int32_t gameHistoryCount = 0;
  uint64_t hashKey = 0;
  uint64_t pawnHashKey = 0;
  uint32_t materialKey = 0;
  uint8_t pieceList[13][PIECE_LIST_CAPACITY]{};
  uint8_t pieceCount[13]{};
  uint16_t setupTag = 0;
  int16_t seqThreshold = 0;
  uint8_t searchTag = 0;
  int32_t searchId = 0;
  HistoryEntry history[GAME_HISTORY_CAPACITY]{};  // the first gameHistoryCount are meaningful
};

// Writes the image of gameJob followed by gameJob.gameHistoryCount records from history; the
// unused record room is written as 0. out has room for NEW_SEARCH_BYTES. Returns
// NEW_SEARCH_BYTES, or 0 (nothing written) when gameHistoryCount is outside
// 0 .. GAME_HISTORY_CAPACITY or history is null while records are due.
int EncodeNewSearchMessage(const JobImage& gameJob, const HistoryEntry* history, uint8_t* out);

// Reads the worker's fields. Fails when length cannot hold the job image, when
// gameHistoryCount is outside 0 .. GAME_HISTORY_CAPACITY, when a piece count exceeds
// PIECE_LIST_CAPACITY, or when the records run past length (the unused record room is not
// required). Never reads beyond length; out is unspecified on failure.
bool DecodeNewSearchMessage(const uint8_t* data, int32_t length, NewSearchMessage* out);

}  // namespace quorvane
