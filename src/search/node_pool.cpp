/*
 * Hands out search nodes from a process-wide free list and allocates only when it is empty. Blocks
 * come back with their old contents, so MakeRootNode prepares each one before filling it in.
 */
#include <new>

#include "search/search_node.h"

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
  // Numbers new blocks from 1; TakeNode leaves the number of a recycled block as it is.
  node->handle = ++blocksCreated;
  return node;
}

SearchNode* MakeRootNode(const RootNodeSetup& setup) {
  SearchNode* n = TakeNode();
  PrepareNewNode(*n);
  n->alpha = setup.alpha;
  n->beta = setup.beta;
  n->depth = setup.depth;
  n->ply = setup.ply;
  n->nodeType = setup.nodeType;
  n->side = setup.side;
  n->parentCount = setup.parentCount;
  n->moveIn = setup.moveIn;
  n->moveInCapture = setup.moveInCapture;
  n->bestOut = setup.bestOut;
  n->resultSlot = setup.resultSlot;
  n->carryA = setup.carryA;
  n->carryB = setup.carryB;
  n->parentFlags = setup.parentFlags;
  n->grandparentFlags = setup.grandparentFlags;
  return n;
}

// The node must not be null and must already be off its stack, since its next user overwrites it.
void GiveBackNode(SearchNode* node) {
  node->poolNext = poolHead;
  poolHead = node;
  ++poolSize;
}

int NodePoolSize() { return poolSize; }

}  // namespace quorvane
