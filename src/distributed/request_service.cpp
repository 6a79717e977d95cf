/*
 * The search's hooks reach one RoleService object through static callbacks: each gets the pointer
 * given at installation, casts it back and does nothing while the communicator is null. Install
 * fills the communicator, the search context and the context builder that the callbacks rely on,
 * and Remove takes the hooks away again. Outgoing table stores gather in one buffer, which Serve
 * offers for sending from inside a search step and Tick from the role's loop.
 */
#include "distributed/request_service.h"

#include "distributed/bound_updates.h"
#include "distributed/table_handlers.h"
#include "distributed/table_sharing.h"
#include "distributed/work_giving.h"
#include "distributed/work_policy.h"

namespace quorvane {
namespace {

// Hands every queued message of `tag` to `handle` and releases it.
template <typename Handle>
void ServeEach(const HandlerContext& context, int32_t tag, Handle handle) {
  Communicator& communicator = *context.communicator;
  Message* message = nullptr;
  while (communicator.NextMessageWithTag(tag, message)) {
    // The message is released as soon as the handler returns, so a handler must not keep a pointer
    // into its payload.
    handle(context, *message);
    communicator.Release(message);
  }
}

}  // namespace

// Messages are taken by tag, not by arrival: work requests first, then stores before probes, so
// that a probe answered in this call can find the stores that were queued along with it.
void ServeUrgentMessages(const HandlerContext& context) {
  Communicator& communicator = *context.communicator;
  communicator.Poll();
  Message* message = nullptr;
  while (communicator.NextMessageWithTag(WORK_REQUEST_MESSAGE, message)) {
    // Requests that SearchPeer::HandleShared passes to GiveWork are not counted here; only those
    // answered on this path are.
    if (context.counters != nullptr) ++context.counters->requestsAnsweredEarly;
    GiveWork(context, message->header.source);
    communicator.Release(message);
  }
  ServeEach(context, TABLE_STORE_MESSAGE, HandleTableStore);
  ServeEach(context, TABLE_STORES_MESSAGE, HandleTableStores);
  ServeEach(context, TABLE_PROBE_MESSAGE, HandleTableProbe);
  ServeEach(context, BOUND_MESSAGE, ApplyBoundUpdate);
}

void RoleService::Install(SearchContext& context, Communicator& target, WorkPolicy policy,
                          void* owner, ContextOf make) {
  // A repeated call for the same communicator changes nothing. Remove clears the pointer, so a
  // later Install takes effect again.
  if (communicator == &target || policy != WorkPolicy::ADAPTIVE || target.Size() < 2) return;
  communicator = &target;
  search = &context;
  // The first look after installation is not held back by a time left over from earlier service.
  served = false;
  role = owner;
  contextOf = make;
  context.InstallServiceHook(&RoleService::Serve, this);
  const int16_t sharedDepth = SharedDepthFor(target);
  shares.SetLeastDepth(sharedDepth);
  context.InstallShareHook(&RoleService::Share, this,
                           sharedDepth < SHARED_STORE_DEPTH ? sharedDepth : NO_SEQUENTIAL_SHARES);
  context.InstallBoundHook(&RoleService::Raised, this);
  if (TableOwned(target.Size())) context.InstallAskHook(&RoleService::Ask, this);
}

void RoleService::Remove() {
  // A null search means no hooks were installed, which makes Remove harmless when called twice, as
  // by an owner and then by the destructor.
  if (search != nullptr) search->RemoveHooks(this);
  search = nullptr;
  shares.Drop();
  communicator = nullptr;
}

void RoleService::Tick() {
  // Install sets both pointers and Remove clears both, so a non-null communicator also vouches for
  // `search`.
  if (communicator != nullptr) shares.SendIfDue(*communicator, search->nodeSerial);
}

void RoleService::Serve(void* self) {
  RoleService& service = *static_cast<RoleService*>(self);
  if (service.communicator != nullptr) {
    // With a probe cost of 2000 ns the gap is 200000 ns: a call 150000 ns after the last look
    // returns without polling, one at 200000 ns serves. A cost of zero skips the clock as well.
    const int64_t gapNs = service.communicator->ProbeCostNs() * SERVICE_GAP_PROBES;
    if (gapNs > 0) {
      const int64_t now = service.clock->Nanoseconds();
      if (service.served && now - service.lastServiceNs < gapNs) return;
      service.served = true;
      service.lastServiceNs = now;
    }
    ServeUrgentMessages(service.contextOf(service.role, *service.communicator));
    service.shares.SendIfDue(*service.communicator, service.search->nodeSerial);
  }
}

void RoleService::Raised(void* self, const SearchNode& node, int32_t searchId) {
  RoleService& service = *static_cast<RoleService*>(self);
  if (service.communicator != nullptr) SendBoundUpdates(*service.communicator, node, searchId);
}

void RoleService::Share(void* self, uint64_t key, uint8_t castling, uint8_t enPassant, int side,
                        Move move, int bound, int16_t score, int16_t depth) {
  RoleService& service = *static_cast<RoleService*>(self);
  if (service.communicator != nullptr) {
    service.shares.Add(*service.communicator, service.search->nodeSerial, key, castling, enPassant,
                       side, move, bound, score, depth);
  }
}

void RoleService::Ask(void* self, uint64_t key, uint8_t castling, uint8_t enPassant, int side,
                      int32_t probeId) {
  RoleService& service = *static_cast<RoleService*>(self);
  if (service.communicator != nullptr) {
    AskTableOwner(*service.communicator, key, castling, enPassant, side, probeId);
  }
}

}  // namespace quorvane
