#pragma once
// One node of the resumable job search. A node lives on its job's NodeStack from its push to its
// finish; `state` says where its search resumes. The per-move slots (remoteId, remoteRank,
// childNodes) are what the distributed protocol reads and writes while the node waits, so they
// stay indexed by the node's merged move list (captures first, then quiet moves).
#include <cstdint>

#include "position/move.h"

namespace quorvane {

enum NodeState : int32_t {
  NODE_NEW = 0,
  NODE_AWAIT_CHILD = 1,      // child for moveList[current] is on the stack
  NODE_AWAIT_RESEARCH = 2,   // same child again with a widened window
  NODE_AWAIT_NULL = 8,       // null-move child is on the stack
  NODE_AWAIT_TABLE = 128,    // moves generated, table probed: the move loop starts next step
  NODE_AWAIT_REMOTE = 2048,  // all moves searched or given away; waits for the given ones
};

// The owner keeps stepping while the top node has none of these bits.
constexpr int32_t NODE_WAITING_BITS = 0xf80;
// States in which the node's current (or null) move is made on the board.
constexpr int32_t NODE_MOVE_MADE_BITS = 0x7f;
// Every state but NODE_NEW has one of these bits.
constexpr int32_t NODE_ENTERED_BITS = 0xfff;

// The node has been stepped at least once: its move lists, counts and remote slots are its own
// (a block pushed and not yet entered still holds what its last use left there).
constexpr bool NodeEntered(int32_t state) { return (state & NODE_ENTERED_BITS) != 0; }
// The node's null move is made on the board (its null-move child is on the stack).
constexpr bool NullMoveMade(int32_t state) { return (state & NODE_AWAIT_NULL) != 0; }
// The node's current move, or its null move, is made on the board.
constexpr bool NodeMoveMade(int32_t state) { return (state & NODE_MOVE_MADE_BITS) != 0; }
// remoteId values with a meaning of their own; any other value is a work id held elsewhere.
// A move is REMOTE_NOT_GIVEN until it is searched here or given away; once its result is folded
// into the node, wherever it was searched, it is REMOTE_FINISHED. A move whose taker handed it
// back is REMOTE_NOT_GIVEN again, even below `current`, and the node searches it itself.
constexpr int32_t REMOTE_NOT_GIVEN = 0;
constexpr int32_t REMOTE_FINISHED = -1;
// remoteRank of a move handed back by its taker: it is never given away again.
constexpr int32_t REMOTE_RANK_KEPT = -1;

constexpr int16_t SCORE_WORST = -15000;
constexpr int16_t SCORE_KING_CAPTURE = 15000;
constexpr int16_t SCORE_ILLEGAL_BELOW = -14999;  // a child result below this marks an illegal move
constexpr int MATE_BASE = 7168;                  // mated at ply p scores p - MATE_BASE
constexpr int MAX_EXPANDED_PLY = 47;             // deeper nodes are always searched sequentially

constexpr bool HeldRemotely(int32_t remoteId) {
  return remoteId != REMOTE_NOT_GIVEN && remoteId != REMOTE_FINISHED;
}

// A node's givingSlots at the start of its move loop.
constexpr int32_t FIRST_GIVING_SLOTS = 1;

struct SearchNode {
  SearchNode* poolNext;
  int16_t alpha, beta;
  int16_t depth;
  int16_t ply;
  int16_t nullDepth;
  uint8_t nodeType;
  uint64_t* parentCount;
  Move* moveIn;
  int16_t moveInCapture;
  uint8_t side;
  Move quietMoves[MAX_QUIET_MOVES];  // after the merge: the whole move list
  Move captureMoves[MAX_CAPTURE_MOVES];
  int32_t remoteId[MAX_MOVES];
  int32_t remoteRank[MAX_MOVES];
  uint64_t childNodes[MAX_MOVES];
  uint64_t ownNodes;
  uint64_t key;
  int32_t probeId;
  Move nullMove;
  Move* moveList;
  Move* bestOut;
  // Two values handed down the tree and swapped at every ply, so that each stays with one side:
  // a child gets its parent's carryB as carryA and its carryA as carryB (plus extraA when extraB
  // is set, which never happens here). Zero at every root, so zero throughout in this search;
  // work messages carry them (the father's), and the layout keeps them.
  int32_t carryA, carryB;
  int32_t serial;
  int32_t moveCount, captureCount;
  int32_t current;
  int32_t legalCount;
  // How many of its moves the node may have given away at once while it is a node of the
  // principal variation below its table's value (work_giving.h); one more for each given move
  // that comes back failing low.
  int32_t givingSlots;
  bool nullAllowed;  // the node may try its null move
  int16_t bestScore;
  int16_t childScore;
  int16_t nwAlpha, nwBeta;
  // The nwAlpha the current move's first search ran against. A result merged meanwhile may have
  // raised nwAlpha; the move's score is judged against this one.
  int16_t searchedNwAlpha;
  int16_t entryAlpha, entryBeta;
  Move tableMove;
  Move childBest;
  // The table entry the node's probe (or a table answer) found: its first part (score, depth,
  // bound, tableMove) and its second part (tableAux value, tableAuxBound type byte, tableAuxMove).
  // Nothing in this program stores a second part (TranspositionTable::StoreSecond ignores it),
  // so the second part only ever holds what the node was created with or what an answer copied.
  int16_t tableScore, tableDepth, tableAux;
  uint8_t tableBound, tableAuxBound;
  uint8_t tablePending;
  int16_t savedCapture;
  uint8_t savedCastling, savedEp;
  Move currentMove;
  Move tableAuxMove;
  uint8_t flags;  // bit 0: side to move in check; 64 after a null move
  uint8_t parentFlags, grandparentFlags;
  // Reserved: zero in every node; work messages carry the father's, and the layout keeps them.
  int32_t extraA, extraB;
  int16_t* resultSlot;
  int32_t state;
  // Identifies the node to other processes (echoed in results); unique among live nodes because
  // every block keeps the number it was created with and blocks are never freed.
  uint32_t handle;
};

// Marks a node as pushed and not yet entered: no table answer, no null move made, no flags.
inline void PrepareNewNode(SearchNode& n) {
  n.state = NODE_NEW;
  n.nullMove = NullMove();
  n.tableMove = NoMove();
  n.tableAuxMove = NoMove();
  n.tableBound = 0;
  n.tableAuxBound = 0;
  n.tablePending = 0;
  n.flags = 0;
  n.probeId = 0;
  n.extraA = 0;
  n.extraB = 0;
}

// What the creator of a job's root node decides; the rest is set by the job search itself.
struct RootNodeSetup {
  int16_t alpha, beta;
  int16_t depth;
  int16_t ply;
  uint8_t nodeType;
  uint8_t side;
  uint64_t* parentCount;
  Move* moveIn;
  int16_t moveInCapture;
  Move* bestOut;
  int16_t* resultSlot;
  int32_t carryA, carryB;  // as in SearchNode: 0 at the master's roots, the father's at work
  uint8_t parentFlags, grandparentFlags;
};

// Node blocks are recycled through one process-wide free list and never go back to the heap. It
// may stay process-wide: every rank of a process runs on one thread, and a block on the list
// belongs to no rank (its handle stays unique in the whole process).
SearchNode* TakeNode();
// A node from the pool set up as a job's root.
SearchNode* MakeRootNode(const RootNodeSetup& setup);
void GiveBackNode(SearchNode* node);
// Blocks resting in the pool (for tests and memory checks).
int NodePoolSize();

}  // namespace quorvane
