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

SearchNode* MakeRootNode(const RootNodeSpec& spec) {
  SearchNode* n = TakeNode();
  PrepareNewNode(*n);
  n->alpha = spec.alpha;
  n->beta = spec.beta;
  n->depth = spec.depth;
  n->ply = spec.ply;
  n->nodeType = spec.nodeType;
  n->side = spec.side;
  n->parentCount = spec.parentCount;
  n->moveIn = spec.moveIn;
  n->moveInCapture = spec.moveInCapture;
  n->bestOut = spec.bestOut;
  n->resultSlot = spec.resultSlot;
  n->carryA = spec.carryA;
  n->carryB = spec.carryB;
  n->parentFlags = spec.parentFlags;
  n->grandparentFlags = spec.grandparentFlags;
  return n;
}

void GiveBackNode(SearchNode* node) {
  node->poolNext = poolHead;
  poolHead = node;
  ++poolSize;
}

int NodePoolSize() { return poolSize; }

}  // namespace quorvane
