// The resumable job search: alpha-beta over an explicit stack of SearchNodes. Each call works on
// the top node and returns when a node finishes, pauses after its expansion (waiting for the table
// answer), or waits for moves that other processes search. Between calls the board holds the
// current move of every node below the top; the top node's own move is still made while it waits
// for a child.
#include <cstring>

#include "frame/reporter.h"
#include "position/attack.h"
#include "position/movegen.h"
#include "search/engine.h"
#include "search/node_stack.h"
#include "search/node_teardown.h"
#include "search/search_node.h"
#include "search/transposition_table.h"

namespace quorvane {
namespace {

constexpr uint8_t FLAG_IN_CHECK = 1;
constexpr uint8_t FLAGS_AFTER_NULL_MOVE = 64;
constexpr int NULL_MOVE_NODE_TYPE = 5;
// The null move's child searches NULL_MOVE_REDUCTION plies less than the node, and
// DEEP_NULL_MOVE_REDUCTION less when the node has more than NULL_MOVE_DEEP_ABOVE plies left.
constexpr int NULL_MOVE_REDUCTION = 3;
constexpr int DEEP_NULL_MOVE_REDUCTION = 4;
constexpr int NULL_MOVE_DEEP_ABOVE = 6;
// A table entry at most this many plies shallower than the node that shows it failing low rules
// the null move out.
constexpr int NULL_MOVE_TABLE_DEPTH_MARGIN = 3;

// The node's moves as one list: captures moved in front of the quiet moves.
void MergeMoveLists(SearchNode* n) {
  if (n->captureCount > 0) {
    std::memmove(n->quietMoves + n->captureCount, n->quietMoves,
                 sizeof(Move) * size_t(n->moveCount));
    std::memcpy(n->quietMoves, n->captureMoves, sizeof(Move) * size_t(n->captureCount));
  }
  n->moveCount += n->captureCount;
  n->captureCount = 0;
}

}  // namespace

void Quorvane::StepJob(NodeStack* stack, TranspositionTable* table) {
  SearchNode* n = stack->TopNode();
  if (n == nullptr) return;
  switch (n->state) {
    case NODE_NEW:
      EnterNode(stack, n, table);
      break;
    case NODE_AWAIT_TABLE:
      AfterTableProbe(stack, n, table);
      break;
    case NODE_AWAIT_NULL:
      AfterNullMove(stack, n, table);
      break;
    case NODE_AWAIT_CHILD:
      AfterChild(stack, n, table);
      break;
    case NODE_AWAIT_RESEARCH:
      AfterResearch(stack, n, table);
      break;
    case NODE_AWAIT_REMOTE:
      AwaitRemote(stack, n, table);
      break;
    default:
      break;
  }
}

// First visit of a node (NODE_NEW): count it, settle mate distance, repetition and check, then
// expand it or search it sequentially.
void Quorvane::EnterNode(NodeStack* stack, SearchNode* n, TranspositionTable* table) {
  n->entryAlpha = n->alpha;
  n->entryBeta = n->beta;
  n->moveCount = 0;
  n->captureCount = 0;
  n->key = pos.hashKey;
  n->ownNodes = 0;
  *n->parentCount += 1;
  context->stats.totalNodes += 1;

  if (n->beta < n->ply - (MATE_BASE - 1)) {
    FinishNode(stack, n, int16_t(n->ply - MATE_BASE));
    return;
  }
  if (n->ply >= 1 && IsRepetition(n->key, pos.castlingRights, pos.enPassantFile, n->side)) {
    FinishNode(stack, n, 0);
    return;
  }
  if (AttackedBy(pos, pos.KingSquare(n->side), n->side) != 0) n->flags |= FLAG_IN_CHECK;
  const bool afterNullMove = n->moveIn->from == NULL_MOVE_FROM;
  if (afterNullMove) {
    n->flags = FLAGS_AFTER_NULL_MOVE;
  } else if ((n->flags & FLAG_IN_CHECK) != 0) {
    n->depth += 1;
  }
  n->nullAllowed = n->beta == n->alpha + 1 && (n->flags & FLAG_IN_CHECK) == 0 && !afterNullMove;
  n->serial = int32_t(context->nodeSerial);
  context->CountNode();
  context->ServiceIfDue();
  n->bestScore = SCORE_WORST;
  n->nwAlpha = n->alpha;
  n->nwBeta = n->beta;

  if (n->ply == 0 || (seqThreshold < n->depth && n->depth > 0 && n->ply <= MAX_EXPANDED_PLY)) {
    ExpandNode(stack, n, table);
  } else {
    FinishNode(stack, n, AlphaBeta(n->alpha, n->beta, n->depth, n->ply, n->side, table));
  }
}

// Expanding a node: probe the table, generate the moves, then pause until the next step.
void Quorvane::ExpandNode(NodeStack* stack, SearchNode* n, TranspositionTable* table) {
  TableProbeResult probe{n->tableScore, n->tableDepth,    n->tableBound,  n->tableMove,
                         n->tableAux,   n->tableAuxBound, n->tableAuxMove};
  n->probeId =
      table->Probe(n->key, pos.castlingRights, pos.enPassantFile, n->side, n->serial, probe);
  n->tableScore = probe.score;
  n->tableDepth = probe.depth;
  n->tableBound = probe.bound;
  n->tableMove = probe.move;
  n->tableAux = probe.aux;
  n->tableAuxBound = probe.auxBound;
  n->tableAuxMove = probe.auxMove;
  // The node's serial names it in the answer; 0 (once per wrap) is no name and asks nothing.
  if (n->serial != 0 &&
      context->AskTable(n->key, pos.castlingRights, pos.enPassantFile, n->side, n->serial)) {
    n->probeId = n->serial;
    n->tablePending = 1;
  }

  GenerateMoves(pos, n->quietMoves, n->captureMoves, n->side, n->moveCount, n->captureCount,
                context->positionalTerm);
  // The first two slots are checked on every move-loop step, so they are cleared even when the
  // node has fewer moves.
  const int32_t total = n->moveCount + n->captureCount;
  const int32_t cleared = total > 2 ? total : 2;
  for (int32_t j = 0; j < cleared; ++j) {
    n->childNodes[j] = 0;
    n->remoteId[j] = REMOTE_NOT_GIVEN;
    n->remoteRank[j] = 0;
  }
  if (n->captureCount > 0 && (pos.board()[n->captureMoves[0].to] & KINGS) != 0) {
    FinishNode(stack, n, SCORE_KING_CAPTURE);
    return;
  }
  n->state = NODE_AWAIT_TABLE;
}

// After the table probe (NODE_AWAIT_TABLE): table cut-off, null-move veto, then the null move or
// the move loop.
void Quorvane::AfterTableProbe(NodeStack* stack, SearchNode* n, TranspositionTable* table) {
  if (n->tableBound != BOUND_NONE && n->tableDepth >= n->depth && n->ply > 0) {
    const bool cut = n->tableBound == BOUND_EXACT ||
                     (n->tableBound == BOUND_LOWER && n->tableScore >= n->beta) ||
                     (n->tableBound == BOUND_UPPER && n->tableScore <= n->alpha);
    if (cut) {
      FinishNode(stack, n, n->tableScore);
      return;
    }
  }
  if (n->tableBound != BOUND_NONE && n->tableDepth >= n->depth - NULL_MOVE_TABLE_DEPTH_MARGIN &&
      (n->tableBound == BOUND_EXACT || n->tableBound == BOUND_UPPER) && n->tableScore <= n->alpha) {
    n->nullAllowed = false;
  }
  if (n->nullAllowed) {
    TryNullMove(stack, n);
  } else {
    StartMoveLoop(stack, n, table);
  }
}

// The fields every child gets from its parent.
SearchNode* Quorvane::CreateChild(const SearchNode& n) {
  SearchNode* c = TakeNode();
  c->side = uint8_t(1 - n.side);
  c->ply = int16_t(n.ply + 1);
  // The parent's two slots are written through these links; the parent outlives the child.
  c->resultSlot = const_cast<int16_t*>(&n.childScore);
  c->bestOut = const_cast<Move*>(&n.childBest);
  c->parentFlags = n.flags;
  c->grandparentFlags = n.parentFlags;
  PrepareNewNode(*c);
  return c;
}

// The child for moveList[current] with the given window (first search or re-search).
SearchNode* Quorvane::CreateMoveChild(const SearchNode& n, int16_t alpha, int16_t beta) {
  SearchNode* c = CreateChild(n);
  c->nodeType = uint8_t(SuccessorType(n.nodeType, n.current));
  c->alpha = alpha;
  c->beta = beta;
  c->depth = int16_t(n.depth - 1);
  c->parentCount = const_cast<uint64_t*>(&n.childNodes[n.current]);
  c->moveIn = const_cast<Move*>(&n.moveList[n.current]);
  c->moveInCapture = n.savedCapture;
  c->carryA = n.carryB;
  c->carryB = n.carryA;
  if (n.extraB != 0 && SameSquares(n.tableAuxMove, n.currentMove)) c->carryB += n.extraA;
  return c;
}

// The null move; its child is entered on the owner's next call.
void Quorvane::TryNullMove(NodeStack* stack, SearchNode* n) {
  n->nullDepth = int16_t(n->depth <= NULL_MOVE_DEEP_ABOVE ? n->depth - NULL_MOVE_REDUCTION
                                                          : n->depth - DEEP_NULL_MOVE_REDUCTION);
  n->bestScore = SCORE_WORST;
  n->savedCastling = pos.castlingRights;
  n->savedEp = pos.enPassantFile;
  n->currentMove = n->nullMove;
  pos.enPassantFile = 0;
  MakeMove(n->nullMove, n->savedCapture, pos.castlingRights, pos.enPassantFile, n->side, true);
  n->state = NODE_AWAIT_NULL;

  SearchNode* c = CreateChild(*n);
  c->alpha = int16_t(-n->beta);
  c->beta = int16_t(-n->beta + 1);
  c->depth = n->nullDepth;
  c->nodeType = NULL_MOVE_NODE_TYPE;
  c->parentCount = &n->ownNodes;
  c->moveIn = &n->nullMove;
  c->moveInCapture = 0;
  c->carryA = n->carryB;
  c->carryB = n->carryA;
  stack->Push(c);
}

// Starting the move loop: legality filter at the root, merge, table move first.
void Quorvane::StartMoveLoop(NodeStack* stack, SearchNode* n, TranspositionTable* table) {
  if (n->ply == 0) {
    RemoveIllegalMoves(n->quietMoves, n->captureMoves, n->side, n->moveCount, n->captureCount);
    if (context->rootMoves != nullptr) {
      context->rootMoves->Apply(n->quietMoves, n->captureMoves, n->moveCount, n->captureCount);
    }
  }
  MergeMoveLists(n);
  MoveToFront(n->quietMoves, &n->moveCount, n->tableMove);
  n->bestScore = SCORE_WORST;
  n->moveList = n->quietMoves;
  n->nwAlpha = n->alpha;
  n->nwBeta = n->beta;
  n->legalCount = 0;
  n->givingSlots = FIRST_GIVING_SLOTS;
  n->current = 0;
  SearchNextMove(stack, n, table);
}

// The move loop's step: the next move not held elsewhere gets a child, which is entered at once.
void Quorvane::SearchNextMove(NodeStack* stack, SearchNode* n, TranspositionTable* table) {
  for (;;) {
    if (n->current >= n->moveCount) {
      AwaitRemote(stack, n, table);
      return;
    }
    if (HeldRemotely(n->remoteId[0]) || HeldRemotely(n->remoteId[1])) {
      Report(reporter, "illegal remote work\n");
    }
    if (n->remoteId[n->current] != REMOTE_NOT_GIVEN) {
      ++n->current;
      continue;
    }
    break;
  }
  const Move move = n->moveList[n->current];
  pvTable.StoreMove(n->ply, move);
  n->savedCastling = pos.castlingRights;
  n->savedEp = pos.enPassantFile;
  n->currentMove = move;
  MakeMove(move, n->savedCapture, pos.castlingRights, pos.enPassantFile, n->side, true);
  n->state = NODE_AWAIT_CHILD;
  n->searchedNwAlpha = n->nwAlpha;
  stack->Push(CreateMoveChild(*n, int16_t(-n->nwBeta), int16_t(-n->nwAlpha)));
  StepJob(stack, table);
}

// After a move's child (NODE_AWAIT_CHILD): a later move that lands inside the window is searched
// once more with (score, beta). Its score is judged against the bound it was searched with: a
// result of another process merged meanwhile may have raised the bound above the score, which is
// a lower bound only, so the re-search then starts from the raised bound.
void Quorvane::AfterChild(NodeStack* stack, SearchNode* n, TranspositionTable* table) {
  const int16_t x = n->childScore;
  if (n->current > 0 && n->searchedNwAlpha < x && x < n->beta) {
    const int16_t from = x > n->nwAlpha ? x : n->nwAlpha;
    n->state = NODE_AWAIT_RESEARCH;
    stack->Push(CreateMoveChild(*n, int16_t(-n->beta), int16_t(-from)));
    StepJob(stack, table);
    return;
  }
  AfterResearch(stack, n, table);
}

// After the last search of a move (NODE_AWAIT_RESEARCH, or at once when the first needs no
// re-search): take the move back and fold in the child's result.
void Quorvane::AfterResearch(NodeStack* stack, SearchNode* n, TranspositionTable* table) {
  const Move move = n->moveList[n->current];
  UnmakeMove(move, n->savedCapture, pos.castlingRights, n->savedCastling, pos.enPassantFile,
             n->savedEp, n->side, true);
  n->remoteId[n->current] = REMOTE_FINISHED;
  const int16_t x = n->childScore;
  if (x >= SCORE_ILLEGAL_BELOW) ++n->legalCount;
  if (x > n->bestScore) {
    pvTable.BackUp(n->ply);
    *n->bestOut = move;
    n->bestScore = x;
    if (x >= n->beta) {
      table->Store(*n->bestOut, BOUND_LOWER, n->beta, n->depth, n->key, pos.castlingRights,
                   pos.enPassantFile, n->side);
      context->OfferStore(n->key, pos.castlingRights, pos.enPassantFile, n->side, *n->bestOut,
                          BOUND_LOWER, n->beta, n->depth);
      FinishNode(stack, n, x);
      return;
    }
  }
  if (n->bestScore > n->nwAlpha) {
    n->nwAlpha = n->bestScore;
    context->OfferRaisedBound(*n, searchId);
  }
  n->nwBeta = int16_t(n->nwAlpha + 1);
  ++n->current;
  SearchNextMove(stack, n, table);
}

// After the null move's child (NODE_AWAIT_NULL): its result either cuts off or the move loop
// starts.
void Quorvane::AfterNullMove(NodeStack* stack, SearchNode* n, TranspositionTable* table) {
  pos.enPassantFile = n->savedEp;
  UnmakeMove(n->nullMove, n->savedCapture, pos.castlingRights, n->savedCastling, pos.enPassantFile,
             n->savedEp, n->side, true);
  const int16_t x = n->childScore;
  if (x >= n->beta) {
    FinishNode(stack, n, x);
    return;
  }
  StartMoveLoop(stack, n, table);
}

// All moves searched or given away (NODE_AWAIT_REMOTE): finish once nothing is held elsewhere. A
// move handed back by its taker after the loop had passed it is searched here first.
void Quorvane::AwaitRemote(NodeStack* stack, SearchNode* n, TranspositionTable* table) {
  n->state = NODE_AWAIT_REMOTE;
  const int32_t total = n->moveCount + n->captureCount;
  bool held = false;
  for (int32_t j = 0; j < total; ++j) {
    if (n->remoteId[j] == REMOTE_NOT_GIVEN && j < n->moveCount) {
      n->current = j;
      SearchNextMove(stack, n, table);
      return;
    }
    held = held || HeldRemotely(n->remoteId[j]);
  }
  if (held) return;
  for (int32_t j = 0; j < total; ++j) n->remoteId[j] = REMOTE_FINISHED;
  if (n->legalCount == 0) {
    FinishNode(stack, n,
               (n->flags & FLAG_IN_CHECK) != 0 ? int16_t(n->ply - MATE_BASE) : int16_t(0));
    return;
  }
  const int bound = n->alpha < n->bestScore ? BOUND_EXACT : BOUND_UPPER;
  table->Store(*n->bestOut, bound, n->bestScore, n->depth, n->key, pos.castlingRights,
               pos.enPassantFile, n->side);
  context->OfferStore(n->key, pos.castlingRights, pos.enPassantFile, n->side, *n->bestOut, bound,
                      n->bestScore, n->depth);
  FinishNode(stack, n, n->bestScore);
}

// Finishing a node: report the value, pass the node counts up, stop what is still given away.
void Quorvane::FinishNode(NodeStack* stack, SearchNode* n, int16_t value) {
  *n->resultSlot = int16_t(-value);
  NodeTeardown how = TEARDOWN_IN_STEP;
  how.stopChildren = context->stopGivenChildren;
  TearDownTopNode(stack, how);
}

}  // namespace quorvane
