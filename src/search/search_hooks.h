#pragma once
// The search's two ways out to the role that runs it, both optional and installed by the role.
//
// Service: a process that searches for others must answer their requests while it is deep inside
// one step of its own search (a whole sequential sub-search can be one step). The search calls
// the service hook every SERVICE_INTERVAL nodes, counted by nodeSerial, at the entry of a node,
// where every node below the one being entered is in a consistent state. The hook may read the
// node stacks, mark moves as given away and store into the table; it must not take nodes off a
// stack or touch the board.
//
// Sharing: every store of the job search (the nodes above the sequential threshold) is offered
// to the share hook with the position's full key, so that a role can pass deep entries on to
// other processes. The sequential search offers its stores of at least the hook's
// `sequentialDepth` remaining plies (by default none).
//
// Bound: a node whose lower bound (nwAlpha) a move searched here has raised is offered to the
// bound hook, so that a role can tell the processes that hold the node's other moves.
//
// Without hooks (one process, or a policy that wants neither) the search pays one test of a
// counter bit per node and one test of a pointer per job-search store.
#include <cstdint>

#include "position/move.h"
#include "search/search_stats.h"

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

extern ServiceHook serviceHook;
extern ShareHook shareHook;
extern BoundHook boundHook;

constexpr uint32_t SERVICE_INTERVAL = 64;  // a power of two: about 25 us of search
static_assert((SERVICE_INTERVAL & (SERVICE_INTERVAL - 1)) == 0);

inline void InstallServiceHook(void (*call)(void*), void* owner) {
  serviceHook.call = call;
  serviceHook.owner = owner;
}

inline void InstallShareHook(decltype(ShareHook::share) share, void* owner,
                             int16_t sequentialDepth = NO_SEQUENTIAL_SHARES) {
  shareHook.share = share;
  shareHook.owner = owner;
  shareHook.sequentialDepth = sequentialDepth;
}

inline void InstallBoundHook(decltype(BoundHook::raised) raised, void* owner) {
  boundHook.raised = raised;
  boundHook.owner = owner;
}

// Removes the hooks that `owner` installed; hooks of another owner stay.
inline void RemoveSearchHooks(void* owner) {
  if (serviceHook.owner == owner) serviceHook = ServiceHook{};
  if (shareHook.owner == owner) shareHook = ShareHook{};
  if (boundHook.owner == owner) boundHook = BoundHook{};
}

inline void ServiceIfDue() {
  if ((nodeSerial & (SERVICE_INTERVAL - 1)) == 0 && serviceHook.call != nullptr) {
    serviceHook.call(serviceHook.owner);
  }
}

inline void OfferStore(uint64_t key, uint8_t castling, uint8_t enPassant, int side, Move move,
                       int bound, int16_t score, int16_t depth) {
  if (shareHook.share != nullptr) {
    shareHook.share(shareHook.owner, key, castling, enPassant, side, move, bound, score, depth);
  }
}

// A store of the sequential search; without a hook sequentialDepth is NO_SEQUENTIAL_SHARES.
inline void OfferSequentialStore(uint64_t key, uint8_t castling, uint8_t enPassant, int side,
                                 Move move, int bound, int16_t score, int16_t depth) {
  if (depth >= shareHook.sequentialDepth) {
    OfferStore(key, castling, enPassant, side, move, bound, score, depth);
  }
}

// `searchId` is that of the job the node belongs to, the id its given moves went out with.
inline void OfferRaisedBound(const SearchNode& node, int32_t searchId) {
  if (boundHook.raised != nullptr) boundHook.raised(boundHook.owner, node, searchId);
}

}  // namespace quorvane
