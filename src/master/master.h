#pragma once
// Master: the control loop of rank 0, which owns the console.
//
// One loop runs for the whole life of the process. Each turn it takes what the console has sent
// without waiting for the rest of a line (KeyPress) and acts on a line once it is whole, fires the
// 5-second tick, lets the communicator collect what arrived, dispatches every queued message, and
// gives the running search one slice (Step). "ENDE" and "TEST" are handled here; every other line
// goes to HandleCommand.
//
// The console is the master's pair of seams (master/console_io.h), given when it is made: lines
// come from its ConsoleSource, and everything it says goes through its UciConversation to its
// ConsoleOutput.
//
// The fifteen virtual operations below are the master's fixed slot table, in slot order; the
// chess master replaces the first five. Slots 10 to 12 are spare and never called. The class has
// no other virtual function (and so no virtual destructor): role objects are destroyed through
// their own type.
#include <cstdint>

#include "frame/comm_print.h"
#include "frame/communicator.h"
#include "frame/message.h"
#include "frame/rank_clock.h"
#include "master/console_io.h"
#include "master/key_press.h"
#include "master/time_control.h"
#include "master/uci_conversation.h"

namespace quorvane {

constexpr int32_t TICK_SECONDS = 5;
constexpr int IDLE_WAIT_MILLISECONDS = 1;  // longest wait for console input between searches

class Master : public KeyPress, public CommPrint {
 public:
  // The console: lines are read from `input`, and everything said goes to `output`. The search
  // clock and the tick read the time on `rankClock`.
  explicit Master(ConsoleSource& input = StandardInput(), ConsoleOutput& output = StandardOutput(),
                  RankClock& rankClock = SteadyRankClock());

  // The loop (Turn until it returns false); returns when the master ends, after END_MESSAGE went
  // to every worker.
  void Run(Communicator& communicator);
  // One turn of the loop; the first one starts it. False once the master has ended (END_MESSAGE
  // went to every worker); a turn after that starts the loop afresh.
  bool Turn(Communicator& communicator);
  // timerOn = on; timerDeadline = now (whole seconds) + seconds.
  void SetTimer(bool on, int32_t seconds);
  // Handles one message taken from the receive queue, as each loop turn does, and releases it:
  // test answers and node counts here, every other kind through HandleMessage. Public so that
  // tests and fuzzing can drive the loop's dispatch without a console.
  void Dispatch(Communicator& communicator, Message* message);

  // The slot table fixes every signature, the int32_t results and arguments included (slot 5's
  // constant `one` and the repeated arguments of slots 5 and 6 among them).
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
  bool timerOn = false;            // while the tick is on
  int32_t timerDeadline = 0;       // whole seconds after which the next tick fires
  // While the chess master has a search running (or started and awaiting workers). When console
  // input ends, the loop stops a running search as "stop" would (its bestmove is still written)
  // and ends as after "quit" once this is false and no test answer is outstanding.
  bool searchActive = false;
  // Where the clock and the tick read the time; tests put a clock of their own here.
  RankClock* clock;
  TimeControl timeControl;  // the clock and depth cells of the running search

 protected:
  UciConversation conversation;  // everything the master writes to its console
  int64_t clockStartNs;          // on `clock`, when the search clock was last reset

 private:
  int32_t NowSeconds() const {
    return static_cast<int32_t>(clock->Nanoseconds() / NANOSECONDS_PER_SECOND);
  }
  bool EndLoop(Communicator& communicator);

  bool loopStarted = false;   // the loop's first turn has run and it has not ended
  bool inputEnded = false;    // the console's input has ended
  bool stoppedAtEnd = false;  // the end of input has stopped the running search
};

}  // namespace quorvane
