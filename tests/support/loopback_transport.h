#pragma once
// The loopback transport: the transport of frame/transport.h for unit tests (LinkedTransport of
// the test binary), linked in place of the single-process or MPI transport.
//
// A test plays every other process. It chooses the world size and the own rank, makes byte
// strings arrive as if peers had sent them, and takes what the code under test sent. Everything
// is in-process and deterministic: a probe finds the injected messages in injection order, and a
// send completes at its first test unless the test asks for slower sends or holds its
// destination (a peer that does not receive). Like a real transport it reads a send's buffer
// until the send completes: a buffer changed while its send is under way, a send to a held
// destination waited for, and a finalize with sends under way (not abandoned) abort the test.
//
//   loopback::Reset(3, 1);                        // world of 3, we are rank 1
//   Communicator comm(LinkedTransport(), SteadyRankClock(), argc, argv, 1 << 16, 108000, 108000);
//   loopback::InjectMessage({TEST_MESSAGE, 0, 0, 1, 0, 0});
//   comm.Poll();                                  // the message is now queued
//   ... handle it ...
//   for (const loopback::SentMessage& sent : loopback::TakeSent()) ...
//
// The start-up handshake needs no help: before the barrier every receive completes with a
// handshake word, and handshake sends are counted, not recorded as sent messages.
#include <cstdint>
#include <functional>
#include <vector>

#include "frame/message.h"

namespace quorvane::loopback {

struct SentMessage {
  int32_t destination = 0;
  std::vector<uint8_t> bytes;  // the whole byte string: header then payload

  MessageHeader Header() const;          // the decoded header (zeros if shorter than a header)
  std::vector<uint8_t> Payload() const;  // the bytes after the header
};

struct Counters {
  int32_t inits = 0;
  int32_t attaches = 0;
  int32_t barriers = 0;
  int32_t finalizes = 0;
  int32_t handshakeSends = 0;
  int32_t handshakeReceives = 0;
  int32_t probes = 0;
  int32_t messageSends = 0;
  int32_t receives = 0;  // messages taken by StartReceive after the barrier
  int32_t abandonedSends = 0;
};

// A fresh world: size, own rank, nothing waiting, nothing sent or under way, counters zero, sends
// complete at their first test, no destination held, no send hook.
void Reset(int32_t worldSize = 1, int32_t ownRank = 0);

// Makes a raw byte string arrive from `source`, exactly as given (it may be malformed).
void InjectBytes(int32_t source, std::vector<uint8_t> bytes);
// Makes a well-formed message arrive: the header (its length replaced by the payload size)
// encoded word by word, then the payload; the sender is header.source.
void InjectMessage(MessageHeader header, const std::vector<uint8_t>& payload = {});
// Injected byte strings not yet received.
int32_t PendingIncoming();

// Everything sent since Reset or the last call, in send order; forgets it.
std::vector<SentMessage> TakeSent();

// Each later send completes only at its (tests + 1)-th Test of the transport, so Send has to poll.
void SetSendTestsBeforeCompletion(int32_t tests);
// While a destination is held, no send to it completes (it is recorded as sent when started).
void SetDestinationHeld(int32_t destination, bool held);
// Sends started and neither completed nor abandoned.
int32_t SendsUnderWay();
// Called for every message sent, right after it is recorded; a test can answer from here as a
// peer would (for example by injecting a reply). An empty function removes the hook.
void SetSendHook(std::function<void(const SentMessage&)> hook);
// What the transport's ProbeCost reports (0 after Reset): the cost a communicator made afterwards
// measures for its probes.
void SetProbeCostNs(int64_t nanoseconds);

const Counters& GetCounters();

// A command line for a Communicator: {"quorvane_tests"} with argc 1.
struct CommandLine {
  int argc = 1;
  char** argv;
  CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

 private:
  char name[16] = "quorvane_tests";
  char* vector[2];
};

}  // namespace quorvane::loopback
