/*
 * Decides whether a position counts as a draw by walking back through the node stack, then the
 * path records, then the game history. One ply counter runs through all three, so distance keeps
 * adding up across them. A match ends the walk as a draw, an irreversible move as no draw.
 */
#include "position/move.h"
#include "search/engine.h"
#include "search/node_stack.h"
#include "search/search_node.h"

namespace quorvane {
namespace {

constexpr int FIFTY_MOVE_PLIES = 100;

// A null move counts as irreversible, so no position is matched across one.
bool Irreversible(Move m) { return m.from == NULL_MOVE_FROM || (m.flags & MOVE_IRREVERSIBLE) != 0; }

bool SamePosition(const HistoryEntry& r, uint64_t key, uint8_t castling, uint8_t enPassant,
                  int side) {
  return r.hashKey == key && r.castlingRights == castling && r.sideToMove == side &&
         r.enPassantFile == enPassant;
}

// Walks records newest first; 1 repeated or 100-ply rule, 0 irreversible move, -1 walk on.
int WalkRecords(const HistoryEntry* records, int32_t count, int& c, uint64_t key, uint8_t castling,
                uint8_t enPassant, int side) {
  // With no records the loop is skipped and c stays as it was.
  for (int32_t i = count - 1; i >= 0; --i) {
    const HistoryEntry& r = records[i];
    // c is 0 here only when no node stack was walked; the newest record is then tested for its
    // move alone.
    if (c > 0) {
      if (SamePosition(r, key, castling, enPassant, side)) return 1;
      // First true at c = 101, after reversible moves all the way: a draw without any match. The
      // stack walk adds to c but leaves this test to the records.
      if (c > FIFTY_MOVE_PLIES) return 1;
    }
    if (Irreversible(r.move)) return 0;
    ++c;
  }
  return -1;
}

}  // namespace

bool Quorvane::IsRepetition(uint64_t key, uint8_t castling, uint8_t enPassant, int side) const {
  int c = 0;
  if (nodeStack != nullptr && nodeStack->cursor != nullptr) {
    // Each step down is one ply further back; the step below the bottom node leads to the
    // last path record.
    for (const NodeLink* link = nodeStack->cursor;;) {
      // Counted before stepping, so the top node itself is not compared and its parent is one ply
      // back.
      ++c;
      link = link->down;
      if (link == nullptr) break;
      const SearchNode& n = *link->node;
      if (n.key == key && n.savedCastling == castling && n.side == side && n.savedEp == enPassant) {
        return true;
      }
      if (Irreversible(n.currentMove)) return false;
    }
  }
  int r = WalkRecords(pos.path, pos.pathCount, c, key, castling, enPassant, side);
  if (r >= 0) return r == 1;
  if (pos.gameHistory != nullptr) {
    r = WalkRecords(pos.gameHistory, pos.gameHistoryCount, c, key, castling, enPassant, side);
    if (r >= 0) return r == 1;
  }
  return false;
}

}  // namespace quorvane
