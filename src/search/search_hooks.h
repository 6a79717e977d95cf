#pragma once
// The search's ways out to the role that runs it, all optional and installed by the role into its
// rank's SearchContext (search/search_context.h).
//
// Service: a process that searches for others must answer their requests while it is deep inside
// one step of its own search (a whole sequential sub-search can be one step). The search calls
// the service hook every SERVICE_INTERVAL nodes, counted by the context's nodeSerial, at the entry
// of a node, where every node below the one being entered is in a consistent state. The hook may
// read the node stacks, mark moves as given away and store into the table; it must not take nodes
// off a stack or touch the board.
//
// Sharing: every store of the job search (the nodes above the sequential threshold) is offered
// to the share hook with the position's full key, so that a role can pass deep entries on to
// other processes. The sequential search offers its stores of at least the hook's
// `sequentialDepth` remaining plies (by default none).
//
// Bound: a node whose lower bound (nwAlpha) a move searched here has raised is offered to the
// bound hook, so that a role can tell the processes that hold the node's other moves.
//
// Stop: a node that leaves its stack with moves still held by other processes has each of them
// stopped through the stop hook; without one nobody is told.
//
// Without hooks (one process, or a policy that wants neither) the search pays one test of a
// counter bit per node and one test of a pointer per job-search store.
#include <cstdint>

#include "position/move.h"

namespace quorvane {

struct SearchNode;

struct ServiceHook {
  void (*call)(void* owner) = nullptr;
  void* owner = nullptr;
};

constexpr int16_t NO_SEQUENTIAL_SHARES = INT16_MAX;

struct ShareHook {
  void (*share)(void* owner, uint64_t key, uint8_t castling, uint8_t enPassant, int side, Move move,
                int bound, int16_t score, int16_t depth) = nullptr;
  void* owner = nullptr;
  int16_t sequentialDepth = NO_SEQUENTIAL_SHARES;
};

struct BoundHook {
  void (*raised)(void* owner, const SearchNode& node, int32_t searchId) = nullptr;
  void* owner = nullptr;
};

// Tells process `rank` that the piece `workId` of search `searchId` it holds is no longer wanted.
struct StopHook {
  void (*stop)(void* owner, int32_t rank, int32_t workId, int32_t searchId) = nullptr;
  void* owner = nullptr;
};

// Ask: a node of the job search that has probed its own table may also ask another process for
// the position's entry (`probeId` names the node); the answer, if any, comes back as a message.
struct AskHook {
  void (*ask)(void* owner, uint64_t key, uint8_t castling, uint8_t enPassant, int side,
              int32_t probeId) = nullptr;
  void* owner = nullptr;
};

// A power of two, so that the test is one mask. At a few million nodes a second per core the
// hook is called every few tens of microseconds of search (quorvane-signature prints the rate).
constexpr uint32_t SERVICE_INTERVAL = 64;
static_assert((SERVICE_INTERVAL & (SERVICE_INTERVAL - 1)) == 0);

}  // namespace quorvane
