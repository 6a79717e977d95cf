/*
 * Keeps an engine object's board in step with its search: loading a position, making and unmaking
 * moves, and undoing what a node or the path has played. Moves lie on the board in layers, the
 * path first and the stacked nodes' moves above it. They must therefore come off in reverse,
 * UnwindStack before TakeBackPath.
 */
#include "search/engine.h"

#include <cstring>

#include "position/make_move.h"
#include "search/node_stack.h"
#include "search/node_teardown.h"
#include "search/search_node.h"

namespace quorvane {

Quorvane::Quorvane() {
  pos.pathCount = 0;
  pos.gameHistoryCount = 0;
}

// The hook runs before the board changes, and UnmakeMove calls its hook after the board is
// restored, so both see the position without the move. A null move reaches the hook only; its
// en-passant change is left to the caller.
void Quorvane::MakeMove(Move move, int16_t& captured, uint8_t& castling, uint8_t& enPassant,
                        int side, bool notify) {
  if (notify) OnMakeMove(move, castling, enPassant, side);
  if (move.from == NULL_MOVE_FROM) return;
  // The qualified name reaches the free function; unqualified, it would find this member.
  quorvane::MakeMove(pos, move, captured, castling, enPassant, side);
}

void Quorvane::UnmakeMove(Move move, int16_t captured, uint8_t& castling, uint8_t savedCastling,
                          uint8_t& enPassant, uint8_t savedEnPassant, int side, bool notify) {
  if (move.from != NULL_MOVE_FROM) {
    quorvane::UnmakeMove(pos, move, captured, castling, savedCastling, enPassant, savedEnPassant,
                         side);
  }
  if (notify) OnUnmakeMove(move);
}

void Quorvane::SetupJob(SearchContext* rankContext, NodeStack* stack, const Position& position,
                        uint16_t tag) {
  setupTag = tag;
  nodeStack = stack;
  context = rankContext;
  // Recorded together with the load, so that a later user of a recycled job can tell whose
  // position it still holds.
  positionLoadedFor = rankContext;
  std::memcpy(pos.boardCells, position.boardCells, sizeof(pos.boardCells));
  for (int i = 1; i <= 12; ++i) {
    // Copies just the used part of each piece list, capped at its capacity; entries past the count
    // keep old values and must not be read.
    const int count = position.pieceCount[i] <= PIECE_LIST_CAPACITY ? position.pieceCount[i]
                                                                    : PIECE_LIST_CAPACITY;
    pos.pieceCount[i] = uint8_t(count);
    std::memcpy(pos.pieceList[i], position.pieceList[i], size_t(count));
  }
  pos.hashKey = position.hashKey;
  pos.pawnHashKey = position.pawnHashKey;
  pos.materialKey = position.materialKey;
  // Only the pointer is taken, so the caller's array has to outlive the job's use of it.
  pos.gameHistory = position.gameHistory;
  pos.gameHistoryCount = position.gameHistoryCount;
  pos.pathCount = 0;
  pos.enPassantFile = position.enPassantFile;
  pos.sideToMove = position.sideToMove;
  pos.castlingRights = position.castlingRights;
}

// The node's state decides which move is on the board; in a state with neither, nothing is undone.
void Quorvane::TakeBackNodeMove(const SearchNode& node) {
  if (NullMoveMade(node.state)) {
    // The null move cleared the en-passant file; taking it back restores it, as the job search
    // does when the null-move child has answered.
    pos.enPassantFile = node.savedEp;
    UnmakeMove(node.nullMove, node.savedCapture, pos.castlingRights, node.savedCastling,
               pos.enPassantFile, node.savedEp, node.side, true);
  } else if (NodeMoveMade(node.state)) {
    UnmakeMove(node.currentMove, node.savedCapture, pos.castlingRights, node.savedCastling,
               pos.enPassantFile, node.savedEp, node.side, true);
  }
}

// Without a stop hook there is nobody to tell, so the scan is skipped. Otherwise a stop goes out
// for each child whose remoteId marks it as held elsewhere, naming this job's searchId.
void Quorvane::StopGivenChildren(const SearchNode& node) const {
  if (context->stop.stop == nullptr) return;
  const int32_t n = node.moveCount + node.captureCount;
  for (int32_t j = 0; j < n && j < MAX_MOVES; ++j) {
    if (!HeldRemotely(node.remoteId[j])) continue;
    context->StopGiven(node.remoteRank[j], node.remoteId[j], searchId);
  }
}

void Quorvane::UnwindStack(NodeStack* stack) {
  while (!stack->Empty()) TearDownTopNode(stack, TEARDOWN_UNWIND);
}

void Quorvane::TakeBackPath() {
  // Runs from the newest record down, since each one holds the rights and side that applied just
  // before its move. With path moves A, B, C the order is C, B, A.
  for (int32_t i = pos.pathCount - 1; i >= 0; --i) {
    const HistoryEntry& record = pos.path[i];
    // A null move on the path only cleared the en-passant file.
    if (record.move.from == NULL_MOVE_FROM) pos.enPassantFile = record.enPassantFile;
    UnmakeMove(record.move, record.capturedPiece, pos.castlingRights, record.castlingRights,
               pos.enPassantFile, record.enPassantFile, record.sideToMove, true);
    pos.sideToMove = record.sideToMove;
  }
  pos.pathCount = 0;
}

}  // namespace quorvane
