#pragma once
// SearchContext: what the searches of one rank share, owned by the rank's role (one per rank) and
// pointed to by every job of the rank. It holds the hooks the role installs (search_hooks.h), the
// rank's node counters, the root-move restriction of "go searchmoves", and what the role decides
// about the search: whether a node stops the moves it gave away and whether a slice ends as soon
// as messages wait. A job made without a role (tools, tests) points to a context of its own.
#include <cstdint>

#include "position/move.h"
#include "search/root_moves.h"
#include "search/search_hooks.h"
#include "search/search_stats.h"

namespace quorvane {

struct SearchNode;

struct SearchContext {
  ServiceHook service;
  ShareHook share;
  BoundHook bound;
  StopHook stop;
  AskHook ask;
  SearchStats stats;
  // Counts up on every entry into AlphaBeta and every node the job search enters; wraps.
  uint32_t nodeSerial = 0;
  // The positional bonuses move generation has added since the last evaluation, which reads and
  // resets them (position/movegen.h).
  int32_t positionalTerm = 0;
  // The master's "go searchmoves" list, applied at ply 0 after the legality filter; null (on
  // workers, tools and tests) leaves every legal root move.
  const RootMoves* rootMoves = nullptr;
  // A node leaving its stack stops the moves it gave away (a role's jobs); a job of a test or a
  // tool has no one to stop.
  bool stopGivenChildren = false;
  // A slice of the job search (search/job_slice.h) ends as soon as messages wait in the role's
  // queue: a result or a stop may concern this very search.
  bool endSliceWhenMessagesWait = false;

  void InstallServiceHook(void (*call)(void*), void* owner) { service = ServiceHook{call, owner}; }
  void InstallShareHook(decltype(ShareHook::share) call, void* owner,
                        int16_t sequentialDepth = NO_SEQUENTIAL_SHARES) {
    share = ShareHook{call, owner, sequentialDepth};
  }
  void InstallBoundHook(decltype(BoundHook::raised) call, void* owner) {
    bound = BoundHook{call, owner};
  }
  void InstallStopHook(decltype(StopHook::stop) call, void* owner) { stop = StopHook{call, owner}; }
  void InstallAskHook(decltype(AskHook::ask) call, void* owner) { ask = AskHook{call, owner}; }
  // Removes the hooks that `owner` installed; hooks of another owner stay.
  void RemoveHooks(void* owner) {
    if (service.owner == owner) service = ServiceHook{};
    if (share.owner == owner) share = ShareHook{};
    if (bound.owner == owner) bound = BoundHook{};
    if (stop.owner == owner) stop = StopHook{};
    if (ask.owner == owner) ask = AskHook{};
  }

  // A node is entered: the counters go up and the service hook is called when it is due.
  void CountNode() {
    ++nodeSerial;
    ++stats.allNodes;
  }
  void ServiceIfDue() {
    if ((nodeSerial & (SERVICE_INTERVAL - 1)) == 0 && service.call != nullptr) {
      service.call(service.owner);
    }
  }

  void OfferStore(uint64_t key, uint8_t castling, uint8_t enPassant, int side, Move move, int bound,
                  int16_t score, int16_t depth) {
    if (share.share != nullptr) {
      share.share(share.owner, key, castling, enPassant, side, move, bound, score, depth);
    }
  }
  // A store of the sequential search; without a hook sequentialDepth is NO_SEQUENTIAL_SHARES.
  void OfferSequentialStore(uint64_t key, uint8_t castling, uint8_t enPassant, int side, Move move,
                            int bound, int16_t score, int16_t depth) {
    if (depth >= share.sequentialDepth) {
      OfferStore(key, castling, enPassant, side, move, bound, score, depth);
    }
  }
  // `searchId` is that of the job the node belongs to, the id its given moves went out with.
  void OfferRaisedBound(const SearchNode& node, int32_t searchId) {
    if (bound.raised != nullptr) bound.raised(bound.owner, node, searchId);
  }
  // Asks for the entry of the node the job search has just probed; true when the hook was called.
  bool AskTable(uint64_t key, uint8_t castling, uint8_t enPassant, int side, int32_t probeId) {
    if (ask.ask == nullptr) return false;
    ask.ask(ask.owner, key, castling, enPassant, side, probeId);
    return true;
  }
  void StopGiven(int32_t rank, int32_t workId, int32_t searchId) {
    if (stop.stop != nullptr) stop.stop(stop.owner, rank, workId, searchId);
  }
};

}  // namespace quorvane
