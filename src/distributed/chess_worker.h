#pragma once
// ChessWorker: the worker role of the chess engine. For now it only takes part in the node-count
// ring; taking work, searching and reporting come with the distributed search.
#include "distributed/worker.h"

namespace quorvane {

class ChessWorker : public Worker {
 public:
  void AddNodeCount(Message& message) override;
};

}  // namespace quorvane
