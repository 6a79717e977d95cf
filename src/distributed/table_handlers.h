#pragma once
// The four transposition-table kinds: stores and probes on behalf of another process, and the
// answer to a probe of our own. Keys are used as for white to move with castling byte 0 and
// en-passant byte 0.
#include <cstdint>

#include "distributed/handler_context.h"
#include "frame/message.h"

namespace quorvane {

// Stores the entry in the process's table.
void HandleTableStore(const HandlerContext& context, const Message& message);
// Stores every entry of a TABLE_STORES_MESSAGE, as HandleTableStore does one.
void HandleTableStores(const HandlerContext& context, const Message& message);
// Hands the entry to the table's second-part store, which keeps nothing.
void HandleTableStoreSecond(const HandlerContext& context, const Message& message);
// Probes the table and answers the sender with TABLE_ANSWER_MESSAGE when either part is found.
void HandleTableProbe(const HandlerContext& context, const Message& message);
// Applies the answer to the node waiting for it. A node whose search has already gone past what
// the answer says (its current move or null move is out) is put back to the table step: the
// nodes above it are abandoned, its move taken back and the children it gave away stopped.
// True when a node was put back.
bool HandleTableAnswer(const HandlerContext& context, const Message& message);

// Dispatches one of the four kinds, or TABLE_STORES_MESSAGE, to its handler; false for any other
// tag.
bool HandleTableMessage(const HandlerContext& context, const Message& message);

}  // namespace quorvane
