#include "search/pv_table.h"

#include "frame/reporter.h"

namespace quorvane {

void PvTable::BackUp(int ply) {
  if (ply > PV_MAX_PLY) return;
  const int from = PvLineStart(ply);
  const int to = ply > 0 ? PvLineStart(ply - 1) + 1 : 0;
  int k = 0;
  // A working line has 20 - ply slots; the copy never runs past them even if a line lost its end.
  const int limit = PV_ROOT_SLOTS - ply;
  while (k < limit && slots[from + k].from != NO_MOVE) {
    slots[to + k] = slots[from + k];
    ++k;
  }
  if (to + k < PV_SLOTS) slots[to + k].from = NO_MOVE;
}

int PvTable::CountRootLine(Reporter* reporter) const {
  if (slots[0].from == NO_MOVE) return 0;
  int count = 0;
  while (count < PV_SLOTS && slots[count].from != NO_MOVE) ++count;
  if (count > PV_MAX_COUNT) {
    Report(reporter, "info string fatal error in CntPVLine\n");
    return 0;
  }
  return count;
}

}  // namespace quorvane
