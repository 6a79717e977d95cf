/*
 * Implements the node stack as a doubly linked list whose links are recycled through a free list.
 * A free link keeps stale down and node fields, so Push sets all three fields.
 */
#include "search/node_stack.h"

namespace quorvane {
namespace {

NodeLink* freeLinks = nullptr;

NodeLink* TakeLink() {
  if (freeLinks != nullptr) {
    NodeLink* link = freeLinks;
    freeLinks = link->up;
    return link;
  }
  return new NodeLink();
}

void GiveBackLink(NodeLink* link) {
  link->up = freeLinks;
  freeLinks = link;
}

}  // namespace

void NodeStack::Push(SearchNode* node) {
  NodeLink* link = TakeLink();
  link->up = nullptr;
  link->node = node;
  if (top == nullptr) {
    link->down = nullptr;
    first = link;
  } else {
    link->down = top;
    top->up = link;
  }
  top = link;
  cursor = link;
}

void NodeStack::Pop() {
  NodeLink* link = top;
  if (link == nullptr) return;
  // Reads the link below before GiveBackLink recycles this one. Popping the last element also
  // clears first, so a bottom-up walk finds nothing.
  top = link->down;
  cursor = top;
  if (top != nullptr) {
    top->up = nullptr;
    link->down = nullptr;
  } else {
    first = nullptr;
  }
  GiveBackLink(link);
}

}  // namespace quorvane
