/*
 * Provides the storage behind MaterialValue: the cache slots, zeroed at start, and the piece
 * values.
 */
#include "search/material_cache.h"

namespace quorvane {

MaterialCacheEntry MaterialCache[MATERIAL_CACHE_ENTRIES];

const int32_t PIECE_VALUES[13] = {0,   100, 300, 300, 500, 900,  15000,
                                  100, 300, 300, 500, 900, 15000};

}  // namespace quorvane
