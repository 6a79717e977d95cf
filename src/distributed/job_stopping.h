#pragma once
// Stopping a job on STOP_MESSAGE: the giver of its work no longer needs the result.
#include <cstdint>

#include "distributed/handler_context.h"

namespace quorvane {

// Drops the first job of the list whose work came from `giver` (the stop's sender) and whose work
// id and search id both match: its nodes are unwound (moves taken back, the children it gave away
// stopped, no counts passed up), its board goes back to the search position, and the job leaves
// the list for the free list. Nothing is reported. True when a job was found.
//
// Work ids are drawn per giver, so two givers name different work with the same id; a late stop
// from one must not drop the work of the other, whose father would then wait for ever.
bool StopJob(const HandlerContext& context, int32_t giver, int32_t workId, int32_t searchId);

// Installs the stop hook of a role's search context: a node's given move that is no longer
// wanted gets a STOP_MESSAGE to its holder through `communicator`.
void StopThrough(SearchContext& context, Communicator& communicator);

// Drops `job` from `jobs` as a stop does: unwound (what it gave away stopped, no counts passed
// up), its path taken back, its object given back. Nothing is reported.
void DropJob(JobList& jobs, ChessJob* job);
// Drops every job of `jobs` so.
void DropEveryJob(JobList& jobs);

}  // namespace quorvane
