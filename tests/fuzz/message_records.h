#pragma once
// The input format of the messages fuzz target, shared with the seed generator.
//
// Byte 0 sets the scene:
//   bit 0      the process under test: 0 the master (rank 0), 1 a worker
//   bits 1..2  world size minus 2 (2..5 processes)
//   bits 3..4  which worker rank (1 + value modulo the number of workers)
//   bit 5      a search is running before the first record (the master: a "go" acknowledged by
//              every worker; a worker: a loaded search and one piece of work taken)
//   bits 6..7  the search position (one of SCENE_POSITIONS)
// Then records until the input ends. The first byte of a record is its operation:
//   0x00..0xdf  a message arrives: kind = op % 20 (0..16 the known tags in KNOWN_TAGS order,
//               17..19 a raw 32-bit tag that follows), then
//               u8 flags, u8 source, i8 header workId, i8 header searchId, u16 length, payload
//   0xe0..0xef  the process runs (op & 15) + 1 loop turns
//   0xf0..0xff  a console line at the master (CONSOLE_LINES[op & 7]); a worker runs one turn
// The source byte picks the sending process among the others (value modulo their number); with
// bit 7 set, the header names (value & 0x7f) - 8 as its source instead, whatever sent it.
// Flags of a message record:
//   bit 0  patch: fill in the identifiers the receiver knows (see the target)
//   bit 1  the header announces more payload bytes than arrive
//   bit 2  the header announces fewer payload bytes than arrive
//   bits 3..7  the index (from the newest) of the remembered work or job the patch uses
#include <cstdint>
#include <string>
#include <vector>

#include "frame/message.h"

namespace quorvane::fuzz {

constexpr int32_t KNOWN_TAGS[17] = {
    NODE_COUNT_MESSAGE,  TEST_ANSWER_MESSAGE, TEST_MESSAGE,
    END_MESSAGE,         NEW_JOB_MESSAGE,     PRINT_MESSAGE,
    WORK_MESSAGE,        NO_WORK_MESSAGE,     WORK_REQUEST_MESSAGE,
    READY_MESSAGE,       NEW_SEARCH_MESSAGE,  RESULT_MESSAGE,
    STOP_MESSAGE,        TABLE_STORE_MESSAGE, TABLE_STORE_SECOND_MESSAGE,
    TABLE_PROBE_MESSAGE, TABLE_ANSWER_MESSAGE};
constexpr int KIND_COUNT = 20;
constexpr uint8_t OP_TURNS = 0xe0;
constexpr uint8_t OP_CONSOLE = 0xf0;

constexpr const char* CONSOLE_LINES[8] = {"stop",         "go depth 7",    "ponderhit",
                                          "isready",      "go ponder",     "PRINT position 0",
                                          "NEW chessjob", "go movetime 30"};

// The positions a scene can search: the start, a middlegame, a pawn ending, a promotion race.
constexpr const char* SCENE_POSITIONS[4] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "8/5k2/8/3p4/3P4/2K5/8/8 w - - 0 1", "8/1P4k1/8/8/8/8/5p2/1K6 b - - 0 1"};

constexpr uint8_t FLAG_PATCH = 1;
constexpr uint8_t FLAG_LONGER_HEADER = 2;
constexpr uint8_t FLAG_SHORTER_HEADER = 4;

constexpr uint8_t Scene(bool worker, int worldSize, int workerIndex, bool running, int position) {
  return uint8_t((worker ? 1 : 0) | ((worldSize - 2) & 3) << 1 | (workerIndex & 3) << 3 |
                 (running ? 1 : 0) << 5 | (position & 3) << 6);
}

// Appends one message record for a known tag (tagIndex into KNOWN_TAGS).
inline void AppendMessage(std::vector<uint8_t>& out, int tagIndex, uint8_t flags, uint8_t source,
                          int8_t workId, int8_t searchId, const std::vector<uint8_t>& payload) {
  out.push_back(uint8_t(tagIndex));
  out.push_back(flags);
  out.push_back(source);
  out.push_back(uint8_t(workId));
  out.push_back(uint8_t(searchId));
  out.push_back(uint8_t(payload.size() & 0xff));
  out.push_back(uint8_t(payload.size() >> 8));
  out.insert(out.end(), payload.begin(), payload.end());
}

inline void AppendTurns(std::vector<uint8_t>& out, int turns) {
  out.push_back(uint8_t(OP_TURNS | ((turns - 1) & 15)));
}

inline void AppendConsole(std::vector<uint8_t>& out, int line) {
  out.push_back(uint8_t(OP_CONSOLE | (line & 7)));
}

}  // namespace quorvane::fuzz
