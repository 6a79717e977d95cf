#pragma once
// WORK_MESSAGE payload: one sub-tree handed from a giver to the process that asked for work.
//
// Layout (little-endian, offsets in bytes):
//    0 workId (4)            4 fatherPly (2)          6 fatherDepth (2)      8 fatherNullDepth (2)
//   10 fatherAlpha (2)      12 fatherBeta (2)        14 fatherNwAlpha (2)   16 fatherNwBeta (2)
//   18 fatherBestScore (2)  20 fatherState (4)       24 lastPathIndex (4)   28 childIndex (4)
//   32 reserved (4)         36 fatherNodeType (1), 37..39 unused
//   40 fatherCarryA (4)     44 fatherCarryB (4)      48 searchTag (4)       52 searchId (4)
//   56 fatherFlags (4)      60 fatherParentFlags (4) 64 fatherExtraB (4)    68 fatherExtraA (4)
//   72 fatherTableAuxMove   76 fatherCurrentMove     80 fatherHandle (4)
//   84 path: lastPathIndex + 1 moves
// The sent length is 4 * (lastPathIndex + 24): the path plus 8 trailing bytes nobody reads.
#include <cstdint>

#include "position/move.h"

namespace quorvane {

constexpr int WORK_FIXED_BYTES = 84;     // fields before the path
constexpr int WORK_TRAILING_BYTES = 8;   // sent after the path, never read
constexpr int WORK_MAX_PATH_MOVES = 50;  // a job's path records; real work carries at most 48

// Sent length for a path of lastPathIndex + 1 moves.
constexpr int32_t WorkMessageLength(int32_t lastPathIndex) { return 4 * (lastPathIndex + 24); }
constexpr int WORK_MIN_BYTES = WorkMessageLength(0);  // one path move
constexpr int WORK_MAX_BYTES = WorkMessageLength(WORK_MAX_PATH_MOVES - 1);

static_assert(WORK_FIXED_BYTES + 4 * 1 + WORK_TRAILING_BYTES == WORK_MIN_BYTES);
static_assert(WORK_MIN_BYTES == 96);
static_assert(WORK_MAX_BYTES == 292);

struct WorkMessage {
  int32_t workId = 0;
  int16_t fatherPly = 0;
  int16_t fatherDepth = 0;
  int16_t fatherNullDepth = 0;
  int16_t fatherAlpha = 0;
  int16_t fatherBeta = 0;
  int16_t fatherNwAlpha = 0;
  int16_t fatherNwBeta = 0;
  int16_t fatherBestScore = 0;
  int32_t fatherState = 0;
  int32_t lastPathIndex = 0;  // moves in path minus one
  int32_t childIndex = 0;
  uint8_t fatherNodeType = 0;
  int32_t fatherCarryA = 0;
  int32_t fatherCarryB = 0;
  uint32_t searchTag = 0;  // a byte on the giver, zero-extended
  int32_t searchId = 0;
  uint32_t fatherFlags = 0;        // a byte on the giver, zero-extended
  uint32_t fatherParentFlags = 0;  // a byte on the giver, zero-extended
  int32_t fatherExtraB = 0;
  int32_t fatherExtraA = 0;
  Move fatherTableAuxMove{};
  Move fatherCurrentMove{};
  uint32_t fatherHandle = 0;
  Move path[WORK_MAX_PATH_MOVES]{};
};

// Writes the payload into out (room for WORK_MAX_BYTES) and returns its length,
// 4 * (lastPathIndex + 24). Reserved and trailing bytes are written as 0. Returns 0 and writes
// nothing when lastPathIndex is outside 0 .. WORK_MAX_PATH_MOVES - 1.
int EncodeWorkMessage(const WorkMessage& work, uint8_t* out);

// Reads a payload of length bytes. Fails when length cannot hold the fixed fields, when
// lastPathIndex is outside 0 .. WORK_MAX_PATH_MOVES - 1, or when the path runs past length.
// The 8 trailing bytes are not required. Never reads beyond length; out is unspecified on failure.
bool DecodeWorkMessage(const uint8_t* data, int32_t length, WorkMessage* out);

}  // namespace quorvane
