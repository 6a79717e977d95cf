#include "search/search_node.h"

#include <new>

namespace quorvane {
namespace {

SearchNode* poolHead = nullptr;
int poolSize = 0;
uint32_t blocksCreated = 0;

}  // namespace

SearchNode* TakeNode() {
  if (poolHead != nullptr) {
    SearchNode* node = poolHead;
    poolHead = node->poolNext;
    --poolSize;
    return node;
  }
  SearchNode* node = new SearchNode();
  node->handle = ++blocksCreated;
  return node;
}

void GiveBackNode(SearchNode* node) {
  node->poolNext = poolHead;
  poolHead = node;
  ++poolSize;
}

int NodePoolSize() { return poolSize; }

}  // namespace quorvane
