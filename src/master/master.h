#pragma once
// Master: the control loop of rank 0, which owns the console.
//
// One loop runs for the whole life of the process. Each turn it takes what the console has sent
// without waiting for the rest of a line (KeyPress) and acts on a line once it is whole, fires the
// 5-second tick, lets the communicator collect what arrived, dispatches every queued message, and
// gives the running search one slice (Step). "ENDE" and "TEST" are handled here; every other line
// goes to HandleCommand.
//
// The fifteen virtual operations below are the master's fixed slot table, in slot order; the
// chess master replaces the first five. Slots 10 to 12 are spare and never called. The class has
// no other virtual function (and so no virtual destructor): role objects are destroyed through
// their own type.
#include <cstdint>

#include "frame/comm_print.h"
#include "frame/communicator.h"
#include "frame/message.h"
#include "master/console_io.h"
#include "master/key_press.h"
#include "master/uci_conversation.h"

namespace quorvane {

// Wall-clock time in seconds and microseconds.
struct WallTime {
  int64_t seconds = 0;
  int64_t microseconds = 0;
};
using WallClock = WallTime (*)();
WallTime SystemWallTime();  // gettimeofday

// The clock and depth cells of the master's search (Master::timeControl), written by "go". Every
// "go" starts from these initial values and sets only what it names, each value clamped to
// 0 .. 2^31 - 1. The time and depth test (Master::TimeIsUp) reads them.
constexpr int32_t UNLIMITED_CLOCK = 100000000;  // milliseconds, about 28 hours
constexpr int32_t DEFAULT_MOVES_TO_GO = 40;
constexpr int32_t MOVES_TO_GO_NOT_GIVEN = -255;  // a "go" without movestogo
constexpr int FIRST_ITERATION_DEPTH = 6;
// With workers under the adaptive policy the search starts one iteration lower: that iteration is
// cheap, and it leaves the table a root move and an ordering to start depth 6 from. Without that
// iteration the root's first move at depth 6 is often far from the best, and the other root moves,
// given out against its score, are searched twice by their holders.
constexpr int DISTRIBUTED_FIRST_ITERATION_DEPTH = FIRST_ITERATION_DEPTH - 1;
constexpr int LAST_ITERATION_DEPTH = 32;
// The time test: a "movestogo 1" is read as this many moves, and no move takes more than the
// remaining time divided by CLOCK_SHARE_DIVISOR. To that share comes INCREMENT_SHARE_PERCENT of
// the increment, but the budget never exceeds the clock divided by CLOCK_CAP_DIVISOR: the
// increment comes only after the move, and the rest of the clock covers the lag between the
// end of the budget and the bestmove.
constexpr int32_t LAST_MOVES_TO_GO_READ_AS = 39;
constexpr int32_t CLOCK_SHARE_DIVISOR = 20;
constexpr int32_t INCREMENT_SHARE_PERCENT = 75;
constexpr int32_t CLOCK_CAP_DIVISOR = 2;
struct TimeControl {
  int32_t movesToGo = DEFAULT_MOVES_TO_GO;  // MOVES_TO_GO_NOT_GIVEN when "go" did not name it
  int32_t moveTime = UNLIMITED_CLOCK;
  int32_t whiteTime = UNLIMITED_CLOCK;
  int32_t blackTime = UNLIMITED_CLOCK;
  int32_t depth = FIRST_ITERATION_DEPTH;      // depth of the current iteration
  int32_t depthLimit = LAST_ITERATION_DEPTH;  // the search stops when depth reaches (or passes) it
  int32_t movesToGoAsGiven = DEFAULT_MOVES_TO_GO;
  int32_t whiteIncrement = 0;
  int32_t blackIncrement = 0;
  int32_t nodeLimit = 0;  // "go nodes": the search stops once its node count reaches it; 0 none
  // The clock and increment of the side to move, set when the search starts (StartClock): the
  // budget comes from these alone, whatever the opponent has left.
  int32_t ownTime = UNLIMITED_CLOCK;
  int32_t ownIncrement = 0;
};

// The milliseconds a search may take under `control` (before movetime, which caps it too).
int64_t SearchBudget(const TimeControl& control);

constexpr int32_t TICK_SECONDS = 5;
constexpr int IDLE_WAIT_MILLISECONDS = 1;  // longest wait for console input between searches

class Master : public KeyPress, public CommPrint {
 public:
  // The console: lines are read from `input`, and everything said goes to `output`.
  explicit Master(ConsoleSource& input = StandardInput(), ConsoleOutput& output = StandardOutput());

  // The loop; returns when the master ends, after END_MESSAGE went to every worker.
  void Run(Communicator& communicator);
  // timerOn = on; timerDeadline = now (whole seconds) + seconds.
  void SetTimer(int32_t on, int32_t seconds);
  // Handles one message taken from the receive queue, as each loop turn does, and releases it:
  // test answers and node counts here, every other kind through HandleMessage. Public so that
  // tests and fuzzing can drive the loop's dispatch without a console.
  void Dispatch(Communicator& communicator, Message* message);

  // Slot 0: puts the process's node count into the NODE_COUNT_MESSAGE the tick sends.
  // Base: writes "." to the console.
  virtual void FillNodeCount(Message& message);
  // Slot 1: shows the count of a NODE_COUNT_MESSAGE that came back. Base: writes ":".
  virtual void ShowNodeCount(Message& message);
  // Slot 2: one console line (not "ENDE" or "TEST"), without its newline; the interpreter may
  // change the text in place. Non-zero ends the master. Base: 0.
  virtual int32_t HandleCommand(Communicator& communicator, char* line);
  // Slot 3: every received kind the loop does not handle itself. Base: nothing.
  virtual void HandleMessage(Communicator& communicator, Message& message);
  // Slot 4: one slice of the running search, once per turn. Base: nothing.
  virtual void Step(Communicator& communicator);
  // Slot 5: after every accepted iteration; non-zero goes on iterating. Base: 1.
  virtual int32_t ContinueIterating(int32_t rootMoveCount, int32_t depth, int32_t one,
                                    int32_t negatedScore, int32_t negatedScoreAgain,
                                    int32_t pvHasMove, uint64_t rootNodeSum,
                                    uint64_t firstMoveNodes);
  // Slot 6: at the start of a search. Base: keeps the own clock and increment in timeControl
  // for the time test and calls ResetClock.
  virtual void StartClock(int32_t rootMoveCount, int32_t fullMovesPlayed, int32_t singleReply,
                          int32_t movesToGo, int32_t ownTime, int32_t ownIncrement,
                          int32_t movesToGoAgain);
  // Slot 7: records the current wall-clock time as the clock start.
  virtual void ResetClock();
  // Slot 8: milliseconds on the clock. Base: ClockMilliseconds.
  virtual int32_t Elapsed();
  // Slot 9: before a re-search toward the other side of the window. Base: nothing.
  virtual void OnResearch(int32_t kind, int32_t direction);
  // Slots 10 to 12: spare, never called.
  virtual void SpareHookA(int32_t value);
  virtual int32_t SpareQuery();
  virtual void SpareHookB(int32_t value);
  // Slot 13: (now.seconds - start.seconds) * 1000 + (now.microseconds - start.microseconds) / 1000.
  virtual int32_t ClockMilliseconds();
  // Slot 14: the time and depth test on timeControl.
  virtual bool TimeIsUp();

  int32_t testAnswersPending = 0;  // TEST_ANSWER_MESSAGEs still expected after "TEST"
  int32_t timerOn = 0;             // 1 while the tick is on
  int32_t timerDeadline = 0;       // whole seconds after which the next tick fires
  // Non-zero while the chess master has a search running (or started and awaiting workers).
  // When console input ends, the loop stops a running search as "stop" would (its bestmove is
  // still written) and ends as after "quit" once this is 0 and no test answer is outstanding.
  int32_t searchActive = 0;
  // Where the clock and the tick read the time; tests put a clock of their own here.
  WallClock wallClock = SystemWallTime;
  TimeControl timeControl;  // the clock and depth cells of the running search

 protected:
  UciConversation conversation;  // everything the master writes to its console
  WallTime clockStart;

 private:
  int32_t NowSeconds() const { return static_cast<int32_t>(wallClock().seconds); }
};

}  // namespace quorvane
