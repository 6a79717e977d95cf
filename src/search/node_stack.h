#pragma once
// The stack of search-tree nodes of one job, bottom (the job's root) to top (the node worked on).
// Elements are recycled through a process-wide free list (one per thread of search, and the
// search of every rank of a process runs on one) and never go back to the heap; an element on the
// list carries nothing of a rank.
#include <cstdint>
#include <type_traits>

namespace quorvane {

struct SearchNode;

struct NodeLink {
  NodeLink* down;  // element below; null at the bottom
  NodeLink* up;    // element above; also the free-list link
  SearchNode* node;
};

struct NodeStack {
  NodeLink* first = nullptr;  // bottom
  NodeLink* top = nullptr;
  NodeLink* cursor = nullptr;  // equals top after every push and pop

  bool Empty() const { return top == nullptr; }
  SearchNode* TopNode() const { return top != nullptr ? top->node : nullptr; }
  void Push(SearchNode* node);
  // Takes the top element off; the node it carried is not freed.
  void Pop();
};

// Hands the nodes of `stack` to `test` from the bottom up, and answers the first for which it is
// true (null when none is). `test` takes the node, or the node and the number of nodes below it.
template <typename Test>
SearchNode* FindInStack(const NodeStack& stack, Test test) {
  int32_t below = 0;
  for (const NodeLink* link = stack.first; link != nullptr; link = link->up, ++below) {
    if constexpr (std::is_invocable_v<Test&, SearchNode&, int32_t>) {
      if (test(*link->node, below)) return link->node;
    } else {
      if (test(*link->node)) return link->node;
    }
  }
  return nullptr;
}

}  // namespace quorvane
