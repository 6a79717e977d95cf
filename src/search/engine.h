#pragma once
// The engine object: one chess position with everything a search of it needs (the moves from the
// search position to the job's root, the game history, the principal-variation store, the rank's
// search context), and the search operations as its virtual operations.
#include <cstdint>

#include "position/position.h"
#include "search/pv_table.h"
#include "search/search_context.h"

namespace quorvane {

class Reporter;
struct NodeStack;
struct NodeTeardown;
struct SearchNode;
class TranspositionTable;

// Node types 1..5 by the child's index: the root is 1, the first child of a 1 is 1 and its later
// children 2; the first child of a 2 is 3 and its later ones 4; every child of a 3 is 2 and of a
// 4 is 4; a null-move child and everything below it is 5. The types travel with work and decide
// nothing in the search itself.
int SuccessorType(int type, int index);
constexpr int ROOT_NODE_TYPE = 1;

class Quorvane {
 public:
  Quorvane();
  // Links the job to a fresh context of its own, as a job made without a role has.
  void UseOwnContext() {
    ownContext = SearchContext{};
    context = &ownContext;
  }
  // The context pointer may name the object's own context, which a copy would not own.
  Quorvane(const Quorvane&) = delete;
  Quorvane& operator=(const Quorvane&) = delete;

  // Virtual operations, in slot order.
  virtual void MoveToFront(Move* list, int32_t* count, Move move);
  virtual void StepJob(NodeStack* stack, TranspositionTable* table);
  virtual int16_t AlphaBeta(int16_t alpha, int16_t beta, int16_t depth, int16_t ply, int side,
                            TranspositionTable* table);
  virtual int32_t Evaluate(int16_t alpha, int16_t beta, int side);
  virtual void OnJobSetup(int) {}
  virtual void OnMakeMove(Move, uint8_t, uint8_t, int) {}
  virtual void OnUnmakeMove(Move) {}

  // Make and unmake on this object's position, calling the hooks when notify is set.
  void MakeMove(Move move, int16_t& captured, uint8_t& castling, uint8_t& enPassant, int side,
                bool notify);
  void UnmakeMove(Move move, int16_t captured, uint8_t& castling, uint8_t savedCastling,
                  uint8_t& enPassant, uint8_t savedEnPassant, int side, bool notify);

  // Loads `position` (board, keys, piece lists, side, rights and its game history, which stays
  // the caller's array; the path starts empty) and links the job to its rank's search context and
  // its stack; PV store, thresholds, ids and work data are left alone.
  void SetupJob(SearchContext* rankContext, NodeStack* stack, const Position& position,
                uint16_t tag);

  // Whether the position repeats one on the node chain, the path or the game history, or more
  // than 100 reversible plies have passed. The node under test is on top of nodeStack.
  bool IsRepetition(uint64_t key, uint8_t castling, uint8_t enPassant, int side) const;

  // Removes every move after which the king of `side` is attacked; keeps the order.
  void RemoveIllegalMoves(Move* quiet, Move* captures, int side, int32_t& quietCount,
                          int32_t& captureCount);

  // Takes back the move a node has made on the board in its current state (null move or
  // current move), as when a node is abandoned.
  void TakeBackNodeMove(const SearchNode& node);
  // Stops, through the context's stop hook, every child of the node another process holds.
  void StopGivenChildren(const SearchNode& node) const;
  // Takes the top node off stack and gives its block back, with the steps `how` names
  // (search/node_teardown.h). Does nothing on an empty stack.
  void TearDownTopNode(NodeStack* stack, NodeTeardown how);
  // Takes back every path move, newest first: the board is the search position again.
  void TakeBackPath();
  // Empties a stack from the top: each node's move is taken back, the children it gave away are
  // stopped, and the node goes back to the pool. Node counts are not passed up.
  void UnwindStack(NodeStack* stack);

  NodeStack* nodeStack = nullptr;
  // The rank's search context (hooks, counters, the caller's choices); until SetupJob links the
  // job to a role's context, the job's own.
  SearchContext* context = &ownContext;
  // The context of the rank whose SetupJob loaded the position last (null before any): a rank
  // that counts on a freed job still holding its search position checks that it loaded it.
  const SearchContext* positionLoadedFor = nullptr;
  // Where the search writes what it reports (its owner's console or log); null: nowhere. Each
  // construction of the job clears it.
  Reporter* reporter = nullptr;
  Position pos;
  uint16_t setupTag;
  PvTable pvTable;
  int16_t seqThreshold;  // nodes with more remaining depth are expanded by the job search
  uint8_t searchTag;     // root depth + 11
  uint32_t workId;
  int32_t searchId;

 private:
  SearchContext ownContext;

  // Steps of the job search, one per node state (see step_job.cpp).
  void EnterNode(NodeStack* stack, SearchNode* n, TranspositionTable* table);
  void ExpandNode(NodeStack* stack, SearchNode* n, TranspositionTable* table);
  void AfterTableProbe(NodeStack* stack, SearchNode* n, TranspositionTable* table);
  void TryNullMove(NodeStack* stack, SearchNode* n);
  void StartMoveLoop(NodeStack* stack, SearchNode* n, TranspositionTable* table);
  void SearchNextMove(NodeStack* stack, SearchNode* n, TranspositionTable* table);
  SearchNode* CreateChild(const SearchNode& n);
  SearchNode* CreateMoveChild(const SearchNode& n, int16_t alpha, int16_t beta);
  void AfterChild(NodeStack* stack, SearchNode* n, TranspositionTable* table);
  void AfterResearch(NodeStack* stack, SearchNode* n, TranspositionTable* table);
  void AfterNullMove(NodeStack* stack, SearchNode* n, TranspositionTable* table);
  void AwaitRemote(NodeStack* stack, SearchNode* n, TranspositionTable* table);
  void FinishNode(NodeStack* stack, SearchNode* n, int16_t value);
};

class Stelvar : public Quorvane {};

}  // namespace quorvane
