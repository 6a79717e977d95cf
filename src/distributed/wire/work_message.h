#pragma once
// WORK_MESSAGE payload: one sub-tree handed from a giver to the process that asked for work.
//
// Little-endian fields at the offsets of work_layout, then the path: lastPathIndex + 1 moves.
// The sent length is 4 * (lastPathIndex + 24): the path plus 8 trailing bytes nobody reads.
#include <cstdint>

#include "position/move.h"

namespace quorvane {

// Byte offsets inside the payload (sizes in the comments where they are not 4).
namespace work_layout {
constexpr int WORK_ID = 0;
constexpr int FATHER_PLY = 4;          // 2
constexpr int FATHER_DEPTH = 6;        // 2
constexpr int FATHER_NULL_DEPTH = 8;   // 2
constexpr int FATHER_ALPHA = 10;       // 2
constexpr int FATHER_BETA = 12;        // 2
constexpr int FATHER_NW_ALPHA = 14;    // 2
constexpr int FATHER_NW_BETA = 16;     // 2
constexpr int FATHER_BEST_SCORE = 18;  // 2
constexpr int FATHER_STATE = 20;
constexpr int LAST_PATH_INDEX = 24;
constexpr int CHILD_INDEX = 28;
constexpr int BASE_SEARCH_ID = 32;
constexpr int FATHER_NODE_TYPE = 36;  // 1, then 3 unused bytes
constexpr int FATHER_NODE_TYPE_PADDING = 37;
constexpr int FATHER_CARRY_A = 40;
constexpr int FATHER_CARRY_B = 44;
constexpr int SEARCH_TAG = 48;
constexpr int SEARCH_ID = 52;
constexpr int FATHER_FLAGS = 56;
constexpr int FATHER_PARENT_FLAGS = 60;
constexpr int FATHER_EXTRA_B = 64;
constexpr int FATHER_EXTRA_A = 68;
constexpr int FATHER_TABLE_AUX_MOVE = 72;
constexpr int FATHER_CURRENT_MOVE = 76;
constexpr int FATHER_HANDLE = 80;
constexpr int PATH = 84;
static_assert(FATHER_BEST_SCORE + 2 == FATHER_STATE);
static_assert(FATHER_NODE_TYPE_PADDING + 3 == FATHER_CARRY_A);
static_assert(FATHER_HANDLE + 4 == PATH);
}  // namespace work_layout

constexpr int WORK_FIXED_BYTES = work_layout::PATH;  // fields before the path
constexpr int WORK_TRAILING_BYTES = 8;               // sent after the path, never read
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
  // The searchId of the NEW_SEARCH_MESSAGE whose position the path starts from: the first root
  // of the search, which every iteration of that search shares. The receiver takes the work only
  // when it has loaded that very search.
  int32_t baseSearchId = 0;
  uint8_t fatherNodeType = 0;
  int32_t fatherCarryA = 0;
  int32_t fatherCarryB = 0;
  uint32_t searchTag = 0;          // a byte on the giver, zero-extended
  int32_t searchId = 0;            // the root search (iteration) the father belongs to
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
// 4 * (lastPathIndex + 24). Padding and trailing bytes are written as 0. Returns 0 and writes
// nothing when lastPathIndex is outside 0 .. WORK_MAX_PATH_MOVES - 1.
int EncodeWorkMessage(const WorkMessage& work, uint8_t* out);

// Reads a payload of length bytes. Fails when length cannot hold the fixed fields, when
// lastPathIndex is outside 0 .. WORK_MAX_PATH_MOVES - 1, or when the path runs past length.
// The 8 trailing bytes are not required. Never reads beyond length; out is unspecified on failure.
bool DecodeWorkMessage(const uint8_t* data, int32_t length, WorkMessage* out);

// Reads only what names a piece of work in its refusal (workId, childIndex, searchId and
// fatherHandle), for a payload DecodeWorkMessage fails on. False when length cannot hold the fixed
// fields; the other fields of out are left alone.
bool DecodeWorkName(const uint8_t* data, int32_t length, WorkMessage* out);

}  // namespace quorvane
