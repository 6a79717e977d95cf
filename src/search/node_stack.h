#pragma once
// The stack of search-tree nodes of one job, bottom (the job's root) to top (the node worked on).
// Elements are recycled through a process-wide free list and never go back to the heap.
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

}  // namespace quorvane
