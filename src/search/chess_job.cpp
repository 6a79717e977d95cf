/*
 * Recycles job objects through a last-in, first-out free list and keeps the linked list of active
 * jobs. Both lists use the same links in the Job part, so a job can be on only one of them at a
 * time. GiveBackJob destroys a job logically while its memory and position stay; TakeJob
 * constructs it again in place.
 */
#include "search/chess_job.h"

#include <cstring>

#include "search/search_node.h"

namespace quorvane {
namespace {

Job* freeJobs = nullptr;
int freeJobCount = 0;

}  // namespace

void ChessJob::Construct() {
  next = nullptr;
  previous = nullptr;
  jobId = -1;
  reserved[0] = -1;
  reserved[1] = -1;
  reserved[2] = 0;
  pos.pathCount = 0;
  pos.gameHistoryCount = 0;
  nodeStack = &stack;
  stack = NodeStack{};
  reservedWords[0] = reservedWords[1] = reservedWords[2] = nullptr;
  fromWork = false;
  reporter = nullptr;
  UseOwnContext();
}

// The nodes go back to the pool without their moves being taken back, so a caller that needs the
// search position again has to unwind the stack first.
void ChessJob::Destroy() {
  while (!stack.Empty()) {
    SearchNode* node = stack.TopNode();
    stack.Pop();
    if (node != nullptr) GiveBackNode(node);
  }
  next = nullptr;
  previous = nullptr;
  jobId = -2;
}

void JobList::PushFront(Job* job) {
  job->previous = nullptr;
  job->next = first;
  if (first != nullptr) first->previous = job;
  first = job;
  if (last == nullptr) last = job;
}

// The ends move before the neighbours are joined, while the job's own links are still intact. A
// null job or an empty list changes nothing.
void JobList::Remove(Job* job) {
  if (job == nullptr || first == nullptr) return;
  if (job == first) first = job->next;
  if (job == last) last = job->previous;
  if (job->previous != nullptr) job->previous->next = job->next;
  if (job->next != nullptr) job->next->previous = job->previous;
  job->next = nullptr;
  job->previous = nullptr;
}

void ClearJobRecord(ChessJob* job) {
  std::memset(&job->pos, 0, sizeof job->pos);
  // Marks the whole array as off the board first; the loop below then opens only the real squares,
  // so the cells around them stay as a border.
  for (uint16_t& cell : job->pos.boardCells) cell = OFF_BOARD;
  for (int sq = 0; sq < 0x78; ++sq) {
    if (OnBoard(sq)) job->pos.board()[sq] = EMPTY;
  }
  job->pvTable.Clear();
  job->work = WorkFields{};
  job->setupTag = 0;
  job->seqThreshold = 0;
  job->searchTag = 0;
  job->workId = 0;
  job->searchId = 0;
}

ChessJob* TakeJob() {
  if (freeJobs == nullptr) {
    // A job that never held a position starts from an empty board rather than from whatever the
    // heap held.
    ChessJob* job = new ChessJob();
    ClearJobRecord(job);
    return job;
  }
  ChessJob* job = ChessJob::FromJob(freeJobs);
  // Has to precede Construct, which clears the link to the rest of the list.
  freeJobs = freeJobs->next;
  --freeJobCount;
  job->Construct();
  return job;
}

void GiveBackJob(ChessJob* job) {
  job->Destroy();
  job->next = freeJobs;
  freeJobs = job;
  ++freeJobCount;
}

int JobFreeListSize() { return freeJobCount; }

JobFreeList ExchangeJobFreeList(JobFreeList list) {
  const JobFreeList replaced{freeJobs, freeJobCount};
  freeJobs = list.first;
  freeJobCount = list.count;
  return replaced;
}

void DeleteJobFreeList(JobFreeList& list) {
  while (list.first != nullptr) {
    ChessJob* job = ChessJob::FromJob(list.first);
    // Steps on before the delete frees the link. The destructor runs Destroy once more, which
    // finds the stack already emptied by GiveBackJob.
    list.first = list.first->next;
    job->next = nullptr;
    delete job;
  }
  list.count = 0;
}

}  // namespace quorvane
