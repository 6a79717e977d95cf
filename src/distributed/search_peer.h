#pragma once
// SearchPeer: what a process of the distributed search holds in either role. The master and the
// worker are both peers of the search: each gives work from its jobs, merges the results, stops,
// bounds and table messages that come back, takes pieces of work from others and answers requests
// from inside its search steps. One peer object exists per rank, inside that rank's role; the role
// keeps only what is its own (the master's console and clock, the worker's asking for work).
//
// The peer owns the job list, the rank's search context, the table, the ids of the work it gives,
// the handlers' message buffers, the rank's figures, the request service and the piece of work it
// decodes, and it builds the handlers' view of all that (HandlerContext) from them and from the few
// parts the role links in (roleView).
#include <cstdint>
#include <memory>

#include "distributed/handler_context.h"
#include "distributed/holder_asking.h"
#include "distributed/rank_stats.h"
#include "distributed/request_service.h"
#include "distributed/taken_work.h"
#include "distributed/work_id.h"
#include "frame/communicator.h"
#include "frame/message.h"
#include "frame/rank_clock.h"
#include "search/chess_job.h"
#include "search/search_context.h"
#include "search/transposition_table.h"

namespace quorvane {

class SearchPeer {
 public:
  // The rank's jobs stop the moves they gave away; the figures count the rank's nodes. The
  // figures, the service's pacing and the holders' pauses read the rank's clock.
  explicit SearchPeer(RankClock& clock = SteadyRankClock());
  // The policy the role was made with, handed on to the handlers' view and the search context.
  void SetPolicy(WorkPolicy rankPolicy);
  // Takes the service's hooks away and gives back every job still on the list.
  ~SearchPeer();
  SearchPeer(const SearchPeer&) = delete;
  SearchPeer& operator=(const SearchPeer&) = delete;

  // Gives every job of the list back to the pool, unreported.
  void GiveBackJobs();

  // The handlers' view: roleView with the peer's own parts filled in (the table may be null).
  HandlerContext Context(Communicator& communicator);
  // Installs the request service with this peer's view (once per communicator).
  void InstallService(Communicator& communicator);

  // Hands the message to its handler, for the kinds both roles handle alike: work requests,
  // results, refused work, bounds, stops and the table's messages. Any other kind is ignored.
  void HandleShared(Communicator& communicator, Message& message);

  // Makes the table of tableEntries entries if there is none. A new table is cleared at once: the
  // clearing touches every page of it here rather than entry by entry during the first search.
  void EnsureTable();
  // The table is to have `entries` entries from now on; one of another size is replaced at once
  // (whatever still searches goes on with the new, empty one).
  void ResizeTable(uint32_t entries);

  // Sends a request to the next holder of the waiting job's top node's moves; false when none is
  // to be asked now.
  bool AskHolder(Communicator& communicator, const ChessJob& waiting);

  // Reads a WORK_MESSAGE that answered a request into `taken`; false when there is nothing to
  // search (unreadable, or malformed and refused).
  bool ReadWork(Communicator& communicator, const Message& message);
  // The piece read last is real work of the search `baseSearchId` loaded here (`loaded` false:
  // none is): true. Else it goes back to `giver`, counted by the kind of refusal, and false.
  bool CheckWork(Communicator& communicator, int32_t giver, bool loaded, int32_t baseSearchId);
  // Starts the piece read last on `job`, which holds the search position and is on `list`: true
  // when it runs. Else the job is taken off the list and given back, and the work refused.
  bool StartPiece(Communicator& communicator, JobList& list, ChessJob& job, int32_t giver,
                  int32_t baseSearchId);
  // One turn of a piece taken from another process, `job` on `list`: a slice of its search while
  // its stack holds nodes, then its one re-search, then its result to the giver.
  void StepPiece(Communicator& communicator, JobList& list, ChessJob& job);
  // The work read last goes back to `giver` unsearched, counted as `kind`.
  void RefuseWork(Communicator& communicator, int32_t giver, RefusalKind kind);

  WorkPolicy policy = WorkPolicy::ADAPTIVE;
  JobList jobs;  // the rank's jobs; the head is searched
  // The rank's search context: every job of the rank points to it, the service installs its hooks
  // there.
  SearchContext searchContext;
  // Made by EnsureTable; a table handed in (by a test or a harness) is owned alike.
  std::unique_ptr<TranspositionTable> table;
  uint32_t tableEntries = TABLE_ENTRIES;  // the size of the table EnsureTable makes
  WorkIdCounter workIds;                  // ids of the work this rank gives
  HandlerBuffers buffers;
  // What happened, for the totals in the log and the figures of each search.
  RankStats stats;
  // Adaptive policy: requests are answered from inside the search steps too.
  RoleService service;
  TakenWork taken;       // the piece of work read last
  HolderAsking holders;  // the holders of a waiting node's moves, asked in turn
  // The role's parts of the handlers' view, set once when the role is made: the search position,
  // the reporter, and on the master its root, its root lines and its helper piece; on a worker
  // what it learns about the others from their requests (adaptive policy only).
  HandlerContext roleView;

 private:
  static HandlerContext ContextOf(void* peer, Communicator& communicator);
  // Takes `job` off `list` and gives it back.
  static void Release(JobList& list, ChessJob& job);
};

}  // namespace quorvane
