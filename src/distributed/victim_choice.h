#pragma once
// Whom an idle worker asks for work under the adaptive policy, from what it has seen of the other
// processes. A process that gave it work, or took from it a piece large enough to give from
// again, has work to give; a process that asked it for work, or refused it work, has none at
// that moment. One round asks every other process at most once: first those with the newest sign
// of work, then those it knows nothing about (in turn, from a random start), then those last
// seen idle, the longest ago first. A round ends with work or when every other process has
// refused; the worker then pauses before the next round (chess_worker.h).
#include <cstdint>
#include <random>
#include <vector>

namespace quorvane {

class VictimChoice {
 public:
  // Forgets everything; `size` processes, this one being `ownRank`.
  void Reset(int32_t size, int32_t ownRank, uint32_t seed);
  int32_t Size() const { return int32_t(signs.size()); }

  void NoteHasWork(int32_t rank);
  void NoteIdle(int32_t rank);
  // Work arrived: the round is over (the giver has work, see NoteHasWork).
  void NoteWorkTaken(int32_t giver);
  // A refusal. True when it completes the round: every other process has refused since the
  // round began; the next round starts afresh.
  bool NoteRefusal(int32_t rank);

  // The process to ask next; -1 when there is no other process.
  int32_t Next();

 private:
  struct Signs {
    uint32_t work = 0;  // sequence number of the last sign of work, 0 for none
    uint32_t idle = 0;  // sequence number of the last sign of idleness, 0 for none
    bool refused = false;
  };
  void StartRound();
  bool Valid(int32_t rank) const { return rank >= 0 && rank < Size() && rank != own; }

  std::vector<Signs> signs;
  int32_t own = 0;
  int32_t refusals = 0;
  int32_t cursor = 0;
  uint32_t sequence = 0;
  std::minstd_rand random;
};

}  // namespace quorvane
