#pragma once
// Taking back a piece of work its receiver refused (WORK_REFUSED_MESSAGE): the father searches the
// move itself and never gives it away again. A move the father's loop has already passed, or one
// a father waiting in NODE_AWAIT_REMOTE still misses, is searched before the father finishes.
//
// A holder also hands back a piece it has begun (IsStalePiece, SendHandBack): the father's bound
// rose after the piece was given, and the piece's null-window search is against the old bound.
#include <cstdint>

#include "distributed/handler_context.h"
#include "frame/message.h"
#include "search/chess_job.h"

namespace quorvane {

enum class RefusalOutcome {
  REJECTED,   // the payload is malformed or names no work id; logged
  NOT_FOUND,  // no live father holds that work (it was stopped or finished meanwhile)
  RETURNED,   // the move is the father's own again
};

RefusalOutcome TakeBackRefusedWork(const HandlerContext& context, const Message& message);

// Past HAND_BACK_RANKS processes a piece whose father's bound has risen above the bound its
// null-window search started from is handed back before its next step. That search asks whether
// the move beats the old bound; where the move's value lies between the two, the piece's root
// finds no move that refutes it and searches every move (on one position to depth 13, simulated
// on 16 to 1024 ranks, the deepest iteration took 5 to 20 times one rank's nodes in 13 of 35
// runs, every worker deep in such a piece). Narrowing the running search is not sound: its
// children searched so far returned bounds against the old window, which decide nothing against
// the new one. Handed back, the move is searched by the father against the bound it has now.
// Simulated, the same position to depth 13, runs that blew up before, without and with the
// hand-back: 16 ranks (InfiniBand-class, seed 3) 18489 -> 4909 ms, 64 ranks (seed 2) 3443 -> 2154,
// 128 ranks (Ethernet-class, seed 2) 3809 -> 1383; of the twelve runs made again, eight were
// faster, three slower (256 InfiniBand-class ranks, seed 2: 838 -> 2151) and one even, 27 % less
// time over all twelve, and seven still blew up: stale pieces are not the only cause. On the two
// scaling positions to depth 12, eleven runs on 16 to 512 ranks: 7 % less time, four slower.
// Up to HAND_BACK_RANKS the rule is left as it was: this machine's rank counts have not been
// timed with it.
constexpr int32_t HAND_BACK_RANKS = 14;

// Whether `job`, a piece of work, searches with a null window its father's bound has overtaken.
bool IsStalePiece(const ChessJob& job);

// Hands `job`'s piece back to its giver (WORK_REFUSED_MESSAGE with the piece's ids), which then
// searches the move itself. The caller drops the job as a stop does.
void SendHandBack(Communicator& communicator, const ChessJob& job);

}  // namespace quorvane
