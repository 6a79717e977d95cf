#include "distributed/chess_worker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "distributed/bound_updates.h"
#include "distributed/father_fields.h"
#include "distributed/job_stopping.h"
#include "distributed/refused_work.h"
#include "distributed/request_service.h"
#include "distributed/result_merging.h"
#include "distributed/table_handlers.h"
#include "distributed/wire/job_image.h"
#include "distributed/wire/node_count_message.h"
#include "distributed/wire/table_size_message.h"
#include "distributed/wire/work_refused_message.h"
#include "distributed/work_giving.h"
#include "distributed/work_policy.h"
#include "frame/byte_codec.h"
#include "position/attack.h"
#include "position/movegen.h"
#include "position/notation.h"
#include "position/received_position.h"
#include "position/setup.h"
#include "search/node_stack.h"
#include "search/search_node.h"

namespace quorvane {

ChessWorker::ChessWorker(WorkPolicy policy, RankClock& rankClock)
    : peer(rankClock), clock(rankClock) {
  peer.SetPolicy(policy);
  // Until the first search arrives the template names no search, so any work is newer.
  searchTemplate.seqThreshold = 0;
  searchTemplate.searchTag = 0;
  searchTemplate.workId = 0;
  searchTemplate.searchId = 0;
  searchTemplate.setupTag = 0;
  peer.roleView.searchPosition = &searchTemplate;
  peer.roleView.reporter = &reporter;
  peer.roleView.peers = &peers;
}

// The peer gives the jobs back afterwards.
ChessWorker::~ChessWorker() {
  peer.stats.WriteSearchLine(*this, ownRank);
  WriteSummary();
  WriteAnswerTimes();
}

// The smoothed answer time of every other process and its distance class, once at the end (a
// worker that timed no answer writes nothing).
void ChessWorker::WriteAnswerTimes() {
  if (ownRank <= 0) return;
  char line[1024];
  size_t used = 0;
  for (int32_t rank = 0; rank < peers.Size() && used + 40 < sizeof line; ++rank) {
    const uint64_t us = peers.AnswerTime(rank);
    if (us == 0) continue;
    used += size_t(std::snprintf(line + used, sizeof line - used, " %d:%llu/%d", rank,
                                 static_cast<unsigned long long>(us), peers.Distance(rank)));
  }
  if (used > 0) Print(ownRank, "answer times (rank:microseconds/distance class):%s\n", line);
}

// The totals since the start, written when a new search begins and when the worker ends, but
// only when they changed since the last time (a worker that never got work writes nothing).
void ChessWorker::WriteSummary() {
  const RankCounts& c = peer.stats.counts;
  const HandlerCounters& counters = c.handlers;
  const uint64_t events = uint64_t(c.workTaken) + c.WorkRefused() + c.resultsSent +
                          counters.workGiven + counters.resultsMerged + counters.cutOffs +
                          counters.jobsStopped;
  if (ownRank <= 0 || events == summarizedEvents) return;
  summarizedEvents = events;
  Print(ownRank,
        "work taken: %u, refused: %u (overtaken %u, stale %u, corrupt %u), results sent: %u, "
        "work given: %u, results merged: %u, cut-offs: %u, jobs stopped: %u\n",
        c.workTaken, c.WorkRefused(), c.refusedOvertaken, c.refusedStale, c.refusedCorrupt,
        c.resultsSent, counters.workGiven, counters.resultsMerged, counters.cutOffs,
        counters.jobsStopped);
}

// The master sends a new size only between searches.
void ChessWorker::ResizeTable(Communicator& communicator, const Message& message) {
  uint32_t entries = 0;
  if (!DecodeTableSize(message.data, message.header.length, &entries)) {
    Print(communicator.Rank(), "protocol error: table size of %d bytes refused\n",
          message.header.length);
    return;
  }
  peer.ResizeTable(entries);
}

void ChessWorker::HandleMessage(Communicator& communicator, Message& message) {
  ++messagesSeen;
  ownRank = communicator.Rank();
  reporter.rank = ownRank;
  switch (message.header.tag) {
    case WORK_MESSAGE:
      TakeWork(communicator, message);
      break;
    case NO_WORK_MESSAGE:
      NoteAnswerTime(communicator, message.header.source, peer.stats.AnswerReceived(false));
      requestThreshold = requestThreshold > (MAX_REQUEST_THRESHOLD - 1) / 2 ? MAX_REQUEST_THRESHOLD
                                                                            : 2 * requestThreshold;
      requestPending = false;
      idleTurns = 1;
      if (requestForHelp) {
        peer.holders.NoteRefusal(message.header.source);
      } else if (peer.policy == WorkPolicy::ADAPTIVE) {
        NoteRefusal(message.header.source);
      }
      requestForHelp = false;
      break;
    case TABLE_SIZE_MESSAGE:
      ResizeTable(communicator, message);
      break;
    case SEARCH_END_MESSAGE:
      if (searchLoaded && message.header.searchId == loadedSearchId) searchEnded = true;
      break;
    case READY_MESSAGE:
      peer.EnsureTable();
      SendHeaderOnly(communicator, READY_MESSAGE, message.header.source);
      break;
    case NEW_SEARCH_MESSAGE:
      LoadSearch(communicator, message);
      break;
    case NEW_JOB_MESSAGE:
      peer.jobs.PushFront(TakeJob());
      break;
    case PRINT_MESSAGE:
      for (Job* entry = peer.jobs.Front(); entry != nullptr; entry = entry->next) {
        PrintBoard(ChessJob::FromJob(entry)->pos);
        reporter.Write("\n");
      }
      break;
    default:
      peer.HandleShared(communicator, message);
      break;
  }
}

bool ChessWorker::AddNodeCount(Message& message) {
  ++messagesSeen;
  if (AddToNodeCount(message.data, message.header.length, peer.searchContext.stats.TotalNodes()))
    return true;
  Print(ownRank < 0 ? 0 : ownRank, "protocol error: node count of %d bytes\n",
        message.header.length);
  return false;
}

// ---- Loading a search ----

// Every new search is acknowledged, a refused one too: the master starts its search once all
// workers have answered, and a worker that never answers would hold it for ever. The answer names
// the search in its search id word. A worker whose search was refused has no position to play
// work on until the next one, so it refuses work meanwhile (the givers search it themselves).
void ChessWorker::LoadSearch(Communicator& communicator, const Message& message) {
  const int32_t rank = communicator.Rank();
  const int32_t master = message.header.source;
  if (!DecodeNewSearchMessage(message.data, message.header.length, &newSearch)) {
    Print(rank, "protocol error: new search of %d bytes refused\n", message.header.length);
    RefuseSearch(communicator, message);
    return;
  }
  std::memcpy(scratch.boardCells, newSearch.boardCells, sizeof scratch.boardCells);
  scratch.enPassantFile = newSearch.enPassantFile;
  scratch.castlingRights = newSearch.castlingRights;
  scratch.sideToMove = newSearch.sideToMove;
  scratch.pathCount = 0;
  scratch.gameHistory = nullptr;
  scratch.gameHistoryCount = 0;
  scratch.hashKey = newSearch.hashKey;
  scratch.pawnHashKey = newSearch.pawnHashKey;
  scratch.materialKey = newSearch.materialKey;
  std::memcpy(scratch.pieceList, newSearch.pieceList, sizeof scratch.pieceList);
  std::memcpy(scratch.pieceCount, newSearch.pieceCount, sizeof scratch.pieceCount);
  if (!ReceivedPositionIsSound(scratch)) {
    Print(rank, "protocol error: new search with an unsound position refused\n");
    RefuseSearch(communicator, message);
    return;
  }

  EndOlderJobs();
  peer.stats.WriteSearchLine(*this, rank);
  WriteSummary();
  peer.stats.BeginSearch();
  ForgetSetUpJobs();
  peer.holders.Reset();
  StopThrough(peer.searchContext, communicator);
  scratch.gameHistory = historyBuffer;
  scratch.gameHistoryCount = newSearch.gameHistoryCount;
  searchTemplate.SetupJob(&peer.searchContext, &searchTemplate.stack, scratch, newSearch.setupTag);
  searchTemplate.seqThreshold = newSearch.seqThreshold;
  searchTemplate.searchTag = newSearch.searchTag;
  searchTemplate.searchId = newSearch.searchId;
  loadedSearchId = newSearch.searchId;
  std::memcpy(historyBuffer, newSearch.history,
              sizeof(HistoryEntry) * size_t(newSearch.gameHistoryCount));
  searchLoaded = true;
  searchEnded = false;

  peer.searchContext.stats.Reset();
  // A new search is a new chance for every process to have work.
  requestPauseUs = 0;
  ResetPeers(communicator);
  // The acknowledgement goes first: the master's search starts only when every worker has
  // answered. Nothing of the new search reaches this worker before the table is aged, since
  // messages are read after it.
  SendHeaderOnly(communicator, NEW_SEARCH_MESSAGE, master, 0, newSearch.searchId);
  if (peer.table != nullptr) {
    peer.table->Reset(0);
  } else {
    peer.EnsureTable();
  }
}

// A new search ends every job of the one before, as their stops would: the stop of a piece taken
// from another worker comes from that worker, so nothing orders it before the NEW_SEARCH_MESSAGE.
// A job left running would search a dead sub-tree, give work from it, keep a classic worker from
// asking for work of the new search, and play on a game history the new search overwrites. Each
// job is unwound (what it gave away is stopped), its path taken back, and its object given back;
// no result goes out, its giver's node is gone.
void ChessWorker::EndOlderJobs() {
  DropEveryJob(peer.jobs);
  peer.stats.NoteHolding(false);
}

void ChessWorker::RefuseSearch(Communicator& communicator, const Message& message) {
  EndOlderJobs();
  searchLoaded = false;
  ForgetSetUpJobs();
  const bool named = message.data != nullptr &&
                     message.header.length >= job_layout::SEARCH_ID + int32_t(sizeof(int32_t));
  const int32_t searchId = named ? codec::GetI32(message.data + job_layout::SEARCH_ID) : 0;
  SendHeaderOnly(communicator, NEW_SEARCH_MESSAGE, message.header.source, 0, searchId);
}

// ---- Taking work ----

void ChessWorker::TakeWork(Communicator& communicator, const Message& message) {
  requestPending = false;
  requestForHelp = false;
  idleTurns = 1;
  requestThreshold = 1;
  const int32_t rank = communicator.Rank();
  const int32_t giver = message.header.source;
  requestPauseUs = 0;
  EnsurePeers(communicator);
  peers.NoteWorkTaken(giver);
  const bool read = peer.ReadWork(communicator, message);
  NoteAnswerTime(communicator, giver, peer.stats.LastAnswerWait());
  if (!read) return;
  const WorkMessage& work = peer.taken.work;
  if (work.searchId < searchTemplate.searchId) {
    // Work of an older search or iteration: its father is gone by now, but should it not be, it
    // searches the move itself rather than wait for an answer that never comes.
    Print(rank, "work %d of search %d refused: search %d is running\n", work.workId, work.searchId,
          searchTemplate.searchId);
    peer.RefuseWork(communicator, giver, RefusalKind::STALE);
    return;
  }
  if (!peer.CheckWork(communicator, giver, searchLoaded, loadedSearchId)) return;
  peer.EnsureTable();

  ChessJob* job = JobForWork(communicator);
  if (work.searchId > searchTemplate.searchId) searchTemplate.searchId = work.searchId;
  peer.StartPiece(communicator, peer.jobs, *job, giver, loadedSearchId);
}

// The job object for a new piece of work, at the head of the list (in front of a job that waits
// for its moves held elsewhere, if any). The free list hands back the most recently freed object
// first, so the job of the last work of this search comes back still holding the search position;
// any other object is set up from the template.
ChessJob* ChessWorker::JobForWork(Communicator& communicator) {
  const bool alone = peer.jobs.Empty();
  ChessJob* job = TakeJob();
  job->reporter = &reporter;
  peer.jobs.PushFront(job);
  const Position& search = searchTemplate.pos;
  if (KnownSetUp(job)) {
    // Construction forgets the game history count; the position itself is untouched.
    job->pos.gameHistory = search.gameHistory;
    job->pos.gameHistoryCount = search.gameHistoryCount;
    job->context = &peer.searchContext;
    return job;
  }
  // With one job at a time the object freed last is always the one set up last.
  if (alone && setUpJobCount == 1) Print(communicator.Rank(), "Error in Chessjob-Handling!\n");
  setUpJobs[setUpJobCount % KNOWN_SETUP_JOBS] = job;
  ++setUpJobCount;
  WorkBase base;
  base.position = &search;
  base.seqThreshold = searchTemplate.seqThreshold;
  base.setupTag = searchTemplate.setupTag;
  StopThrough(peer.searchContext, communicator);
  SetUpAtBase(*job, base, &peer.searchContext);
  return job;
}

bool ChessWorker::KnownSetUp(const ChessJob* job) const {
  // Another rank of the process (a simulated cluster) may have taken the object and loaded its own.
  if (job->positionLoadedFor != &peer.searchContext) return false;
  const int32_t known = setUpJobCount < KNOWN_SETUP_JOBS ? setUpJobCount : KNOWN_SETUP_JOBS;
  for (int32_t i = 0; i < known; ++i) {
    if (setUpJobs[i] == job) return true;
  }
  return false;
}

void ChessWorker::ForgetSetUpJobs() {
  for (ChessJob*& job : setUpJobs) job = nullptr;
  setUpJobCount = 0;
}

// ---- The idle step ----

void ChessWorker::IdleStep(Communicator& communicator) {
  ownRank = communicator.Rank();
  peer.stats.NoteHolding(!peer.jobs.Empty());
  const bool adaptive = peer.policy == WorkPolicy::ADAPTIVE;
  peer.InstallService(communicator);
  peer.service.Tick();
  if (peer.jobs.Empty()) {
    peer.stats.NoteWaiting(false);
    if (communicator.Size() == 1 || requestPending) return;
    if (!searchLoaded || searchEnded) {
      SleepWhileIdle();
      return;
    }
    idleSleepUs = 0;
    if (adaptive) {
      if (requestPauseUs > 0 && clock.Nanoseconds() < nextRequestNs) return;
    } else if (idleTurns < requestThreshold) {
      ++idleTurns;
      return;
    }
    RequestWork(communicator);
    return;
  }
  ChessJob& job = *ChessJob::FromJob(peer.jobs.Front());
  // The worker's first job waits while the ones in front of it are pieces taken to help.
  const ChessJob& first = *ChessJob::FromJob(peer.jobs.last);
  const bool firstWaits = TopNodeWaits(first);
  const bool frontWaits = TopNodeWaits(job);
  peer.stats.NoteWaiting(firstWaits);
  peer.stats.NoteHelping(firstWaits && !frontWaits);
  if (adaptive && !requestPending && communicator.Size() > 1 && WaitsForHeldMoves(job) &&
      peer.AskHolder(communicator, job)) {
    // The front job waits for moves held elsewhere: their holders are asked in turn.
    requestPending = true;
    requestForHelp = true;
  }
  if (job.stack.Empty() && !job.fromWork) {
    // An empty job made on request has no giver to report to.
    peer.jobs.Remove(&job);
    GiveBackJob(&job);
    return;
  }
  peer.StepPiece(communicator, peer.jobs, job);
}

void ChessWorker::SleepWhileIdle() {
  if (messagesSeen != messagesSeenAtSleep || idleSleepUs == 0) {
    idleSleepUs = FIRST_IDLE_SLEEP_US;
  } else {
    idleSleepUs = std::min(2 * idleSleepUs, MAX_IDLE_SLEEP_US);
  }
  messagesSeenAtSleep = messagesSeen;
  clock.Pause(idleSleepUs * 1000);
}

void ChessWorker::RequestWork(Communicator& communicator) {
  if (!randomSeeded) {
    random.seed(std::minstd_rand::result_type(communicator.Rank()) + 1);
    randomSeeded = true;
  }
  const int32_t size = communicator.Size();
  int32_t victim;
  if (peer.policy == WorkPolicy::ADAPTIVE) {
    EnsurePeers(communicator);
    victim = peers.Next();
  } else {
    victim = int32_t(random() % std::minstd_rand::result_type(size - 1));
    if (victim == communicator.Rank()) victim = size - 1;
  }
  if (victim < 0 || victim >= size) return;
  SendHeaderOnly(communicator, WORK_REQUEST_MESSAGE, victim);
  requestPending = true;
  peer.stats.RequestSent();
}

void ChessWorker::EnsurePeers(Communicator& communicator) {
  if (peers.Size() != communicator.Size()) ResetPeers(communicator);
}

// Every other process is a fresh candidate again; the rank seeds the order they are asked in.
void ChessWorker::ResetPeers(Communicator& communicator) {
  peers.Reset(communicator.Size(), communicator.Rank(), uint32_t(communicator.Rank()) + 1);
}

// How long `rank` took to answer a request (a request for work or to a holder alike), for the
// nearness in the victim order.
void ChessWorker::NoteAnswerTime(Communicator& communicator, int32_t rank, uint64_t microseconds) {
  EnsurePeers(communicator);
  peers.NoteAnswerTime(rank, microseconds);
}

// Adaptive: once every other process has refused, the next round starts after a pause that
// doubles from round to round.
void ChessWorker::NoteRefusal(int32_t rank) {
  if (!peers.NoteRefusal(rank)) return;
  requestPauseUs = requestPauseUs == 0 ? FIRST_REQUEST_PAUSE_US
                                       : std::min(2 * requestPauseUs, MAX_REQUEST_PAUSE_US);
  nextRequestNs = clock.Nanoseconds() + requestPauseUs * 1000;
}

}  // namespace quorvane
