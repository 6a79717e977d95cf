#include "position/movegen.h"
#include "search/engine.h"
#include "search/material_cache.h"

namespace quorvane {

// Material through the cache plus everything move generation accumulated since the previous
// evaluation, from the side to move's view. The window is accepted and not used.
int32_t Quorvane::Evaluate(int16_t /*alpha*/, int16_t /*beta*/, int side) {
  const int32_t result = MaterialValue(pos) + context->positionalTerm;
  context->positionalTerm = 0;
  return side == WHITE ? result : -result;
}

}  // namespace quorvane
