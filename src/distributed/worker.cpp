#include "distributed/worker.h"

namespace quorvane {

void Worker::Run(Communicator& communicator) {
  while (Turn(communicator)) {
  }
}

bool Worker::Turn(Communicator& communicator) {
  if (!loopStarted) {
    loopStarted = true;
    running = 1;
    Print(communicator.Rank(), "Start Worker!!!\n");
  }
  communicator.Poll();
  Message* message = nullptr;
  while (communicator.NextMessage(message)) Dispatch(communicator, message);
  IdleStep(communicator);
  if (running == 1) return true;
  loopStarted = false;
  return false;
}

// The message test. The master sends one TEST_MESSAGE to every worker. With two processes the
// only worker answers the master at once. With more, every worker sends TEST_MESSAGES_PER_WORKER
// TEST_MESSAGEs to every other worker, expects as many answers (TEST_MESSAGES_PER_WORKER x (n - 2)
// over n processes), and answers the master once the last of them is in.
void Worker::Dispatch(Communicator& communicator, Message* message) {
  const int32_t size = communicator.Size();
  const int32_t ownRank = communicator.Rank();
  switch (message->header.tag) {
    case END_MESSAGE:
      running = 0;
      break;
    case TEST_MESSAGE:
      if (size == 2) {
        SendHeaderOnly(communicator, TEST_ANSWER_MESSAGE, 0);
      } else if (message->header.source != 0) {
        SendHeaderOnly(communicator, TEST_ANSWER_MESSAGE, message->header.source);
      } else {
        testAnswersPending = TEST_MESSAGES_PER_WORKER * size - 2 * TEST_MESSAGES_PER_WORKER;
        for (int32_t rank = 1; rank < size; ++rank) {
          if (rank == ownRank) continue;
          for (int32_t i = 0; i < TEST_MESSAGES_PER_WORKER; ++i) {
            SendHeaderOnly(communicator, TEST_MESSAGE, rank);
          }
        }
      }
      break;
    case TEST_ANSWER_MESSAGE:
      if (--testAnswersPending == 0) SendHeaderOnly(communicator, TEST_ANSWER_MESSAGE, 0);
      break;
    case NODE_COUNT_MESSAGE:
      // The ring: master, rank 1, 2, ..., the last worker, back to the master.
      // A count that cannot be read is logged and goes no further.
      message->header.destination = (ownRank + 1) % size;
      if (AddNodeCount(*message)) communicator.Send(*message);
      break;
    default:
      HandleMessage(communicator, *message);
      break;
  }
  communicator.Release(message);
}

void Worker::HandleMessage(Communicator&, Message&) {}

void Worker::IdleStep(Communicator&) {}

bool Worker::AddNodeCount(Message&) { return true; }

}  // namespace quorvane
