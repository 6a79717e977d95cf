#pragma once
// Whom an idle worker asks for work under the adaptive policy, from what it has seen of the other
// processes. A process that gave it work, or took from it a piece large enough to give from
// again, has work to give; a process that asked it for work, or refused it work, has none at
// that moment. One round asks every other process at most once: first those with the newest sign
// of work, then those it knows nothing about (in turn, from a random start), then those last
// seen idle, the longest ago first. Within each of the three a nearer process comes before a
// farther one: the worker times the answer to each of its requests and keeps a smoothed answer
// time per process, and answer times below NEAR_ANSWER_US, then each further doubling, make one
// distance class. Over shared memory every process is near and the order is the one just given;
// over a slow link a worker asks the processes of its own host first, where a refusal costs
// little, and takes work from a near giver before a far one. A round ends with work or when every
// other process has refused; the worker then pauses before the next round (chess_worker.h).
#include <cstdint>
#include <random>
#include <vector>

namespace quorvane {

class VictimChoice {
 public:
  // Forgets every sign; `size` processes, this one being `ownRank`. The answer times stay while
  // the size does: they belong to the links, not to one search.
  void Reset(int32_t size, int32_t ownRank, uint32_t seed);
  int32_t Size() const { return int32_t(signs.size()); }

  void NoteHasWork(int32_t rank);
  void NoteIdle(int32_t rank);
  // Work arrived: the round is over (the giver has work, see NoteHasWork).
  void NoteWorkTaken(int32_t giver);
  // A refusal. True when it completes the round: every other process has refused since the
  // round began; the next round starts afresh.
  bool NoteRefusal(int32_t rank);
  // `microseconds` passed between a request to `rank` and its answer (0: not timed, ignored).
  void NoteAnswerTime(int32_t rank, uint64_t microseconds);
  // The smoothed answer time of `rank` in microseconds, 0 before its first answer.
  uint64_t AnswerTime(int32_t rank) const;
  // The distance class of `rank`: 0 below NEAR_ANSWER_US (or not timed yet), one more for every
  // doubling of its smoothed answer time above that.
  int32_t Distance(int32_t rank) const;

  static constexpr uint64_t NEAR_ANSWER_US = 1500;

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
  std::vector<uint64_t> answerUs;  // smoothed answer time per process, 0 before the first
  std::vector<int32_t> distances;  // Distance of each process, kept with its answer time
  int32_t own = 0;
  int32_t refusals = 0;
  int32_t cursor = 0;
  uint32_t sequence = 0;
  std::minstd_rand random;
};

}  // namespace quorvane
