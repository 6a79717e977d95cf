#include "distributed/victim_choice.h"

namespace quorvane {

void VictimChoice::Reset(int32_t size, int32_t ownRank, uint32_t seed) {
  signs.assign(size_t(size > 0 ? size : 0), Signs{});
  if (answerUs.size() != signs.size()) {
    answerUs.assign(signs.size(), 0);
    distances.assign(signs.size(), 0);
  }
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

void VictimChoice::NoteAnswerTime(int32_t rank, uint64_t microseconds) {
  if (!Valid(rank) || microseconds == 0) return;
  uint64_t& smoothed = answerUs[size_t(rank)];
  // A quarter of each new answer: one slow answer (a giver deep in a slice) moves a process
  // little.
  smoothed = smoothed == 0 ? microseconds : (3 * smoothed + microseconds) / 4;
  if (smoothed == 0) smoothed = 1;
  int32_t distance = 0;
  for (uint64_t us = smoothed; us >= NEAR_ANSWER_US; us /= 2) ++distance;
  distances[size_t(rank)] = distance;
}

uint64_t VictimChoice::AnswerTime(int32_t rank) const {
  return Valid(rank) ? answerUs[size_t(rank)] : 0;
}

int32_t VictimChoice::Distance(int32_t rank) const {
  return Valid(rank) ? distances[size_t(rank)] : 0;
}

int32_t VictimChoice::Next() {
  // Per group: the rank chosen so far and its distance class.
  int32_t best = -1;
  uint32_t bestWork = 0;
  int32_t bestDistance = 0;
  int32_t unknown = -1;
  int32_t unknownDistance = 0;
  int32_t idle = -1;
  uint32_t idleSince = 0;
  int32_t idleDistance = 0;
  // Every other process once, from the one after the cursor round to the cursor itself, without
  // a division per process: a 1024-process simulation asks this millions of times.
  const int32_t size = Size();
  int32_t rank = cursor;
  for (int32_t k = 1; k <= size; ++k) {
    if (++rank == size) rank = 0;
    const Signs& s = signs[size_t(rank)];
    if (rank == own || s.refused) continue;
    const int32_t distance = distances[size_t(rank)];
    if (s.work > s.idle) {
      if (best < 0 || distance < bestDistance || (distance == bestDistance && s.work > bestWork)) {
        best = rank;
        bestWork = s.work;
        bestDistance = distance;
      }
    } else if (s.idle == 0) {
      if (unknown < 0 || distance < unknownDistance) {
        unknown = rank;
        unknownDistance = distance;
      }
    } else if (idle < 0 || distance < idleDistance ||
               (distance == idleDistance && s.idle < idleSince)) {
      idle = rank;
      idleSince = s.idle;
      idleDistance = distance;
    }
  }
  const int32_t chosen = best >= 0 ? best : (unknown >= 0 ? unknown : idle);
  if (chosen == unknown && chosen >= 0) cursor = chosen;
  return chosen;
}

}  // namespace quorvane
