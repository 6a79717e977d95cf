#pragma once
// RESULT_MESSAGE payload: the value, best line and node count of a finished piece of work, sent
// by its holder back to the giver; and the rule that builds the line.
//
// Little-endian fields at the offsets of result_layout, then the line: lineLength moves.
// The sent length is 4 * (lineLength + 17): the line plus 12 trailing bytes nobody reads.
#include <cstdint>

#include "position/move.h"

namespace quorvane {

// Byte offsets inside the payload (sizes in the comments where they are not 4).
namespace result_layout {
constexpr int NODE_COUNT = 0;  // 8
constexpr int WORK_ID = 8;
constexpr int FATHER_PLY = 12;  // 2
constexpr int VALUE = 14;       // 2
constexpr int FATHER_STATE = 16;
constexpr int CHILD_INDEX = 20;
constexpr int RESERVED = 24;
constexpr int LINE_LENGTH = 28;
constexpr int SEARCH_ID = 32;
constexpr int FATHER_HANDLE = 36;
constexpr int FATHER_KEY = 40;         // 8
constexpr int FATHER_CASTLING = 48;    // 1
constexpr int FATHER_EN_PASSANT = 49;  // 1
constexpr int UNUSED = 50;             // 6
constexpr int LINE = 56;
static_assert(FATHER_KEY + 8 == FATHER_CASTLING);
static_assert(UNUSED + 6 == LINE);
}  // namespace result_layout

constexpr int RESULT_FIXED_BYTES = result_layout::LINE;  // fields before the line
constexpr int RESULT_TRAILING_BYTES = 12;                // sent after the line, never read
constexpr int RESULT_MAX_LINE_MOVES = 230;  // as many moves as a principal-variation store holds

constexpr int32_t ResultMessageLength(int32_t lineLength) { return 4 * (lineLength + 17); }
constexpr int RESULT_MAX_BYTES = ResultMessageLength(RESULT_MAX_LINE_MOVES);

static_assert(RESULT_FIXED_BYTES + 4 * 1 + RESULT_TRAILING_BYTES == ResultMessageLength(1));
static_assert(ResultMessageLength(1) == 72);
static_assert(RESULT_MAX_BYTES == 988);

struct ResultMessage {
  uint64_t nodeCount = 0;
  int32_t workId = 0;
  int16_t fatherPly = 0;
  int16_t value = 0;  // the child's score from the father's point of view
  int32_t fatherState = 0;
  int32_t childIndex = 0;
  int32_t lineLength = 0;
  int32_t searchId = 0;
  uint32_t fatherHandle = 0;
  uint64_t fatherKey = 0;
  uint8_t fatherCastling = 0;
  uint8_t fatherEnPassant = 0;
  Move line[RESULT_MAX_LINE_MOVES]{};
};

// Writes the payload into out (room for RESULT_MAX_BYTES) and returns its length,
// 4 * (lineLength + 17). Reserved and trailing bytes are written as 0. Returns 0 and writes
// nothing when lineLength is outside 0 .. RESULT_MAX_LINE_MOVES.
int EncodeResultMessage(const ResultMessage& result, uint8_t* out);

// Reads a payload of length bytes. Fails when length cannot hold the fixed fields, when
// lineLength is negative or above RESULT_MAX_LINE_MOVES, or when the line runs past length.
// lineLength 0 is accepted (our senders never produce it; the merge reports it as an improvement
// without a move). The 12 trailing bytes are not required. Never reads beyond length; out is
// unspecified on failure.
bool DecodeResultMessage(const uint8_t* data, int32_t length, ResultMessage* out);

// ---- Building the line of a result ----

// Diagnostics of BuildResultLine, as bits; the holder writes their texts to its diagnostic log.
enum ResultLineDiagnostic : uint32_t {
  RESULT_LINE_START_DELETED = 1,  // the working line of the father's ply was empty
  RESULT_LINE_NOT_CLEAR = 2,      // its first move was not the last move of the path
  RESULT_LINE_EMPTY_MOVE = 4,     // the line starts with a move from square 0 to square 0
};

constexpr const char* RESULT_LINE_START_DELETED_TEXT = "Fatal: start move is deleted\n";
constexpr const char* RESULT_LINE_NOT_CLEAR_TEXT =
    "Fatal: move from father to this node is not clear\n";
constexpr const char* RESULT_LINE_EMPTY_MOVE_TEXT =
    "Fatal: move from father to this node is empty\n";

// Plies whose working lines exist in the principal-variation store; deeper fathers send the
// last path move alone.
constexpr int RESULT_LINE_PLY_LIMIT = 19;

struct ResultLineOutcome {
  int32_t lineLength = 0;
  uint32_t diagnostics = 0;  // ResultLineDiagnostic bits
};

// Builds the result line in line[0 .. lineCapacity - 1] (lineCapacity >= 1).
//
// fatherPly < 19: workingLine is the holder's working line of that ply with room for
// workingLineSlots moves (null or 0 slots count as an empty line). Its moves up to the first one
// whose from byte is NO_MOVE are copied, at most min(workingLineSlots, lineCapacity). The first
// slot is then compared with lastPathMove (what it held before the call, when nothing was copied)
// and overwritten with lastPathMove; the length is the number of moves copied, or 1.
// fatherPly >= 19: the line is lastPathMove alone; workingLine is not read.
// In both cases a first move with from and to both 0 is reported.
ResultLineOutcome BuildResultLine(int32_t fatherPly, const Move* workingLine,
                                  int32_t workingLineSlots, Move lastPathMove, Move* line,
                                  int32_t lineCapacity);

// Calls log(text) for each diagnostic bit set, in the order the rule detects them.
template <typename Log>
void ForEachResultLineDiagnostic(uint32_t diagnostics, Log&& log) {
  if (diagnostics & RESULT_LINE_START_DELETED) log(RESULT_LINE_START_DELETED_TEXT);
  if (diagnostics & RESULT_LINE_NOT_CLEAR) log(RESULT_LINE_NOT_CLEAR_TEXT);
  if (diagnostics & RESULT_LINE_EMPTY_MOVE) log(RESULT_LINE_EMPTY_MOVE_TEXT);
}

}  // namespace quorvane
