#include "distributed/table_sharing.h"

#include "distributed/table_messages.h"
#include "search/transposition_table.h"

namespace quorvane {

uint64_t SharedTableKey(uint64_t key, uint8_t castling, uint8_t enPassant, int side) {
  const MixedKey mixed = MixKey(key, castling, enPassant, side);
  return (uint64_t(mixed.high) << 32) | mixed.low;
}

bool ShareTableStore(Communicator& communicator, uint64_t key, uint8_t castling, uint8_t enPassant,
                     int side, Move move, int bound, int16_t score, int16_t depth) {
  if (depth < SHARED_STORE_DEPTH || communicator.Size() < 2) return false;
  TableStoreMessage store;
  store.key = SharedTableKey(key, castling, enPassant, side);
  store.tableMove = move;
  store.tableScore = score;
  store.tableDepth = int8_t(depth > 127 ? 127 : depth);
  store.tableBound = uint8_t(bound);
  uint8_t payload[TABLE_STORE_BYTES];
  const int32_t length = EncodeTableStore(store, payload);
  for (int32_t rank = 0; rank < communicator.Size(); ++rank) {
    // A share is a hint: a process that is not taking its messages gets none, so that the sends
    // to it cannot reach the communicator's bound and hold this process.
    if (rank != communicator.Rank() && communicator.SendsInFlightTo(rank) < SHARE_BACKLOG_LIMIT) {
      SendPayload(communicator, TABLE_STORE_MESSAGE, rank, payload, length);
    }
  }
  return true;
}

}  // namespace quorvane
