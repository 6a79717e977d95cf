#pragma once
// Work ids: each giver names the pieces of work it hands out with ids drawn from its own
// unsigned 32-bit counter. 0 (not given) and -1 (finished) mark a child's holder slot, so they
// are never drawn: ids run 1, 2, 3 ... and after the counter passes -1 they go on with 1.
#include <cstdint>

namespace quorvane {

class WorkIdCounter {
 public:
  // Takes the counter's value and advances it; -1 becomes 0 with the counter set to 1, and a
  // value of 0 is replaced by the counter's next value.
  int32_t Draw();

  uint32_t Counter() const { return counter; }
  void SetCounter(uint32_t value) { counter = value; }

 private:
  uint32_t counter = 0;
};

}  // namespace quorvane
