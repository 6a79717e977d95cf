/*
 * Defines namespace-scope counters, distinct from the SearchContext members, all starting at zero.
 */
#include "search/search_stats.h"

namespace quorvane {

SearchStats searchStats;
uint32_t nodeSerial = 0;

}  // namespace quorvane
