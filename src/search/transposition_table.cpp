/*
 * Keeps search results in one array of entries, where a position can sit in three neighbouring
 * slots starting at its key modulo the table size. Probe and Store mix the key the same way and
 * walk the same slots, so what one writes the other finds. Store also weighs depth and age before
 * it overwrites, and Reset is what ages the entries. There is no locking in this code.
 */
#include "search/transposition_table.h"

#include <cstdlib>

namespace quorvane {

TranspositionTable::TranspositionTable(uint32_t entryCount)
    : entries(static_cast<TableEntry*>(std::calloc(entryCount, sizeof(TableEntry)))),
      size(entryCount) {
  // The other methods use entries without a null check, so construction must not succeed without
  // memory.
  if (entries == nullptr) std::abort();
}

TranspositionTable::~TranspositionTable() { std::free(entries); }

int32_t TranspositionTable::Probe(uint64_t key, uint8_t castling, uint8_t enPassant, int side,
                                  int32_t /*probeId*/, TableProbeResult& out) const {
  const MixedKey mixed = MixKey(key, castling, enPassant, side);
  uint32_t slot = SlotOf(mixed);
  // There is no early exit on a match: the two parts of an entry are compared separately, so they
  // may come from different slots. The return value is 0 on a hit and on a miss alike, so the
  // caller presets out to tell them apart.
  for (int k = 0; k < 3; ++k) {
    const TableEntry& e = entries[slot];
    if (e.keyLow == mixed.low && e.keyHigh == mixed.high) {
      out.score = e.score;
      out.depth = e.depth;
      // Drops the old mark and the generation: 50 (generation 3, lower bound) comes out as 2.
      out.bound = e.bound & BOUND_TYPE_MASK;
      out.move = e.move;
    }
    if (e.auxKeyLow == mixed.low && e.auxKeyHigh == mixed.high) {
      out.aux = e.auxValue;
      out.auxBound = e.auxBound;
      out.auxMove = e.auxMove;
    }
    if (++slot == size) slot = 0;
  }
  return 0;
}

void TranspositionTable::Store(Move move, int bound, int16_t score, int16_t depth, uint64_t key,
                               uint8_t castling, uint8_t enPassant, int side) {
  const MixedKey mixed = MixKey(key, castling, enPassant, side);
  const uint32_t i0 = SlotOf(mixed);
  // The run wraps at the end of the table: with 5,600,000 entries and i0 = 5,599,999 the slots are
  // 5,599,999, 0 and 1.
  const uint32_t slots[3] = {i0, i0 + 1 == size ? 0 : i0 + 1,
                             i0 + 2 >= size ? i0 + 2 - size : i0 + 2};
  TableEntry* chosen = nullptr;
  // An entry of the same position is looked for in all three slots first, so that a store does not
  // leave a second copy beside it.
  for (uint32_t s : slots) {
    TableEntry& e = entries[s];
    if (e.keyLow == mixed.low && e.keyHigh == mixed.high) {
      chosen = &e;
      break;
    }
  }
  if (chosen == nullptr) {
    chosen = &entries[slots[0]];
    for (int k = 1; k < 3; ++k) {
      TableEntry& e = entries[slots[k]];
      const bool shallower = e.depth < chosen->depth;
      const bool olderThanFresh = IsOld(e) && !IsOld(*chosen);
      if (shallower || olderThanFresh) chosen = &e;
    }
  }
  // Holds for a matching entry too. With fresh entries of depth 9, 7 and 8, the 7 is chosen: a
  // store of depth 6 is dropped, one of depth 7 replaces it.
  if (chosen->depth > depth && !IsOld(*chosen)) return;
  chosen->depth = int8_t(depth);
  chosen->score = score;
  // Writing the whole byte also clears the old mark, so the entry is fresh again.
  chosen->bound = uint8_t(bound | (generation << BOUND_GENERATION_SHIFT));
  chosen->keyHigh = mixed.high;
  chosen->keyLow = mixed.low;
  chosen->move = move;
}

void TranspositionTable::StoreSecond(uint64_t, Move, uint8_t, uint8_t) const {}

void TranspositionTable::Reset(int clear) {
  if (clear != 0) {
    for (uint32_t i = 0; i < size; ++i) {
      TableEntry& e = entries[i];
      e.keyLow = e.keyHigh = e.auxKeyLow = e.auxKeyHigh = 0;
      e.depth = 0;
      e.bound = 0;
      e.auxValue = 0;
      e.auxBound = 0;
    }
    // Cleared bound bytes carry generation 0, so the count has to match them.
    generation = 0;
    return;
  }
  if (generation + 1 < TABLE_GENERATIONS) {
    ++generation;
    return;
  }
  // The count starts again: entries of generation 0 would look fresh, so every entry is marked.
  for (uint32_t i = 0; i < size; ++i) entries[i].bound |= BOUND_OLD;
  generation = 0;
}

}  // namespace quorvane
