#pragma once
// The two records of the position that travel inside payloads, Move and HistoryEntry, as byte
// images (the scalar fields with the little-endian helpers of frame/byte_codec.h).
#include <cstdint>

#include "frame/byte_codec.h"
#include "position/move.h"
#include "position/position.h"

namespace quorvane::codec {

constexpr int MOVE_BYTES = 4;
constexpr int HISTORY_ENTRY_BYTES = 24;
static_assert(sizeof(Move) == MOVE_BYTES);
static_assert(sizeof(HistoryEntry) == HISTORY_ENTRY_BYTES);

// Move: from byte, to byte, 16-bit flags.
constexpr void PutMove(uint8_t* p, Move m) {
  p[0] = m.from;
  p[1] = m.to;
  PutU16(p + 2, m.flags);
}
constexpr Move GetMove(const uint8_t* p) { return Move{p[0], p[1], GetU16(p + 2)}; }

// HistoryEntry, 24 bytes. Reserved bytes (4..7 and 21..23) are written as 0 and read back as 0
// whatever the image holds there.
namespace history_layout {
constexpr int MOVE = 0;
constexpr int RESERVED = 4;
constexpr int HASH_KEY = 8;
constexpr int CAPTURED_PIECE = 16;
constexpr int SIDE_TO_MOVE = 18;
constexpr int CASTLING_RIGHTS = 19;
constexpr int EN_PASSANT_FILE = 20;
constexpr int RESERVED_TAIL = 21;
static_assert(MOVE + MOVE_BYTES == RESERVED);
static_assert(RESERVED_TAIL + 3 == HISTORY_ENTRY_BYTES);
}  // namespace history_layout

constexpr void PutHistoryEntry(uint8_t* p, const HistoryEntry& e) {
  namespace H = history_layout;
  PutMove(p + H::MOVE, e.move);
  PutZeros(p + H::RESERVED, 4);
  PutU64(p + H::HASH_KEY, e.hashKey);
  PutI16(p + H::CAPTURED_PIECE, e.capturedPiece);
  PutU8(p + H::SIDE_TO_MOVE, e.sideToMove);
  PutU8(p + H::CASTLING_RIGHTS, e.castlingRights);
  PutU8(p + H::EN_PASSANT_FILE, e.enPassantFile);
  PutZeros(p + H::RESERVED_TAIL, 3);
}
constexpr HistoryEntry GetHistoryEntry(const uint8_t* p) {
  namespace H = history_layout;
  HistoryEntry e{};
  e.move = GetMove(p + H::MOVE);
  e.hashKey = GetU64(p + H::HASH_KEY);
  e.capturedPiece = GetI16(p + H::CAPTURED_PIECE);
  e.sideToMove = GetU8(p + H::SIDE_TO_MOVE);
  e.castlingRights = GetU8(p + H::CASTLING_RIGHTS);
  e.enPassantFile = GetU8(p + H::EN_PASSANT_FILE);
  return e;
}

}  // namespace quorvane::codec
