#pragma once
// UciConversation: everything the master says on its console. The UCI lines (identification,
// readyok, info, bestmove, the "info string" refusals) and the master's private console texts are
// formatted here and nowhere else, and each goes out as one write of the whole text, so that an
// interface reading in chunks never sees a line without its end.
#include <cstddef>
#include <cstdint>

#include "master/console_io.h"
#include "master/key_press.h"
#include "position/move.h"

namespace quorvane {

// The UCI score of a root score seen from the side to move: "mate N" for a forced mate (N moves,
// negative when the side to move is mated), else "cp S". A bound is marked "lowerbound" or
// "upperbound" when the score is at or beyond that edge of the window (alpha, beta), also seen
// from the side to move.
const char* ScoreText(int score, int alpha, int beta, char* buf, int size);

// Node count as decimal digits (millions written with a zero-padded remainder) into buf.
const char* NodeCountText(uint64_t nodes, char* buf, int size);
// Nodes per second over t milliseconds; 0 up to one second.
long NodesPerSecond(uint64_t nodes, int32_t elapsedMilliseconds);

class UciConversation {
 public:
  explicit UciConversation(ConsoleOutput& output = StandardOutput()) : output(&output) {}

  // Text that is already a whole console text (a report of the search or of a handler).
  void WriteText(const char* text);

  // The answer to "uci": identification, options, uciok.
  void Identify();
  void ReadyOk();
  // The first table made, announced at isready with its size in megabytes.
  void TableAnnounced(int megabytes);
  // "info score ... depth D time T pv ..." after an iteration; `score`, `alpha` and `beta` are
  // seen from the side to move (a score at an edge of the window is written as a bound).
  void IterationScore(int score, int alpha, int beta, int depth, long milliseconds,
                      const char* line);
  // A root improvement from another process, with the master's time and node count.
  void RootImprovement(int score, int alpha, int beta, int depth, long milliseconds, uint64_t nodes,
                       const char* line);
  // "info nodes N nps R".
  void NodeCount(uint64_t nodes, long nodesPerSecond);
  // "info depth D time T nodes N nps R", between two iterations.
  void Progress(int depth, long milliseconds, uint64_t nodes, long nodesPerSecond);
  // "bestmove M", followed by a blank when the search has a line and by "ponder P" when it has a
  // reply too (ponder null: none).
  void BestMove(Move answer, bool hasLine, const Move* ponder);

  // A go refused because the last position was; it answers "bestmove 0000" at once.
  void GoRefused(const char* reason);
  void SetOptionWithoutName();
  void HashRefused(const char* value);
  void PonderRefused(const char* value);
  void UnknownOption(const char* name);  // null: a name too long for any option
  void PositionRefused(const char* reason);
  // An accepted position: the FEN form with its FEN (and what follows it), else the whole line.
  void FenPositionTaken(const char* fen);
  void PositionTaken(const char* line);

  // The private console commands.
  void UserCommand();                  // "USER"
  void TestSearchDone();               // after "TESTGO"
  void MoveEcho(const char* move);     // "MOVE m": the move as read
  void MoveRefused(const char* move);  // ... not legal here
  void NewJobTaken();                  // "NEW chessjob"
  void PrintRefused(int rank);         // "PRINT position N" without such a worker
  void BoardSeparator();               // between the boards "PRINT position" shows
  void PrintDone(const char* rest);

  // The master loop's own texts.
  void LineTooLong();
  void TestStarted();    // "TEST"
  void TestFinished();   // every test answer has come back
  void NodeCountSent();  // the tick's count left (a master without a search)
  void NodeCountBack();  // ... and came back

 private:
  // Formats printf-style into `text` and writes it in one piece.
  void Say(const char* format, ...) __attribute__((format(printf, 2, 3)));

  ConsoleOutput* output;
  // Room for the longest text: a console line quoted back with its words around it.
  char text[2 * CONSOLE_LINE_CAPACITY] = {};
};

}  // namespace quorvane
