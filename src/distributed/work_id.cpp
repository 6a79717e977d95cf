#include "distributed/work_id.h"

namespace quorvane {

int32_t WorkIdCounter::Draw() {
  uint32_t id = counter_++;
  if (id == 0xFFFFFFFFu) {
    id = 0;
    counter_ = 1;
  }
  if (id == 0) id = counter_++;
  return int32_t(id);
}

}  // namespace quorvane
