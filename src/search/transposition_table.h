#pragma once
// The transposition table shared by every job of a process.
//
// Entries are addressed by a mixed key that folds the castling rights, the en-passant file and the
// side to move into the 64-bit placement key, so one entry stands for one full position. A
// position may sit in any of three consecutive slots. Replacement prefers shallow entries and old
// entries: an entry is old once a new search has begun since it was stored, after which any store
// may overwrite it while probes still find it. Beginning a search only counts up the table's
// generation, which a store writes into bits 4 to 7 of the bound byte: an entry of another
// generation is old. Every sixteenth search the count starts again from 0, and that one walk over
// the table marks every entry old with bit 3 of the bound byte instead. Each entry has room for a
// second part of the same kind, which nothing writes.
#include <cstdint>

#include "position/move.h"

namespace quorvane {

enum TableBound : uint8_t {
  BOUND_NONE = 0,
  BOUND_EXACT = 1,
  BOUND_LOWER = 2,  // the score is at least this
  BOUND_UPPER = 3,  // the score is at most this
};
constexpr uint8_t BOUND_TYPE_MASK = 7;
constexpr uint8_t BOUND_OLD = 8;
constexpr int BOUND_GENERATION_SHIFT = 4;
constexpr uint8_t TABLE_GENERATIONS = 16;

constexpr uint32_t TABLE_ENTRIES = 5600000;
// The UCI option Hash sets the size in MB of 1,024,000 bytes, 32,000 entries of 32 bytes, so that
// the default of 175 MB is TABLE_ENTRIES.
constexpr uint32_t TABLE_ENTRIES_PER_MB = 32000;
constexpr int32_t TABLE_DEFAULT_MB = 175;
constexpr int32_t TABLE_MAX_MB = 4096;
constexpr uint32_t TABLE_MAX_ENTRIES = uint32_t(TABLE_MAX_MB) * TABLE_ENTRIES_PER_MB;
static_assert(TABLE_DEFAULT_MB * TABLE_ENTRIES_PER_MB == TABLE_ENTRIES);

struct TableEntry {
  uint32_t keyLow, keyHigh;
  uint32_t auxKeyLow, auxKeyHigh;
  Move move;
  int16_t score;
  int8_t depth;
  uint8_t bound;
  uint8_t auxValue;
  Move auxMove;
  uint8_t auxBound;
};
static_assert(sizeof(TableEntry) == 32, "5,600,000 entries must take 179,200,000 bytes");

struct MixedKey {
  uint32_t low, high;
};

constexpr MixedKey MixKey(uint64_t hashKey, uint8_t castling, uint8_t enPassant, int side) {
  uint32_t low = uint32_t(hashKey) ^ (uint32_t(enPassant) + 65536u * castling);
  uint32_t high = uint32_t(hashKey >> 32);
  if (side == 0) {
    low = ~low;
    high = ~high;
  }
  return MixedKey{low, high};
}

// What a probe fills in; fields for which nothing matched keep the caller's values.
struct TableProbeResult {
  int16_t score;
  int16_t depth;
  uint8_t bound;
  Move move;
  int16_t aux;
  uint8_t auxBound;
  Move auxMove;
};

class TranspositionTable {
 public:
  // One allocation of zeroed memory; pages are touched only when used.
  explicit TranspositionTable(uint32_t entryCount = TABLE_ENTRIES);
  ~TranspositionTable();
  TranspositionTable(const TranspositionTable&) = delete;
  TranspositionTable& operator=(const TranspositionTable&) = delete;

  int32_t Probe(uint64_t key, uint8_t castling, uint8_t enPassant, int side, int32_t probeId,
                TableProbeResult& out) const;
  void Store(Move move, int bound, int16_t score, int16_t depth, uint64_t key, uint8_t castling,
             uint8_t enPassant, int side);
  // Second-part store: accepted and ignored. Kept for TABLE_STORE_SECOND_MESSAGE, which nothing in
  // this program sends.
  void StoreSecond(uint64_t key, Move move, uint8_t value, uint8_t type) const;
  // clear != 0 empties keys, depths and bounds; clear == 0 makes every entry old, by walking the
  // table only when the generation count starts again.
  void Reset(int clear);
  bool IsOld(const TableEntry& e) const {
    return (e.bound & BOUND_OLD) != 0 || (e.bound >> BOUND_GENERATION_SHIFT) != generation;
  }

  uint32_t Size() const { return size; }
  TableEntry& EntryAt(uint32_t i) { return entries[i]; }
  uint32_t SlotOf(MixedKey mixed) const { return mixed.low % size; }

 private:
  TableEntry* entries;
  uint32_t size;
  uint8_t generation = 0;
};

}  // namespace quorvane
