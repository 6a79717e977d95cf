// The communicator on the loopback transport: handshake, size classes, pools, the FIFO queue and
// sending while messages arrive.
#include "frame/communicator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "support/loopback_transport.h"

namespace quorvane {
namespace {

constexpr int32_t ATTACH_BYTES = 1 << 16;
// The limit for a whole message. Its header takes 24 bytes, which leaves 108000 - 24 = 107976 for
// the payload.
constexpr int32_t BUFFER_BYTES = 108000;

// Runs a real communicator as one rank while the loopback plays the others. An injected message is
// taken in by Poll, handed out by NextMessage and given back with Release; what the communicator
// sends is read with TakeSent.
class CommunicatorTest : public ::testing::Test {
 protected:
  // A communicator of rank `rank` in a world of `size` processes.
  std::unique_ptr<Communicator> Join(int32_t size = 2, int32_t rank = 0) {
    // Has to come before the constructor, which joins the world that is set up here.
    loopback::Reset(size, rank);
    return std::make_unique<Communicator>(LinkedTransport(), SteadyRankClock(), commandLine.argc,
                                          commandLine.argv, ATTACH_BYTES, BUFFER_BYTES,
                                          BUFFER_BYTES);
  }

  // Byte i is i * 7 + 3 modulo 256: 3, 10, 17 and so on. The sequence repeats only after 256
  // bytes, so a payload that is shifted or cut short does not compare equal.
  static std::vector<uint8_t> Pattern(int32_t bytes) {
    std::vector<uint8_t> payload(static_cast<size_t>(bytes));
    for (int32_t i = 0; i < bytes; ++i) payload[i] = static_cast<uint8_t>(i * 7 + 3);
    return payload;
  }

  // The header is passed with length 0, yet arrives with the size of the payload, so callers give
  // only tag, source and bytes.
  static void Inject(int32_t tag, int32_t source, const std::vector<uint8_t>& payload = {}) {
    loopback::InjectMessage(MessageHeader{tag, 0, source, 0, 0, 0}, payload);
  }

  loopback::CommandLine commandLine;
};

TEST(SizeClassTest, BoundariesPickTheClass) {
  struct Case {
    int32_t length;
    int32_t sizeClass;
  };
  // The rows sit on both sides of each limit: 19 is the last length of class 0 and 20 the first of
  // class 1. Length 0 has no class because a message without payload needs no buffer, and 107976
  // is the largest payload that fits BUFFER_BYTES.
  const Case cases[] = {{0, NO_SIZE_CLASS},
                        {1, 0},
                        {19, 0},
                        {20, 1},
                        {99, 1},
                        {100, 2},
                        {499, 2},
                        {500, 3},
                        {999, 3},
                        {1000, 4},
                        {1999, 4},
                        {2000, 5},
                        {19999, 5},
                        {20000, LARGE_SIZE_CLASS},
                        {107976, LARGE_SIZE_CLASS}};
  for (const Case& c : cases) EXPECT_EQ(SizeClassOf(c.length), c.sizeClass) << c.length;
}

TEST(HeaderCodecTest, WordsTravelLittleEndian) {
  // Values whose bytes differ or sit at the extremes, so swapped bytes or a lost sign show: -2
  // travels as fe ff ff ff, and 0x80000000 has its only set byte last.
  const MessageHeader header{0x12345678, 8, 3, -2, 0x7fffffff, static_cast<int32_t>(0x80000000)};
  uint8_t bytes[MESSAGE_HEADER_BYTES];
  EncodeHeader(header, bytes);
  const uint8_t expected[MESSAGE_HEADER_BYTES] = {0x78, 0x56, 0x34, 0x12, 8,    0,    0,    0,
                                                  3,    0,    0,    0,    0xfe, 0xff, 0xff, 0xff,
                                                  0xff, 0xff, 0xff, 0x7f, 0,    0,    0,    0x80};
  // Encoding is compared with fixed bytes before decoding is tried, so an error made alike in both
  // directions cannot cancel out.
  EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));
  const MessageHeader back = DecodeHeader(bytes);
  EXPECT_EQ(back.tag, header.tag);
  EXPECT_EQ(back.length, header.length);
  EXPECT_EQ(back.source, header.source);
  EXPECT_EQ(back.destination, header.destination);
  EXPECT_EQ(back.workId, header.workId);
  EXPECT_EQ(back.searchId, header.searchId);
}

TEST_F(CommunicatorTest, JoinsWithHandshakeToEveryOtherRankThenBarrier) {
  // Rank 2 of 4 has the peers 0, 1 and 3, hence three handshakes out and three in.
  auto comm = Join(4, 2);
  EXPECT_EQ(comm->Size(), 4);
  EXPECT_EQ(comm->Rank(), 2);
  const loopback::Counters& counters = loopback::GetCounters();
  EXPECT_EQ(counters.inits, 1);
  EXPECT_EQ(counters.attaches, 1);
  EXPECT_EQ(counters.handshakeSends, 3);
  EXPECT_EQ(counters.handshakeReceives, 3);
  EXPECT_EQ(counters.barriers, 1);
  // Handshakes are counted apart and do not show up among the sent messages, so later tests need
  // not skip them.
  EXPECT_TRUE(loopback::TakeSent().empty());
  // Destroying the communicator is what finalizes the transport.
  comm.reset();
  EXPECT_EQ(loopback::GetCounters().finalizes, 1);
}

TEST_F(CommunicatorTest, SingleProcessNeedsNoHandshakeAndFindsNothing) {
  auto comm = Join(1, 0);
  EXPECT_EQ(loopback::GetCounters().handshakeSends, 0);
  EXPECT_EQ(loopback::GetCounters().handshakeReceives, 0);
  comm->Poll();
  // Starts as something other than null, so the check below shows that NextMessage itself clears
  // the pointer when the queue is empty. It must not be dereferenced.
  Message* message = reinterpret_cast<Message*>(1);
  EXPECT_FALSE(comm->NextMessage(message));
  EXPECT_EQ(message, nullptr);
}

TEST_F(CommunicatorTest, PayloadsLandInTheirSizeClass) {
  struct Case {
    int32_t length;
    int32_t sizeClass;
  };
  const Case cases[] = {{19, 0}, {20, 1}, {99, 1}, {100, 2}, {19999, 5}, {20000, LARGE_SIZE_CLASS}};
  auto comm = Join();
  // The spare buffers each class should hold, kept by hand. Length 19 leaves one in class 0 and
  // length 20 one in class 1; length 99 takes that one and gives it back, so class 1 stays at 1.
  // Length 20000 adds to no class.
  int32_t expectedPooled[SIZE_CLASS_COUNT] = {};
  for (const Case& c : cases) {
    const std::vector<uint8_t> payload = Pattern(c.length);
    Inject(WORK_MESSAGE, 1, payload);
    comm->Poll();
    Message* message = nullptr;
    ASSERT_TRUE(comm->NextMessage(message));
    ASSERT_EQ(message->header.length, c.length);
    ASSERT_NE(message->data, nullptr);
    EXPECT_EQ(0, std::memcmp(message->data, payload.data(), payload.size())) << c.length;
    // A large payload counts as live while its message is held; buffers of the size classes are
    // not part of this count.
    EXPECT_EQ(comm->LiveLargeBuffers(), c.sizeClass == LARGE_SIZE_CLASS ? 1 : 0) << c.length;
    // A spare buffer of the class is taken before a new one is made.
    if (c.sizeClass != LARGE_SIZE_CLASS && expectedPooled[c.sizeClass] > 0) {
      --expectedPooled[c.sizeClass];
    }

    comm->Release(message);
    if (c.sizeClass != LARGE_SIZE_CLASS) ++expectedPooled[c.sizeClass];
    for (int32_t k = 0; k < SIZE_CLASS_COUNT; ++k) {
      EXPECT_EQ(comm->PooledBuffers(k), expectedPooled[k])
          << "length " << c.length << " class " << k;
    }
    // A large buffer is gone after Release instead of waiting as a spare.
    EXPECT_EQ(comm->LiveLargeBuffers(), 0);
  }
}

TEST_F(CommunicatorTest, HeaderOnlyMessageTakesNoBuffer) {
  auto comm = Join();
  Inject(END_MESSAGE, 1);
  comm->Poll();
  Message* message = nullptr;
  ASSERT_TRUE(comm->NextMessage(message));
  EXPECT_EQ(message->header.tag, END_MESSAGE);
  EXPECT_EQ(message->header.length, 0);
  EXPECT_EQ(message->data, nullptr);
  // Read while the message is still held, so its record is not among the spare ones yet.
  const int32_t spareBefore = comm->SpareRecords();
  comm->Release(message);
  for (int32_t k = 0; k < SIZE_CLASS_COUNT; ++k) EXPECT_EQ(comm->PooledBuffers(k), 0);
  EXPECT_EQ(comm->SpareRecords(), spareBefore + 1);  // only the record itself comes back
}

TEST_F(CommunicatorTest, MessagesComeOutInArrivalOrder) {
  // Two peers, so the order is checked across sources as well as across sweeps.
  auto comm = Join(3, 0);
  Inject(WORK_REQUEST_MESSAGE, 1);
  Inject(RESULT_MESSAGE, 2, Pattern(68));
  comm->Poll();
  Inject(NO_WORK_MESSAGE, 2);  // a later sweep appends behind the earlier ones
  comm->Poll();
  const int32_t expected[][2] = {
      {WORK_REQUEST_MESSAGE, 1}, {RESULT_MESSAGE, 2}, {NO_WORK_MESSAGE, 2}};
  for (const auto& e : expected) {
    Message* message = nullptr;
    ASSERT_TRUE(comm->NextMessage(message));
    EXPECT_EQ(message->header.tag, e[0]);
    EXPECT_EQ(message->header.source, e[1]);
    comm->Release(message);
  }
  Message* message = nullptr;
  EXPECT_FALSE(comm->NextMessage(message));
  EXPECT_EQ(message, nullptr);
}

TEST_F(CommunicatorTest, ReleasedBuffersAndRecordsAreReused) {
  auto comm = Join();
  Inject(RESULT_MESSAGE, 1, Pattern(40));
  comm->Poll();
  Message* first = nullptr;
  ASSERT_TRUE(comm->NextMessage(first));
  // Kept only to compare addresses: after Release the buffer belongs to the communicator again and
  // must not be read through this pointer.
  uint8_t* buffer = first->data;
  comm->Release(first);
  EXPECT_EQ(comm->PooledBuffers(1), 1);

  Inject(RESULT_MESSAGE, 1, Pattern(99));  // same class: the pooled buffer comes back
  comm->Poll();
  Message* second = nullptr;
  ASSERT_TRUE(comm->NextMessage(second));
  // Lengths 40 and 99 both lie in class 1, which runs from 20 to 99. The buffer made for 40 bytes
  // can hold 99 only because it was made for the whole class.
  EXPECT_EQ(second->data, buffer);
  EXPECT_EQ(comm->PooledBuffers(1), 0);
  const int32_t spare = comm->SpareRecords();
  comm->Release(second);

  // Steady traffic settles: the record and buffer counts stop growing.
  for (int round = 0; round < 5; ++round) {
    Inject(RESULT_MESSAGE, 1, Pattern(60));
    comm->Poll();
    Message* message = nullptr;
    ASSERT_TRUE(comm->NextMessage(message));
    EXPECT_EQ(message->data, buffer);
    comm->Release(message);
    EXPECT_EQ(comm->PooledBuffers(1), 1);
    EXPECT_EQ(comm->SpareRecords(), spare);
  }
}

TEST_F(CommunicatorTest, LargePayloadsAreFreedOnRelease) {
  auto comm = Join();
  Inject(NEW_SEARCH_MESSAGE, 1, Pattern(26896));
  Inject(NEW_SEARCH_MESSAGE, 1, Pattern(20000));
  comm->Poll();
  // Both payloads are held at once, so large buffers are counted per message.
  EXPECT_EQ(comm->LiveLargeBuffers(), 2);
  Message* message = nullptr;
  while (comm->NextMessage(message)) comm->Release(message);
  EXPECT_EQ(comm->LiveLargeBuffers(), 0);
  for (int32_t k = 0; k < SIZE_CLASS_COUNT; ++k) EXPECT_EQ(comm->PooledBuffers(k), 0);
}

TEST_F(CommunicatorTest, SendWritesHeaderAndPayloadAsOneByteString) {
  auto comm = Join(3, 1);
  // Eight bytes behind the 24-byte header give the 32 bytes expected below.
  uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Message message;
  message.header = MessageHeader{NODE_COUNT_MESSAGE, 8, 1, 2, 0, 0};
  message.data = payload;
  comm->Send(message);
  // No payload and no data pointer: such a message goes out as its 24-byte header alone, with both
  // ids in it.
  Message stop;
  stop.header = MessageHeader{STOP_MESSAGE, 0, 1, 0, 77, 5};
  comm->Send(stop);

  const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].destination, 2);
  EXPECT_EQ(sent[0].bytes.size(), 32u);
  EXPECT_EQ(sent[0].Header().tag, NODE_COUNT_MESSAGE);
  EXPECT_EQ(sent[0].Payload(), std::vector<uint8_t>(payload, payload + 8));
  EXPECT_EQ(sent[1].destination, 0);
  EXPECT_EQ(sent[1].bytes.size(), 24u);
  EXPECT_EQ(sent[1].Header().workId, 77);
  EXPECT_EQ(sent[1].Header().searchId, 5);
}

// A message with a four-byte sequence number as its payload, to `destination`.
void SendNumbered(Communicator& comm, int32_t destination, int32_t number, int32_t bytes = 4) {
  // The number fills the first four bytes and the rest stay zero, so `bytes` must be at least 4 or
  // the copy would run past the end.
  std::vector<uint8_t> payload(static_cast<size_t>(bytes));
  std::memcpy(payload.data(), &number, sizeof number);
  Message message;
  message.header = MessageHeader{RESULT_MESSAGE, bytes, comm.Rank(), destination, 0, 0};
  message.data = payload.data();
  comm.Send(message);  // the payload goes out of scope while the send may still be under way
}

// Undoes the copy in SendNumbered with the same native byte order; the payload must have at least
// four bytes.
int32_t NumberOf(const loopback::SentMessage& sent) {
  int32_t number = 0;
  std::memcpy(&number, sent.Payload().data(), sizeof number);
  return number;
}

TEST_F(CommunicatorTest, SendsUnderWayAreNotWaitedForAndTheirSlotsComeBack) {
  // The loopback aborts when a buffer changes while its send is under way, so a slot handed out
  // again too early fails here.
  auto comm = Join(3, 0);
  loopback::SetDestinationHeld(1, true);  // rank 1 takes nothing, like a stopped process
  const int32_t probes = loopback::GetCounters().probes;
  SendNumbered(*comm, 1, 0, 26896);
  SendNumbered(*comm, 2, 1);
  EXPECT_EQ(loopback::GetCounters().probes, probes);  // Send returned without polling
  EXPECT_EQ(comm->SendsInFlight(), 2);
  // Neither slot can serve again while its send is under way, so two sends need two slots.
  EXPECT_EQ(comm->SendSlots(), 2);
  comm->Poll();
  EXPECT_EQ(comm->SendsInFlight(), 1);  // the send to rank 2 is done, its slot spare

  // Steady traffic to rank 2 goes through the one spare slot, large messages included.
  for (int32_t n = 2; n < 12; ++n) SendNumbered(*comm, 2, n, n % 2 == 0 ? 26896 : 4);
  comm->Poll();
  EXPECT_EQ(comm->SendsInFlight(), 1);
  EXPECT_EQ(comm->SendSlots(), 2);

  loopback::SetDestinationHeld(1, false);
  comm->Poll();
  EXPECT_EQ(comm->SendsInFlight(), 0);
  EXPECT_EQ(loopback::SendsUnderWay(), 0);
  SendNumbered(*comm, 1, 12, 26896);
  SendNumbered(*comm, 2, 13);
  // Both slots were spare again, so two more sends add none.
  EXPECT_EQ(comm->SendSlots(), 2);
  const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
  ASSERT_EQ(sent.size(), 14u);
  // Numbers 0 to 13 come back in the order of the Send calls, although message 0 was the last of
  // the first twelve to complete.
  for (int32_t n = 0; n < 14; ++n) EXPECT_EQ(NumberOf(sent[n]), n);
}

// Receivers that take nothing for a while: beyond a destination's bound its sends are held, never
// waited for, and start in their order as earlier ones complete; nothing is lost while the holding
// has room.
TEST_F(CommunicatorTest, BeyondADestinationsBoundSendsAreHeldAndStartInOrder) {
  auto comm = Join(3, 0);
  loopback::SetDestinationHeld(1, true);
  loopback::SetDestinationHeld(2, true);
  int32_t mostUnderWay = 0;
  // Runs for each send the transport starts and keeps the highest number under way at one time.
  loopback::SetSendHook([&mostUnderWay](const loopback::SentMessage&) {
    mostUnderWay = std::max(mostUnderWay, loopback::SendsUnderWay());
  });
  // Exactly as many as both destinations can take, in flight and held together, so not one message
  // may be dropped.
  const int32_t total = 2 * (SENDS_IN_FLIGHT_PER_DESTINATION + HELD_SENDS_PER_DESTINATION);
  const int32_t probes = loopback::GetCounters().probes;
  // Even numbers go to rank 1 and odd ones to rank 2.
  for (int32_t n = 0; n < total; ++n) SendNumbered(*comm, 1 + n % 2, n);
  EXPECT_EQ(loopback::GetCounters().probes, probes);  // no Send waited
  EXPECT_EQ(comm->SendsInFlight(), 2 * SENDS_IN_FLIGHT_PER_DESTINATION);
  EXPECT_EQ(comm->SendsHeldTo(1), HELD_SENDS_PER_DESTINATION);
  // The count for one destination includes its held sends, here all total / 2 of them, while
  // SendsInFlight() counts only those that were started.
  EXPECT_EQ(comm->SendsInFlightTo(2), total / 2);
  EXPECT_EQ(mostUnderWay, 2 * SENDS_IN_FLIGHT_PER_DESTINATION);

  // A peer's message waiting meanwhile is taken in as usual.
  Inject(WORK_REQUEST_MESSAGE, 2);
  loopback::SetDestinationHeld(1, false);
  loopback::SetDestinationHeld(2, false);
  // Completed sends let held ones start, so it takes several turns. The limit turns a send that
  // does not complete into a failed check below instead of an endless loop.
  for (int turn = 0; turn < 1000 && comm->SendsInFlight() > 0; ++turn) comm->Poll();
  EXPECT_EQ(comm->SendsInFlight(), 0);
  EXPECT_EQ(comm->SendsHeldTo(1) + comm->SendsHeldTo(2), 0);
  EXPECT_EQ(comm->SendsDroppedTo(1) + comm->SendsDroppedTo(2), 0);
  EXPECT_LE(comm->SendSlots(), total);
  Message* message = nullptr;
  ASSERT_TRUE(comm->NextMessage(message));
  EXPECT_EQ(message->header.tag, WORK_REQUEST_MESSAGE);
  comm->Release(message);
  // The hook refers to a local variable, so it is removed before that goes out of scope.
  loopback::SetSendHook({});

  // Each destination gets its messages in the order they were sent.
  int32_t last[3] = {-1, -1, -1};
  const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
  ASSERT_EQ(sent.size(), static_cast<size_t>(total));
  for (const loopback::SentMessage& m : sent) {
    // Only the order within one destination is checked; messages to the two ranks may mix freely.
    EXPECT_GT(NumberOf(m), last[m.destination]);
    last[m.destination] = NumberOf(m);
  }
}

// A process that takes nothing (stopped) holds no send to any other, however many it is sent: its
// sends in flight and held stay bounded, the oldest held ones make room for the newest, and once
// it receives again it gets what was started, then the newest messages, in order.
TEST_F(CommunicatorTest, ASilentProcessHoldsNoOtherSendAndLosesItsOldestHeldMessages) {
  auto comm = Join(3, 0);
  loopback::SetDestinationHeld(1, true);
  const int32_t total = 1000;
  for (int32_t n = 0; n < total; ++n) {
    SendNumbered(*comm, 1, n, n % 3 == 0 ? 26896 : 4);
    // Numbers from 1000 up mark the messages to rank 2, so a message that reached the wrong rank
    // would show.
    SendNumbered(*comm, 2, total + n);
    comm->Poll();
  }
  EXPECT_EQ(comm->SendsInFlightTo(2), 0);
  EXPECT_EQ(comm->SendsInFlightTo(1), SENDS_IN_FLIGHT_PER_DESTINATION + HELD_SENDS_PER_DESTINATION);
  // Rank 1 keeps the sends that were started and as many held ones as there is room for; all the
  // others of the 1,000 must have been dropped.
  const int32_t dropped = total - SENDS_IN_FLIGHT_PER_DESTINATION - HELD_SENDS_PER_DESTINATION;
  EXPECT_EQ(comm->SendsDroppedTo(1), dropped);
  // The 2 on top leaves room for the sends to rank 2, which complete and pass their slots on.
  EXPECT_LE(comm->SendSlots(), SENDS_IN_FLIGHT_PER_DESTINATION + HELD_SENDS_PER_DESTINATION + 2);

  loopback::SetDestinationHeld(1, false);
  for (int turn = 0; turn < 100 && comm->SendsInFlight() > 0; ++turn) comm->Poll();
  EXPECT_EQ(comm->SendsInFlightTo(1), 0);
  std::vector<int32_t> toSilent;
  int32_t toOther = 0;
  for (const loopback::SentMessage& m : loopback::TakeSent()) {
    if (m.destination == 1) {
      toSilent.push_back(NumberOf(m));
    } else {
      // Counts and checks in one step: the k-th message to rank 2 must carry 1000 + k, counted
      // from 0, so none is missing or out of turn.
      EXPECT_EQ(NumberOf(m), total + toOther++);
    }
  }
  EXPECT_EQ(toOther, total);
  ASSERT_EQ(toSilent.size(), static_cast<size_t>(total - dropped));
  // The first ones had already been started when the holding filled up, and a started send is not
  // dropped.
  for (int32_t i = 0; i < SENDS_IN_FLIGHT_PER_DESTINATION; ++i) EXPECT_EQ(toSilent[i], i);
  // Behind them come the newest messages: index i carries i + dropped, so the last index, total -
  // dropped - 1, carries total - 1.
  for (int32_t i = SENDS_IN_FLIGHT_PER_DESTINATION; i < total - dropped; ++i)
    EXPECT_EQ(toSilent[i], i + dropped);
}

TEST_F(CommunicatorTest, TheEndWaitsBrieflyForSendsAndLeavesTheRestToTheTransport) {
  struct Case {
    const char* what;
    bool held;
    int32_t abandoned;
  };
  // Only the send to rank 1 can be left over, so at most one is abandoned; the one to rank 2
  // completes in both cases.
  const Case cases[] = {{"slow receiver", false, 0}, {"receiver that never takes it", true, 1}};
  for (const Case& c : cases) {
    auto comm = Join(3, 0);
    // Each send is reported done only after 50 tests, so an end that looked just once would
    // abandon sends to a receiver that is merely slow.
    loopback::SetSendTestsBeforeCompletion(50);
    loopback::SetDestinationHeld(1, c.held);
    SendNumbered(*comm, 1, 0, 26896);
    SendNumbered(*comm, 2, 1);
    comm.reset();  // the loopback aborts on a finalize with sends neither done nor abandoned
    EXPECT_EQ(loopback::GetCounters().finalizes, 1) << c.what;
    EXPECT_EQ(loopback::GetCounters().abandonedSends, c.abandoned) << c.what;
  }
}

TEST_F(CommunicatorTest, MalformedArrivalsAreDroppedNotRead) {
  auto comm = Join();
  loopback::InjectBytes(1, std::vector<uint8_t>(10, 0xab));  // shorter than a header
  std::vector<uint8_t> lying(MESSAGE_HEADER_BYTES + 4);
  EncodeHeader(MessageHeader{RESULT_MESSAGE, 400, 1, 0, 0, 0}, lying.data());
  loopback::InjectBytes(1, lying);  // announces more payload than it carries
  std::vector<uint8_t> negative(MESSAGE_HEADER_BYTES);
  EncodeHeader(MessageHeader{RESULT_MESSAGE, -5, 1, 0, 0, 0}, negative.data());
  loopback::InjectBytes(1, negative);
  // A good message behind the three bad ones: it must come out first, which shows that they were
  // dropped and did not block the queue.
  Inject(END_MESSAGE, 1);
  comm->Poll();
  Message* message = nullptr;
  ASSERT_TRUE(comm->NextMessage(message));
  EXPECT_EQ(message->header.tag, END_MESSAGE);
  comm->Release(message);
  EXPECT_FALSE(comm->NextMessage(message));
}

TEST_F(CommunicatorTest, OversizedSendIsRefused) {
  auto comm = Join();
  // Larger than both lengths used below, so the data really is there and only the size limit
  // decides.
  std::vector<uint8_t> payload(BUFFER_BYTES);
  Message message;
  // 107977 bytes of payload, one too many: with the header the message would have 108001. The
  // refusal shows only in that nothing is sent.
  message.header = MessageHeader{WORK_MESSAGE, BUFFER_BYTES - MESSAGE_HEADER_BYTES + 1, 0, 1, 0, 0};
  message.data = payload.data();
  comm->Send(message);
  EXPECT_TRUE(loopback::TakeSent().empty());
  message.header.length = BUFFER_BYTES - MESSAGE_HEADER_BYTES;  // the largest that fits
  comm->Send(message);
  EXPECT_EQ(loopback::TakeSent().size(), 1u);
}

}  // namespace
}  // namespace quorvane
