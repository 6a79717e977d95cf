#pragma once
// Worker: the loop of every rank but 0. It owns no console and no clock: each turn it lets the
// communicator collect what arrived, dispatches every queued message in arrival order, then makes
// one idle step. END_MESSAGE ends the loop after the idle step of its turn.
//
// The three virtual operations are the worker's fixed slot table, in slot order; the base versions
// do nothing. The class has no other virtual function (and so no virtual destructor): role objects
// are destroyed through their own type.
#include <cstdint>

#include "frame/comm_print.h"
#include "frame/communicator.h"
#include "frame/message.h"

namespace quorvane {

// TEST_MESSAGEs a worker sends to each other worker in the message test.
constexpr int32_t TEST_MESSAGES_PER_WORKER = 1000;

class Worker : public CommPrint {
 public:
  // The loop (Turn until it returns false); returns after END_MESSAGE.
  void Run(Communicator& communicator);
  // One turn of the loop; the first one starts it. False once END_MESSAGE has ended it; a turn
  // after that starts the loop afresh.
  bool Turn(Communicator& communicator);
  // Handles the loop-level kinds (end, the message test, the node-count ring) and passes every
  // other kind to HandleMessage; releases the message afterwards in every case.
  void Dispatch(Communicator& communicator, Message* message);

  // Slot 0: every received message Dispatch does not handle itself.
  virtual void HandleMessage(Communicator& communicator, Message& message);
  // Slot 1: once per loop turn, after the receive queue is drained.
  virtual void IdleStep(Communicator& communicator);
  // Slot 2: adds the process's node count to the 64-bit count of a NODE_COUNT_MESSAGE payload.
  // Adds this process's nodes to a travelling count; false when the count cannot be read.
  virtual bool AddNodeCount(Message& message);

  int32_t testAnswersPending = 0;  // TEST_ANSWER_MESSAGEs still expected in the message test
  int32_t running = 0;             // 1 while the loop runs

 private:
  bool loopStarted = false;  // the loop's first turn has run and it has not ended
};

}  // namespace quorvane
