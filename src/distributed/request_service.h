#pragma once
// Serving other processes from inside a search step (adaptive policy). A busy process reads its
// messages between search steps, and one step can run a whole sequential sub-search; the roles'
// service hooks call this every SERVICE_INTERVAL nodes instead (search/search_hooks.h), paced
// below by the transport's probe cost.
//
// Only what is safe between two nodes is done here: a work request is answered (giving work reads
// the node stacks and marks the given move) and a table store is written into the table. Every
// other message stays queued, in its order, for the loop after the step; the step then ends early
// (see the roles' step loops), so results and stops wait at most one node.
#include <cstdint>

#include "distributed/handler_context.h"
#include "distributed/table_sharing.h"
#include "distributed/work_policy.h"
#include "frame/rank_clock.h"
#include "search/search_context.h"

namespace quorvane {

// A busy process looks for messages no sooner than this many probes' time (the transport's
// ProbeCostNs) after its last look, so that it spends at most about 1 % of its search probing.
// Where a probe costs next to nothing (shared memory) the hook's own interval of SERVICE_INTERVAL
// nodes is the tighter bound; where it costs more (a network) the looks are that much rarer.
constexpr int64_t SERVICE_GAP_PROBES = 100;

void ServeUrgentMessages(const HandlerContext& context);

// The three search hooks of one rank (search/search_hooks.h), installed into the rank's search
// context, under the adaptive policy: the service hook serves as above, the share hook sends the
// job search's stores, and over a cheap transport the sequential search's top stores, on to the
// other processes (table_sharing.h), and the bound hook tells the holders of a node's moves its
// raised bound (bound_updates.h). Its owner (the rank's SearchPeer) says how its handler context
// is built. The service is paced by the transport's probe cost
// (SERVICE_GAP_PROBES).
class RoleService {
 public:
  using ContextOf = HandlerContext (*)(void* role, Communicator& communicator);

  // The pacing is read on the rank's clock.
  explicit RoleService(RankClock& rankClock = SteadyRankClock()) : clock(&rankClock) {}
  ~RoleService() { Remove(); }
  RoleService(const RoleService&) = delete;
  RoleService& operator=(const RoleService&) = delete;

  // Installs the hooks into `context` for this communicator (once); nothing under the classic
  // policy or for a process alone in its group.
  void Install(SearchContext& context, Communicator& communicator, WorkPolicy policy, void* role,
               ContextOf contextOf);
  void Remove();
  // Once per turn of the role's loop: sends the gathered table stores when they are due.
  void Tick();

 private:
  static void Serve(void* self);
  static void Raised(void* self, const SearchNode& node, int32_t searchId);
  static void Share(void* self, uint64_t key, uint8_t castling, uint8_t enPassant, int side,
                    Move move, int bound, int16_t score, int16_t depth);
  static void Ask(void* self, uint64_t key, uint8_t castling, uint8_t enPassant, int side,
                  int32_t probeId);

  Communicator* communicator = nullptr;
  SearchContext* search = nullptr;  // where the hooks are installed
  SharedStores shares;
  RankClock* clock;
  bool served = false;  // since Install; the last look was at lastServiceNs
  int64_t lastServiceNs = 0;
  void* role = nullptr;
  ContextOf contextOf = nullptr;
};

}  // namespace quorvane
