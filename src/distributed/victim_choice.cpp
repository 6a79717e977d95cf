#include "distributed/victim_choice.h"

namespace quorvane {

void VictimChoice::Reset(int32_t size, int32_t ownRank, uint32_t seed) {
  signs.assign(size_t(size > 0 ? size : 0), Signs{});
  own = ownRank;
  sequence = 0;
  random.seed(seed == 0 ? 1 : seed);
  StartRound();
}

void VictimChoice::StartRound() {
  for (Signs& s : signs) s.refused = false;
  refusals = 0;
  cursor = Size() > 0 ? int32_t(random() % std::minstd_rand::result_type(Size())) : 0;
}

void VictimChoice::NoteHasWork(int32_t rank) {
  if (Valid(rank)) signs[size_t(rank)].work = ++sequence;
}

void VictimChoice::NoteIdle(int32_t rank) {
  if (Valid(rank)) signs[size_t(rank)].idle = ++sequence;
}

void VictimChoice::NoteWorkTaken(int32_t giver) {
  NoteHasWork(giver);
  StartRound();
}

bool VictimChoice::NoteRefusal(int32_t rank) {
  if (!Valid(rank)) return false;
  NoteIdle(rank);
  Signs& s = signs[size_t(rank)];
  if (!s.refused) {
    s.refused = true;
    ++refusals;
  }
  if (refusals < Size() - 1) return false;
  StartRound();
  return true;
}

int32_t VictimChoice::Next() {
  int32_t best = -1;
  uint32_t bestWork = 0;
  int32_t unknown = -1;
  int32_t idle = -1;
  uint32_t idleSince = 0;
  for (int32_t k = 1; k <= Size(); ++k) {
    const int32_t rank = (cursor + k) % Size();
    if (!Valid(rank) || signs[size_t(rank)].refused) continue;
    const Signs& s = signs[size_t(rank)];
    if (s.work > s.idle) {
      if (s.work > bestWork) {
        best = rank;
        bestWork = s.work;
      }
    } else if (s.idle == 0) {
      if (unknown < 0) unknown = rank;
    } else if (idle < 0 || s.idle < idleSince) {
      idle = rank;
      idleSince = s.idle;
    }
  }
  const int32_t chosen = best >= 0 ? best : (unknown >= 0 ? unknown : idle);
  if (chosen == unknown && chosen >= 0) cursor = chosen;
  return chosen;
}

}  // namespace quorvane
