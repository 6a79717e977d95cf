/*
 * Run repeats Turn, and state shared between turns decides when the loop ends: at once on "ENDE"
 * or a non-zero HandleCommand, but after the end of input only when no search is active and no
 * test answer is awaited. Both ways lead through EndLoop, which notifies the workers and makes a
 * later Turn start afresh. The tick counts whole seconds, while the search clock measures from its
 * own start in nanoseconds; both read the same clock.
 */
#include "master/master.h"

#include <cstring>

namespace quorvane {

// The console input and the clock are kept as pointers, so both must outlive the master.
Master::Master(ConsoleSource& input, ConsoleOutput& output, RankClock& rankClock)
    : KeyPress(input),
      clock(&rankClock),
      conversation(output),
      clockStartNs(rankClock.Nanoseconds()) {}

void Master::SetTimer(bool on, int32_t seconds) {
  timerOn = on;
  timerDeadline = NowSeconds() + seconds;
}

void Master::Run(Communicator& communicator) {
  while (Turn(communicator)) {
  }
}

bool Master::Turn(Communicator& communicator) {
  const int32_t size = communicator.Size();
  // KeyPress keeps its own end flag, so a loop started afresh on input that has ended finds it
  // ended again.
  if (!loopStarted) {
    loopStarted = true;
    inputEnded = false;
    stoppedAtEnd = false;
    timerOn = false;
    timerDeadline = NowSeconds();
    Print(communicator.Rank(), "Start Master!!!\n");
  }

  const ConsoleInput input = inputEnded ? ConsoleInput::ENDED : TakeLine();
  if (input == ConsoleInput::TOO_LONG) {
    conversation.LineTooLong();
  } else if (input == ConsoleInput::ENDED) {
    inputEnded = true;
  } else if (input == ConsoleInput::LINE) {
    if (std::strcmp(line, "ENDE") == 0) return EndLoop(communicator);
    if (std::strcmp(line, "TEST") == 0) {
      conversation.TestStarted();
      testAnswersPending = size - 1;
      for (int32_t rank = 1; rank < size; ++rank) {
        SendHeaderOnly(communicator, TEST_MESSAGE, rank);
      }
      timerOn = true;
      // The deadline is the current second, so the first tick fires once the whole-second count
      // advances.
      timerDeadline = NowSeconds();
    } else if (HandleCommand(communicator, line) != 0) {
      return EndLoop(communicator);
    }
  }
  // Nobody is left to read the answer: a running search is stopped now, whatever its limits,
  // and writes its bestmove; then the master ends as after "quit".
  if (inputEnded && searchActive && !stoppedAtEnd) {
    stoppedAtEnd = true;
    // HandleCommand may change its text in place, so the command is copied into the writable
    // `line` buffer.
    std::strcpy(line, "stop");
    HandleCommand(communicator, line);
  }
  if (inputEnded && !searchActive && testAnswersPending <= 0) return EndLoop(communicator);

  if (timerOn) {
    const int32_t now = NowSeconds();
    if (now > timerDeadline) {
      timerDeadline = now + TICK_SECONDS;
      Message count;
      count.header.tag = NODE_COUNT_MESSAGE;
      count.header.source = communicator.Rank();
      count.header.destination = 1;
      // Called even when the master runs alone; the count is then filled but not sent.
      FillNodeCount(count);
      if (size > 1) communicator.Send(count);
    }
  }

  communicator.Poll();
  Message* message = nullptr;
  bool received = false;
  while (communicator.NextMessage(message)) {
    Dispatch(communicator, message);
    received = true;
  }

  // Comes after the dispatch, so the slice already sees what this turn's messages changed.
  Step(communicator);
  // Between searches nothing is urgent: wait a millisecond for console input instead of
  // spinning, which leaves the cores to the opponent (or another engine) on the same machine.
  if (!searchActive && !received && !inputEnded) WaitForInput(IDLE_WAIT_MILLISECONDS);
  return true;
}

bool Master::EndLoop(Communicator& communicator) {
  for (int32_t rank = 1; rank < communicator.Size(); ++rank) {
    SendHeaderOnly(communicator, END_MESSAGE, rank);
  }
  loopStarted = false;
  return false;
}

void Master::Dispatch(Communicator& communicator, Message* message) {
  switch (message->header.tag) {
    case TEST_ANSWER_MESSAGE:
      // With 4 ranks, 3 answers are due: the third brings the count to 0 and turns the tick off.
      if (--testAnswersPending == 0) {
        SetTimer(false, 0);
        conversation.TestFinished();
      }
      break;
    case NODE_COUNT_MESSAGE:
      ShowNodeCount(*message);
      break;
    default:
      HandleMessage(communicator, *message);
      break;
  }
  // The one release for every kind of message: handlers must not release it themselves.
  communicator.Release(message);
}

void Master::FillNodeCount(Message&) { conversation.NodeCountSent(); }

void Master::ShowNodeCount(Message&) { conversation.NodeCountBack(); }

int32_t Master::HandleCommand(Communicator&, char*) { return 0; }

void Master::HandleMessage(Communicator&, Message&) {}

void Master::Step(Communicator&) {}

int32_t Master::ContinueIterating(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint64_t,
                                  uint64_t) {
  return 1;
}

void Master::StartClock(int32_t, int32_t, int32_t, int32_t, int32_t ownTime, int32_t ownIncrement,
                        int32_t) {
  timeControl.ownTime = ownTime;
  timeControl.ownIncrement = ownIncrement;
  ResetClock();
}

void Master::ResetClock() { clockStartNs = clock->Nanoseconds(); }

int32_t Master::Elapsed() { return ClockMilliseconds(); }

void Master::OnResearch(int32_t, int32_t) {}

void Master::SpareHookA(int32_t) {}

int32_t Master::SpareQuery() { return 0; }

void Master::SpareHookB(int32_t) {}

int32_t Master::ClockMilliseconds() {
  // The division drops the fraction: 1,999,999 ns counts as 1 ms.
  return static_cast<int32_t>((clock->Nanoseconds() - clockStartNs) / NANOSECONDS_PER_MILLISECOND);
}

// The qualifier is needed because this member hides the free function of the same name.
bool Master::TimeIsUp() { return quorvane::TimeIsUp(timeControl, ClockMilliseconds()); }

}  // namespace quorvane
