/*
 * Decides which table entries are worth sending to other processes and sends them. ShareTableStore
 * and SharedStores::Add both filter by depth, build the message with SharedStore and try
 * SendToOwner first; only when the table is not owned does the entry go to everyone, at once or
 * gathered in a batch. AskTableOwner is the matching probe. Every send first passes Receiving, and
 * what is held back there is dropped, not queued.
 */
#include "distributed/table_sharing.h"

#include "distributed/wire/table_messages.h"
#include "search/transposition_table.h"

namespace quorvane {

uint64_t SharedTableKey(uint64_t key, uint8_t castling, uint8_t enPassant, int side) {
  const MixedKey mixed = MixKey(key, castling, enPassant, side);
  // The high half must land in bits 32..63, because TableOwner picks the owner from them.
  return (uint64_t(mixed.high) << 32) | mixed.low;
}

int16_t OwnedSharedDepth(int64_t probeCostNs) {
  // The limit itself counts as cheap: a cost of 500 gives depth 3, 501 gives 4.
  return probeCostNs <= CHEAP_PROBE_NS ? SEQUENTIAL_SHARED_DEPTH : SHARED_STORE_DEPTH;
}

int16_t LeastSharedDepth(int32_t ranks, int64_t probeCostNs) {
  return ranks > WIDE_SHARING_RANKS ? WIDE_SHARED_DEPTH : OwnedSharedDepth(probeCostNs);
}

int16_t SharedDepthFor(const Communicator& communicator) {
  // Ownership is tested first, so the wide rule is not reached from here: 300 ranks with a probe
  // cost of 400 give depth 3, not 7.
  if (TableOwned(communicator.Size())) return OwnedSharedDepth(communicator.ProbeCostNs());
  return LeastSharedDepth(communicator.Size(), communicator.ProbeCostNs());
}

namespace {

bool Receiving(const Communicator& communicator, int32_t rank) {
  return communicator.SendsInFlightTo(rank) < SHARE_BACKLOG_LIMIT;
}

// Sends the store to the owner of its entry when that is another process; true when the table is
// owned (the store is then done with, sent or not).
bool SendToOwner(Communicator& communicator, const TableStoreMessage& store) {
  if (!TableOwned(communicator.Size())) return false;
  // With a high word of 37 and 16 processes the owner is 37 % 16 = 5.
  const int32_t owner = TableOwner(store.key, communicator.Size());
  if (owner != communicator.Rank() && Receiving(communicator, owner)) {
    uint8_t payload[TABLE_STORE_BYTES];
    SendPayload(communicator, TABLE_STORE_MESSAGE, owner, payload,
                EncodeTableStore(store, payload));
  }
  return true;
}

TableStoreMessage SharedStore(uint64_t key, uint8_t castling, uint8_t enPassant, int side,
                              Move move, int bound, int16_t score, int16_t depth) {
  TableStoreMessage store;
  store.key = SharedTableKey(key, castling, enPassant, side);
  store.tableMove = move;
  store.tableScore = score;
  // Depth must fit one signed byte: 200 is sent as 127, where a bare cast would make it -56.
  store.tableDepth = int8_t(depth > INT8_MAX ? INT8_MAX : depth);
  store.tableBound = uint8_t(bound);
  return store;
}

// A share is a hint: a process that is not taking its messages gets none, so that the sends to
// it cannot reach the communicator's bound and hold this process.
void SendToOthers(Communicator& communicator, int32_t tag, uint8_t* payload, int32_t length) {
  for (int32_t rank = 0; rank < communicator.Size(); ++rank) {
    // Checked per process, so a slow one misses its copy while the others still get theirs.
    if (rank != communicator.Rank() && Receiving(communicator, rank)) {
      SendPayload(communicator, tag, rank, payload, length);
    }
  }
}

}  // namespace

bool AskTableOwner(Communicator& communicator, uint64_t key, uint8_t castling, uint8_t enPassant,
                   int side, int32_t probeId) {
  if (!TableOwned(communicator.Size())) return false;
  TableProbeMessage probe;
  probe.key = SharedTableKey(key, castling, enPassant, side);
  probe.probeId = probeId;
  // Computed from the mixed key exactly as SendToOwner does, so the probe reaches the process the
  // store went to.
  const int32_t owner = TableOwner(probe.key, communicator.Size());
  // False means no probe left, so no answer will come for this probeId.
  if (owner == communicator.Rank() || !Receiving(communicator, owner)) return false;
  uint8_t payload[TABLE_PROBE_BYTES];
  SendPayload(communicator, TABLE_PROBE_MESSAGE, owner, payload, EncodeTableProbe(probe, payload));
  return true;
}

bool ShareTableStore(Communicator& communicator, uint64_t key, uint8_t castling, uint8_t enPassant,
                     int side, Move move, int bound, int16_t score, int16_t depth) {
  // Both depth tests are needed: on a cheap transport SharedDepthFor may be 3, yet an entry of
  // depth 3 is still turned away here. SharedStores::Add goes by leastDepth instead.
  if (depth < SHARED_STORE_DEPTH || depth < SharedDepthFor(communicator) ||
      communicator.Size() < 2) {
    return false;
  }
  const TableStoreMessage store =
      SharedStore(key, castling, enPassant, side, move, bound, score, depth);
  if (SendToOwner(communicator, store)) return true;
  uint8_t payload[TABLE_STORE_BYTES];
  const int32_t length = EncodeTableStore(store, payload);
  SendToOthers(communicator, TABLE_STORE_MESSAGE, payload, length);
  return true;
}

bool SharedStores::Add(Communicator& communicator, uint32_t serial, uint64_t key, uint8_t castling,
                       uint8_t enPassant, int side, Move move, int bound, int16_t score,
                       int16_t depth) {
  if (depth < leastDepth || communicator.Size() < 2) return false;
  const TableStoreMessage store =
      SharedStore(key, castling, enPassant, side, move, bound, score, depth);
  if (SendToOwner(communicator, store)) return true;
  // Only the first entry sets the start of the wait, so later ones cannot postpone the batch.
  if (count == 0) firstSerial = serial;
  EncodeTableStoresRecord(store, count, payload);
  // Sending as soon as the batch is full guarantees a free slot for the next entry.
  if (++count == TABLE_STORES_MAX) Send(communicator);
  return true;
}

void SharedStores::SendIfDue(Communicator& communicator, uint32_t serial) {
  const bool still = serial == lastSerial;
  // Updated on every call, even with nothing gathered, so that "still" compares with the previous
  // look.
  lastSerial = serial;
  // Unsigned subtraction survives a wrap of the serial: from 4294967290 to 1018 it gives 1024,
  // which is due.
  if (count > 0 && (still || serial - firstSerial >= SHARE_FLUSH_NODES)) Send(communicator);
}

void SharedStores::Send(Communicator& communicator) {
  if (count == 0) return;
  // The length is taken before the count is cleared. After that the batch is over, and a process
  // skipped by SendToOthers does not get it later.
  const int32_t length = EncodeTableStoresCount(count, payload);
  count = 0;
  SendToOthers(communicator, TABLE_STORES_MESSAGE, payload, length);
}

}  // namespace quorvane
