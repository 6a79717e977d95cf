#pragma once
// Position setup from the start position or FEN text plus a move list, and the board diagram.
//
// Setup is all-or-nothing: the position is staged in scratch storage and copied to the target
// (and the history to the caller's array) only when the whole input is valid. On refusal the
// target is untouched and *reason names what was wrong.
#include "position/position.h"

namespace quorvane {

bool SetupStartPosition(Position& target, const char* moves, HistoryEntry* history,
                        int historyCapacity, const char** reason);
bool SetupFen(Position& target, const char* fen, const char* moves, HistoryEntry* history,
              int historyCapacity, const char** reason);

// Plays the move tokens of `moves` on pos, appending to its game history. The history keeps at
// most `historyCapacity` entries: a longer game keeps its most recent moves, the oldest ones are
// dropped. Each token must be a legal move of the position reached so far. All-or-nothing like the
// setups: on refusal pos and the history array are untouched. A final token of one or two
// characters is ignored; tokens longer than 99 characters are refused.
bool ApplyMoveList(Position& pos, const char* moves, bool markCaptures, int historyCapacity,
                   const char** reason);

// What is wrong with the fifth character of a five-character move token in pos: a letter on a
// move that is no promotion (a pawn to the last rank), or a promotion to anything but a queen,
// rook, bishop or knight (either case). Null when nothing is (also for shorter tokens: a
// promotion without a letter promotes to a queen).
const char* PromotionLetterFault(const Position& pos, const char* token);

// The legal move of pos named by a coordinate token, as MoveFromText reads it; false when the
// token names no legal move of the side to move. The token has four or five characters; the
// move must match a generated move in from, to and promotion piece, must not capture a king and
// must leave the mover's king safe. pos is not changed (not even its piece-list order).
bool ParseLegalMove(Position& pos, const char* token, bool markCaptures, Move* move);

// The castling rights of `rights` whose king and rook stand on their home squares in pos; the
// others (and bits that name no right) are dropped.
uint8_t ValidCastlingRights(const Position& pos, uint8_t rights);

// The material every accepted setup keeps: one king a side, at most 16 pieces a side, and no kind
// that promotions of the side's pawns could push past its list. The move lists' room
// (MAX_MOVES, MAX_CAPTURE_MOVES) is counted for such positions.
bool MaterialWithinLimits(const Position& pos);

// Board diagram on the standard error stream.
void PrintBoard(const Position& pos);

}  // namespace quorvane
