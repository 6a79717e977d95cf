/*
 * Draws work ids from a wrapping counter; from 0 or 0xFFFFFFFF it returns 1 and leaves 2.
 */
#include "distributed/work_id.h"

namespace quorvane {

int32_t WorkIdCounter::Draw() {
  uint32_t id = counter++;
  if (id == 0xFFFFFFFFu) {
    id = 0;
    counter = 1;
  }
  if (id == 0) id = counter++;
  return int32_t(id);
}

}  // namespace quorvane
