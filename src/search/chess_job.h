#pragma once
// A search job: an engine object plus the stack of search-tree nodes the job search works on, and
// on a worker the data of the work it searches.
//
// Job objects are recycled through a free list and never go back to the heap. The free list hands
// back the most recently freed object first, and neither Construct nor Destroy touches the
// position, which is what lets a worker reuse the job it set up last without copying the search
// position again (only when its own rank loaded that position: Quorvane::positionLoadedFor). A
// freed job keeps what it held, so the list is one per rank: a process of its own has one, and a
// process that simulates many ranks puts each rank's in place while it runs.
#include <cstdint>

#include "position/move.h"
#include "search/engine.h"
#include "search/node_stack.h"

namespace quorvane {

class Job {
 public:
  Job* next = nullptr;
  Job* previous = nullptr;
  int32_t jobId = -1;  // -1 after construction, -2 after destruction
  int32_t reserved[3] = {-1, -1, 0};
};

// What a worker keeps of the work a job searches.
struct WorkFields {
  uint32_t fatherState;
  uint32_t fatherNodeType;
  int16_t fatherBestScore;
  int16_t fatherAlpha;
  int16_t fatherBeta;
  int16_t fatherPly;
  int16_t fatherDepth;
  int16_t fatherNullDepth;
  int16_t fatherNwAlpha;  // raised to fatherBestScore on arrival
  int16_t fatherNwBeta;
  // The father's carried values, reserved extras and second-part table move (SearchNode's carryA,
  // carryB, extraA, extraB, tableAuxMove), from which the sub-tree root's carried values are made.
  uint32_t fatherCarryA;
  uint32_t fatherCarryB;
  uint32_t childIndex;
  uint32_t fatherFlags;
  uint32_t fatherParentFlags;
  uint32_t fatherExtraB;
  uint32_t fatherExtraA;
  Move fatherTableAuxMove;
  Move fatherCurrentMove;
  Move bestMove;  // the sub-tree root's best move
  int16_t value;  // the sub-tree root's negated score
  int16_t giverRank;
  uint32_t fatherHandle;
  uint64_t nodeCount;  // the sub-tree root counts into this
  bool researched;     // the one re-search with the father's window has been pushed
  // The father's bound the sub-tree root's first search ran against; fatherNwAlpha may rise
  // above it later (bound updates).
  int16_t searchedNwAlpha;
};

class ChessJob final : public Stelvar, public Job {
 public:
  ChessJob() { Construct(); }
  ~ChessJob() { Destroy(); }
  ChessJob(const ChessJob&) = delete;
  ChessJob& operator=(const ChessJob&) = delete;

  // Job part reset, empty node stack, path and game-history counts 0, linked to a context of its
  // own (a role links it to the rank's when it sets it up). The rest of the position,
  // the PV store and the work data keep whatever the object held (a reused job gets its game
  // history back from its owner).
  void Construct();
  // Gives every node still on the stack back to the pool; clears the links, job id -2.
  void Destroy();

  static ChessJob* FromJob(Job* job) { return static_cast<ChessJob*>(job); }

  WorkFields work;
  NodeStack stack;
  void* reservedWords[3] = {nullptr, nullptr, nullptr};
  bool fromWork = false;  // set up from a work message (a job made empty has no giver)
  // The searchId of the new search whose position the job's path starts from; work given from
  // the job carries it, so that only a process holding that position takes it.
  int32_t baseSearchId = 0;
};

// Doubly linked list of active jobs, threaded through the Job part.
struct JobList {
  Job* first = nullptr;
  Job* last = nullptr;

  void PushFront(Job* job);
  Job* Front() const { return first; }
  void Remove(Job* job);
  bool Empty() const { return first == nullptr; }
};

// Puts a job record in the state of a fresh one: an empty board, no line, no work.
void ClearJobRecord(ChessJob* job);

// A constructed job from the free list (or the heap when the list is empty).
ChessJob* TakeJob();
// Destroys the job and makes it the head of the free list.
void GiveBackJob(ChessJob* job);
int JobFreeListSize();

// The free list as a whole. A reused job keeps its PV store and work data, so a process that
// simulates many ranks keeps one list per rank, as each rank's own process would have: it puts
// a rank's list in place while that rank runs and takes it out afterwards.
struct JobFreeList {
  Job* first = nullptr;
  int count = 0;
};
// Makes `list` the free list and answers the one it replaces.
JobFreeList ExchangeJobFreeList(JobFreeList list);
// Deletes every job of a list taken out with ExchangeJobFreeList; the list is empty afterwards.
void DeleteJobFreeList(JobFreeList& list);

}  // namespace quorvane
