#pragma once
// Sharing deep table entries between processes (adaptive policy). Without it every process
// searches its pieces of work with only the entries of the pieces it searched itself: it re-finds
// transpositions others have settled and, worse, orders its moves without the best moves of the
// previous iteration, which makes every piece larger than the same sub-tree in one process.
//
// Every store of the job search with a remaining depth of at least SHARED_STORE_DEPTH is sent to
// every other process as a TABLE_STORE_MESSAGE, which the receiver writes into its own table. The
// message addresses the receiver's table as for white to move with castling and en-passant bytes
// 0; the key sent is therefore the mixed key the sender's table places the position under
// (MixKey folds castling, en passant and side in), and the receiver's entry lands where the
// sender's did. With the usual sequential threshold of 3 that is every store of the job search:
// a few hundred a second per process, while the sequential search below, whose stores stay
// local, never probes the table anyway.
#include <cstdint>

#include "frame/communicator.h"
#include "position/move.h"

namespace quorvane {

constexpr int16_t SHARED_STORE_DEPTH = 4;
// No share goes to a process with this many sends to it still under way.
constexpr int32_t SHARE_BACKLOG_LIMIT = MAX_SENDS_IN_FLIGHT / 8;

// The key of a TABLE_STORE_MESSAGE for a position: its mixed key as one 64-bit word.
uint64_t SharedTableKey(uint64_t key, uint8_t castling, uint8_t enPassant, int side);

// Sends the entry to every other process when it is deep enough (except to processes that are not
// receiving); true when it was sent.
bool ShareTableStore(Communicator& communicator, uint64_t key, uint8_t castling, uint8_t enPassant,
                     int side, Move move, int bound, int16_t score, int16_t depth);

}  // namespace quorvane
