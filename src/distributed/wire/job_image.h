#pragma once
// The 2896-byte image of a search job, as it travels at the front of NEW_SEARCH_MESSAGE.
//
// In memory a job is laid out as the compiler wants; only this image is byte-exact. A JobImage
// holds every field of the image that has a meaning outside the process that wrote it. The
// reference fields (virtual table, piece-index table, node stack, communicator, master, worker,
// board, game history, job-list links, the node stack's three pointers and the three words after
// it) are written as 0, and so is every reserved byte.
#include <cstdint>

#include "position/board.h"
#include "position/move.h"
#include "position/position.h"

namespace quorvane {

constexpr int JOB_IMAGE_BYTES = 2896;
constexpr int JOB_PV_SLOTS = 230;

// Byte offsets inside the image.
namespace job_layout {
// Engine part.
constexpr int VTABLE = 0;
constexpr int PIECE_INDEX_OF = 4;
constexpr int NODE_STACK_REF = 8;
constexpr int COMMUNICATOR = 12;
constexpr int MASTER = 16;
constexpr int WORKER = 20;
constexpr int CELLS = 24;
constexpr int BOARD_REF = 408;
constexpr int EN_PASSANT_FILE = 412;
constexpr int CASTLING_RIGHTS = 413;
constexpr int SIDE_TO_MOVE = 414;
constexpr int PATH = 416;
constexpr int PATH_COUNT = 1616;
constexpr int GAME_HISTORY_REF = 1620;
constexpr int GAME_HISTORY_COUNT = 1624;
constexpr int HASH_KEY = 1632;
constexpr int PAWN_HASH_KEY = 1640;
constexpr int MATERIAL_KEY = 1648;
constexpr int PIECE_LIST = 1652;
constexpr int PIECE_COUNT = 1808;
constexpr int SETUP_TAG = 1822;
constexpr int PV_TABLE = 1824;
constexpr int SEQ_THRESHOLD = 2744;
constexpr int SEARCH_TAG = 2746;
constexpr int WORK_ID = 2748;
constexpr int SEARCH_ID = 2752;
// Work fields of a job that came from a WORK_MESSAGE.
constexpr int FATHER_STATE = 2756;
constexpr int FATHER_NODE_TYPE = 2760;
constexpr int FATHER_BEST_SCORE = 2764;
constexpr int FATHER_ALPHA = 2766;
constexpr int FATHER_BETA = 2768;
constexpr int FATHER_PLY = 2770;
constexpr int FATHER_DEPTH = 2772;
constexpr int FATHER_NULL_DEPTH = 2774;
constexpr int FATHER_NW_ALPHA = 2776;
constexpr int FATHER_NW_BETA = 2778;
constexpr int FATHER_CARRY_A = 2780;
constexpr int FATHER_CARRY_B = 2784;
constexpr int CHILD_INDEX = 2788;
constexpr int FATHER_FLAGS = 2792;
constexpr int FATHER_PARENT_FLAGS = 2796;
constexpr int FATHER_EXTRA_B = 2800;
constexpr int FATHER_EXTRA_A = 2804;
constexpr int FATHER_TABLE_AUX_MOVE = 2808;
constexpr int FATHER_CURRENT_MOVE = 2812;
constexpr int BEST_MOVE = 2816;
constexpr int VALUE = 2820;
constexpr int GIVER_RANK = 2822;
constexpr int FATHER_HANDLE = 2824;
constexpr int NODE_COUNT = 2832;
constexpr int RESEARCHED = 2840;
// Job part: list links, job id, three reserved words.
constexpr int JOB_PART = 2844;
constexpr int JOB_NEXT = 2844;
constexpr int JOB_PREVIOUS = 2848;
constexpr int JOB_ID = 2852;
constexpr int JOB_RESERVED = 2856;
// Node stack (three pointers), three reserved words, one reserved word.
constexpr int NODE_STACK = 2868;
constexpr int AFTER_NODE_STACK = 2880;
constexpr int LAST_RESERVED = 2892;

static_assert(PATH + PATH_CAPACITY * 24 == PATH_COUNT);
static_assert(CELLS + 2 * BOARD_CELLS == BOARD_REF);
static_assert(PIECE_LIST + 13 * PIECE_LIST_CAPACITY == PIECE_COUNT);
static_assert(PV_TABLE + 4 * JOB_PV_SLOTS == SEQ_THRESHOLD);
static_assert(RESEARCHED + 4 == JOB_PART);
static_assert(FATHER_STATE + 88 == JOB_PART);
static_assert(JOB_PART + 24 == NODE_STACK);
static_assert(LAST_RESERVED + 4 == JOB_IMAGE_BYTES);
}  // namespace job_layout

// The work data a worker job keeps from its WORK_MESSAGE, with the result slots of its sub-tree.
struct JobWorkFields {
  int32_t fatherState = 0;
  uint32_t fatherNodeType = 0;
  int16_t fatherBestScore = 0;
  int16_t fatherAlpha = 0;
  int16_t fatherBeta = 0;
  int16_t fatherPly = 0;
  int16_t fatherDepth = 0;
  int16_t fatherNullDepth = 0;
  int16_t fatherNwAlpha = 0;
  int16_t fatherNwBeta = 0;
  int32_t fatherCarryA = 0;
  int32_t fatherCarryB = 0;
  int32_t childIndex = 0;
  uint32_t fatherFlags = 0;
  uint32_t fatherParentFlags = 0;
  int32_t fatherExtraB = 0;
  int32_t fatherExtraA = 0;
  Move fatherTableAuxMove{};
  Move fatherCurrentMove{};
  Move bestMove{};
  int16_t value = 0;
  int16_t giverRank = 0;
  uint32_t fatherHandle = 0;
  uint64_t nodeCount = 0;
  uint32_t researched = 0;
};

struct JobImage {
  uint16_t boardCells[BOARD_CELLS]{};
  uint8_t enPassantFile = 0;
  uint8_t castlingRights = 0;
  uint8_t sideToMove = 0;
  HistoryEntry path[PATH_CAPACITY]{};
  int32_t pathCount = 0;
  int32_t gameHistoryCount = 0;
  uint64_t hashKey = 0;
  uint64_t pawnHashKey = 0;
  uint32_t materialKey = 0;
  uint8_t pieceList[13][PIECE_LIST_CAPACITY]{};
  uint8_t pieceCount[13]{};
  uint16_t setupTag = 0;
  Move pvTable[JOB_PV_SLOTS]{};
  int16_t seqThreshold = 0;
  uint8_t searchTag = 0;
  int32_t workId = 0;
  int32_t searchId = 0;
  JobWorkFields work;
  int32_t jobId = 0;
  int32_t jobReserved[3]{};
};

// Writes all 2896 bytes of the image: every field at its offset, references and reserved bytes
// as 0. Always returns JOB_IMAGE_BYTES.
int EncodeJobImage(const JobImage& image, uint8_t* out);

// Reads every field of a JobImage back from length bytes. Fails when length is below
// JOB_IMAGE_BYTES, when gameHistoryCount is outside 0 .. GAME_HISTORY_CAPACITY, or when a
// piece count exceeds PIECE_LIST_CAPACITY. Other fields are taken as they are; all 50 path
// records are read whatever pathCount says. Out is unspecified on failure.
bool DecodeJobImage(const uint8_t* data, int32_t length, JobImage* out);

// What every reader of a job image takes, with the checks of DecodeJobImage: the position with
// its keys and piece lists, gameHistoryCount, setupTag, seqThreshold, searchTag and searchId.
// Defined for JobImage and NewSearchMessage.
template <class Out>
bool DecodeJobPosition(const uint8_t* data, int32_t length, Out* out);

}  // namespace quorvane
