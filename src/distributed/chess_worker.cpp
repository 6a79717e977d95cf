#include "distributed/chess_worker.h"

#include "distributed/node_count_message.h"

namespace quorvane {

void ChessWorker::AddNodeCount(Message& message) {
  // The process's own node count joins once the worker searches; a short payload is left alone.
  AddToNodeCount(message.data, message.header.length, 0);
}

}  // namespace quorvane
