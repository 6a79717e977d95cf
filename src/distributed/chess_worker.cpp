#include "distributed/chess_worker.h"

#include <cstdint>

namespace quorvane {

void ChessWorker::AddNodeCount(Message& message) {
  constexpr int32_t COUNT_BYTES = 8;
  if (message.header.length < COUNT_BYTES || message.data == nullptr) return;
  uint64_t count = 0;
  for (int i = 0; i < COUNT_BYTES; ++i) count |= static_cast<uint64_t>(message.data[i]) << (8 * i);
  count += 0;  // the process's own node count joins once the search keeps statistics
  for (int i = 0; i < COUNT_BYTES; ++i) message.data[i] = static_cast<uint8_t>(count >> (8 * i));
}

}  // namespace quorvane
