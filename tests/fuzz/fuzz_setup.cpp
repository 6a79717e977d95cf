// Fuzz target: setup from FEN text and move lists.
//
// Input: one mode byte, then the FEN text up to the first newline, then the move list. The mode
// picks the operation (SetupFen, SetupStartPosition, or ApplyMoveList on a position set up
// first), whether captures are marked, and the capacity of the game history: bits 0..1 the
// operation (0 FEN, 1 start position, 2 move list, 3 FEN set up twice), bit 2 marking captures,
// bits 3..5 the capacity (SMALL_CAPACITIES). The seeds start with '@' (FEN), 'A' (start position),
// 'B' (move list) or 'C' (FEN twice), all with the full capacity of 1000.
//
// A refusal must leave the target position and the whole history array byte for byte as they
// were and name a printable reason. An acceptance must give a sound position whose side not to
// move is not in check, a history within its capacity whose records replay to that position, and
// a position on which every generated move makes and unmakes cleanly and both perft counts
// agree. A full history holds the most recent moves of the game: the same input with room for
// every move reaches the same position, replays, and ends with those entries. Nothing beyond the
// capacity may be written.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "position/attack.h"
#include "position/make_move.h"
#include "position/movegen.h"
#include "position/perft.h"
#include "position/self_check.h"
#include "position/setup.h"

namespace {

using namespace quorvane;
using fuzz::Check;
using fuzz::CheckSound;

constexpr int GUARD_ENTRIES = 4;
constexpr uint8_t FILL = 0xa5;
constexpr int SMALL_CAPACITIES[8] = {GAME_HISTORY_CAPACITY, 0, 1, 2, 3, 5, 8, 999};

enum Operation { SETUP_FEN, SETUP_START, APPLY_MOVES, FEN_TWICE };

struct Room {
  HistoryEntry entries[GAME_HISTORY_CAPACITY + GUARD_ENTRIES];
};

Room room;
Room roomBefore;

bool SameBytes(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

// Every generated move makes and unmakes back to the same board, with a consistent position in
// between.
void CheckMakeUnmake(Position& pos) {
  Move quiet[MAX_QUIET_MOVES];
  Move captures[MAX_CAPTURE_MOVES];
  int32_t quietCount = 0;
  int32_t captureCount = 0;
  const int side = pos.sideToMove;
  int32_t unread = 0;  // this look evaluates nothing
  GenerateMoves(pos, quiet, captures, side, quietCount, captureCount, unread);
  Check(quietCount <= MAX_QUIET_MOVES && captureCount <= MAX_CAPTURE_MOVES, "move list room");
  const Move* lists[2] = {captures, quiet};
  const int32_t counts[2] = {captureCount, quietCount};
  for (int l = 0; l < 2; ++l) {
    for (int32_t i = 0; i < counts[l]; ++i) {
      const Move move = lists[l][i];
      const Position before = pos;
      int16_t captured = 0;
      uint8_t castling = pos.castlingRights;
      uint8_t enPassant = pos.enPassantFile;
      MakeMove(pos, move, captured, castling, enPassant, side);
      pos.castlingRights = castling;
      pos.enPassantFile = enPassant;
      // A king capture ends the game rather than making a position; the rest must be whole.
      if ((captured & KINGS) == 0) Check(PositionIsConsistent(pos), "position after a move");
      UnmakeMove(pos, move, captured, pos.castlingRights, before.castlingRights, pos.enPassantFile,
                 before.enPassantFile, side);
      Check(SameBytes(pos.boardCells, before.boardCells, sizeof pos.boardCells) &&
                pos.hashKey == before.hashKey && pos.pawnHashKey == before.pawnHashKey &&
                pos.materialKey == before.materialKey &&
                pos.castlingRights == before.castlingRights &&
                pos.enPassantFile == before.enPassantFile &&
                SameBytes(pos.pieceCount, before.pieceCount, sizeof pos.pieceCount),
            "unmake did not restore the position");
    }
  }
  const int depth = quietCount + captureCount <= 40 ? 2 : 1;
  Check(Perft(pos, depth) == PerftByMakeMove(pos, depth), "the two perft counts differ");
}

// The accepted position's history replays from `start` to `pos`.
void CheckHistory(const Position& pos, const Position& start, int capacity,
                  const HistoryEntry* array = room.entries) {
  Check(pos.gameHistory == array, "history array not the caller's");
  Check(pos.gameHistoryCount >= start.gameHistoryCount && pos.gameHistoryCount <= capacity,
        "history count outside its capacity");
  Position replay = start;
  for (int32_t i = start.gameHistoryCount; i < pos.gameHistoryCount; ++i) {
    const HistoryEntry& e = pos.gameHistory[i];
    Check(e.hashKey == replay.hashKey && e.sideToMove == replay.sideToMove &&
              e.castlingRights == replay.castlingRights && e.enPassantFile == replay.enPassantFile,
          "history record does not match the position it was played in");
    int16_t captured = 0;
    MakeMove(replay, e.move, captured, replay.castlingRights, replay.enPassantFile,
             replay.sideToMove);
    replay.sideToMove = uint8_t(1 - replay.sideToMove);
  }
  Check(SameBytes(replay.boardCells, pos.boardCells, sizeof pos.boardCells) &&
            replay.hashKey == pos.hashKey && replay.sideToMove == pos.sideToMove &&
            replay.castlingRights == pos.castlingRights &&
            replay.enPassantFile == pos.enPassantFile,
        "history does not replay to the position");
}

// The words of a text as setup reads it: up to its first zero byte, split at blanks and control
// characters.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text.substr(0, text.find('\0'))) {
    if (c == ' ' || (uint8_t(c) != 0 && uint8_t(c) < 0x20) || uint8_t(c) == 0x7f) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// What setup reads strictly: the side field is w or b, and a move token of five characters ends
// in a promotion letter.
void CheckStrictFields(const std::string& fen, const std::string& moves, bool fromFen) {
  if (fromFen) {
    const std::vector<std::string> fields = Words(fen.starts_with('"') ? fen.substr(1) : fen);
    Check(fields.size() >= 2 && (fields[1] == "w" || fields[1] == "b"),
          "accepted a side to move other than w or b", fen);
  }
  for (const std::string& token : Words(moves)) {
    if (token.size() != 5) continue;
    Check(std::string("qrbnQRBN").find(token[4]) != std::string::npos,
          "accepted a promotion to a piece other than q, r, b or n", token);
  }
}

void CheckAccepted(Position& pos, const Position& start, int capacity) {
  CheckSound(pos, "accepted position");
  const int waiting = 1 - pos.sideToMove;
  Check(AttackedBy(pos, pos.KingSquare(waiting), waiting) == 0,
        "accepted position lets the side to move take a king");
  // A full history may have dropped its oldest moves; RunLong checks those games.
  if (pos.gameHistoryCount < capacity) CheckHistory(pos, start, capacity);
  for (int i = capacity; i < GAME_HISTORY_CAPACITY + GUARD_ENTRIES; ++i) {
    Check(SameBytes(&room.entries[i], &roomBefore.entries[i], sizeof(HistoryEntry)),
          "history written beyond its capacity");
  }
  CheckMakeUnmake(pos);
}

void CheckReason(const char* reason) {
  Check(reason != nullptr && reason[0] != '\0', "refusal without a reason");
  for (const char* c = reason; *c != '\0'; ++c) {
    Check(uint8_t(*c) >= 0x20 && uint8_t(*c) < 0x7f, "reason is not printable", reason);
  }
}

// Room for every move of any input, so that nothing is dropped.
constexpr int LONG_CAPACITY = 1 << 14;
HistoryEntry longRoom[LONG_CAPACITY];

// A game that filled its history: the same operation with room for everything must reach the same
// position, its history must replay from the start, and the short history must be its last
// `capacity` entries.
// `run` (position, history array, capacity) repeats the operation.
template <typename Run>
void CheckLongGame(const Position& pos, const Position& start, int capacity, Run run) {
  static Position longStart;
  static Position longPos;
  longStart = start;
  std::memcpy(longRoom, roomBefore.entries,
              sizeof(HistoryEntry) * std::size_t(start.gameHistoryCount));
  longStart.gameHistory = longRoom;
  longPos = longStart;
  Check(run(longPos, longRoom, LONG_CAPACITY),
        "a game accepted with a short history is refused with a long one");
  Check(SameBytes(longPos.boardCells, pos.boardCells, sizeof pos.boardCells) &&
            longPos.hashKey == pos.hashKey && longPos.sideToMove == pos.sideToMove,
        "a short history gave another position");
  if (longPos.gameHistoryCount >= LONG_CAPACITY) return;
  Check(longPos.gameHistoryCount >= capacity, "a full history without so many moves");
  for (int i = 0; i < capacity; ++i) {
    const HistoryEntry& kept = pos.gameHistory[i];
    const HistoryEntry& played = longRoom[longPos.gameHistoryCount - capacity + i];
    Check(SameBytes(&kept.move, &played.move, sizeof kept.move) && kept.hashKey == played.hashKey &&
              kept.sideToMove == played.sideToMove &&
              kept.castlingRights == played.castlingRights &&
              kept.enPassantFile == played.enPassantFile,
          "a full history does not hold the most recent moves");
  }
  CheckHistory(longPos, longStart, LONG_CAPACITY, longRoom);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const Operation operation = static_cast<Operation>(mode & 3);
  const bool markCaptures = (mode & 4) != 0;
  const int capacity = SMALL_CAPACITIES[(mode >> 3) & 7];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = text.find('\n');
  const std::string fen = text.substr(0, split);
  const std::string moves = split == std::string::npos ? std::string() : text.substr(split + 1);

  std::memset(&room, FILL, sizeof room);
  // The target starts as a sound position with a game behind it, as the master's would.
  static Position target;
  const char* reason = nullptr;
  Check(SetupStartPosition(target, "e2e4 e7e5 g1f3", room.entries, GAME_HISTORY_CAPACITY, &reason),
        "start position refused");
  if (operation == APPLY_MOVES) {
    target.gameHistoryCount = target.gameHistoryCount < capacity ? target.gameHistoryCount : 0;
  }
  std::memcpy(&roomBefore, &room, sizeof room);
  alignas(Position) unsigned char targetBefore[sizeof(Position)];
  std::memcpy(targetBefore, &target, sizeof target);
  Position start = target;

  bool accepted = false;
  reason = nullptr;
  switch (operation) {
    case SETUP_FEN:
    case FEN_TWICE:
      accepted = SetupFen(target, fen.c_str(), moves.c_str(), room.entries, capacity, &reason);
      if (accepted) {
        const char* ignored = nullptr;
        Check(SetupFen(start, fen.c_str(), "", room.entries, capacity, &ignored),
              "a FEN accepted with moves is refused without them");
      }
      break;
    case SETUP_START:
      accepted = SetupStartPosition(target, moves.c_str(), room.entries, capacity, &reason);
      if (accepted) {
        const char* ignored = nullptr;
        Check(SetupStartPosition(start, "", room.entries, capacity, &ignored),
              "start position refused");
      }
      break;
    case APPLY_MOVES:
      accepted = ApplyMoveList(target, moves.c_str(), markCaptures, capacity, &reason);
      break;
  }

  if (!accepted) {
    CheckReason(reason);
    Check(SameBytes(targetBefore, &target, sizeof target), "a refusal changed the target");
    Check(SameBytes(&roomBefore, &room, sizeof room), "a refusal changed the history");
    return 0;
  }
  CheckAccepted(target, start, capacity);
  CheckStrictFields(fen, moves, operation == SETUP_FEN || operation == FEN_TWICE);
  if (target.gameHistoryCount == capacity) {
    CheckLongGame(target, start, capacity, [&](Position& pos, HistoryEntry* history, int room) {
      const char* ignored = nullptr;
      switch (operation) {
        case SETUP_FEN:
        case FEN_TWICE:
          return SetupFen(pos, fen.c_str(), moves.c_str(), history, room, &ignored);
        case SETUP_START:
          return SetupStartPosition(pos, moves.c_str(), history, room, &ignored);
        case APPLY_MOVES:
          break;
      }
      return ApplyMoveList(pos, moves.c_str(), markCaptures, room, &ignored);
    });
  }

  if (operation == FEN_TWICE) {
    // The same text gives the same position again.
    static Position again;
    const char* ignored = nullptr;
    Check(SetupFen(again, fen.c_str(), moves.c_str(), room.entries, capacity, &ignored),
          "the same FEN and moves refused the second time");
    Check(SameBytes(again.boardCells, target.boardCells, sizeof again.boardCells) &&
              again.hashKey == target.hashKey && again.gameHistoryCount == target.gameHistoryCount,
          "the same FEN and moves gave another position");
  }
  return 0;
}
