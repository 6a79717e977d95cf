#pragma once
// Process-wide cache of material values (white minus black, centipawns) by material key. It may
// stay process-wide: an entry depends on its key only, so ranks sharing it find what each would
// have computed (short of two materials with one 32-bit key).
// Indexed by the key's low 10 bits; a hit is decided by the 32-bit key alone.
#include <cstdint>

#include "position/position.h"

namespace quorvane {

constexpr int MATERIAL_CACHE_ENTRIES = 1024;

struct MaterialCacheEntry {
  uint32_t key;
  int32_t value;
};

extern MaterialCacheEntry MaterialCache[MATERIAL_CACHE_ENTRIES];

// Centipawn value by piece index; both colours share the values.
extern const int32_t PIECE_VALUES[13];

// The material balance of pos, through the cache.
inline int32_t MaterialValue(const Position& pos) {
  MaterialCacheEntry& slot = MaterialCache[pos.materialKey & (MATERIAL_CACHE_ENTRIES - 1)];
  if (slot.key != pos.materialKey) {
    int32_t value = 0;
    for (int i = 1; i <= 6; ++i) value += PIECE_VALUES[i] * pos.pieceCount[i];
    for (int i = 7; i <= 12; ++i) value -= PIECE_VALUES[i] * pos.pieceCount[i];
    slot.key = pos.materialKey;
    slot.value = value;
  }
  return slot.value;
}

}  // namespace quorvane
