#pragma once
// Communicator: a rank's one message service on top of its transport.
//
// A message travels as one byte string: the 24-byte header (six little-endian 32-bit words, see
// EncodeHeader) followed by `length` payload bytes. Send copies the message into a send slot of
// its own, starts the transport's send and returns without waiting for it; Poll is a non-blocking
// sweep that takes back the slots of finished sends and moves every waiting message into a
// first-in first-out receive queue. The roles take messages with NextMessage, handle them and give
// them back with Release.
//
// Sends in flight. A large message completes only once its receiver has posted the receive, and a
// receiver that is busy, stopped or stuck may take long or forever: Send never waits for that.
// Each destination has its own bound: up to SENDS_IN_FLIGHT_PER_DESTINATION sends to it may be
// under way; later ones are held here, not yet started, and start in their order as earlier ones
// complete. At most HELD_SENDS_PER_DESTINATION are held for one destination. When that is full,
// Send looks at when the destination last took a message: within SILENT_AFTER_MS it is only busy
// (a burst, or a receiver sending to this process at the same time), and Send waits for room,
// taking in arrivals meanwhile, as long as the destination keeps taking messages. A destination
// that has taken nothing for SILENT_AFTER_MS is silent (stopped or stuck), and what it has not
// taken is stale by the time it runs again (a new search replaces the old one): the oldest held
// message is dropped for the newest, at once, with a line in the log when the dropping starts. A
// silent process thus costs a bounded number of slots and never holds a send, to it or any other.
// Sends to one destination arrive in the order they were made (the transport does not let a message
// overtake an earlier one between the same two processes, and held ones start only after those
// started before). A slot keeps its buffer when it is taken back and is handed out again, grown
// only when a message does not fit; a new slot is made only when every slot is in use, so steady
// traffic makes no heap calls here either. The destructor waits up to SHUTDOWN_SEND_WAIT_MS for
// what is in flight and held (taking in arrivals, so that peers finishing at the same time complete
// too) and then abandons the rest to the transport: a peer that never receives does not hold it
// there.
//
// Memory policy. Received payloads live in pooled buffers of six size classes (capacities 20, 100,
// 500, 1000, 2000 and 20,000 bytes); payloads of 20,000 bytes or more get a buffer of their exact
// size that Release frees again. Message records and class buffers are recycled through
// `freeMessages` and the pools and only go back to the heap when the communicator is destroyed, so
// steady traffic makes no heap calls. A received message must be released with its `length`
// unchanged: the length decides which pool its buffer returns to.
#include <cstdint>

#include "frame/comm_print.h"
#include "frame/message.h"
#include "frame/rank_clock.h"
#include "frame/transport.h"

namespace quorvane {

constexpr int32_t SIZE_CLASS_COUNT = 6;
constexpr int32_t LARGE_SIZE_CLASS = SIZE_CLASS_COUNT;  // exact-size heap buffer, freed on release
constexpr int32_t NO_SIZE_CLASS = -1;                   // header-only message, no buffer
constexpr int32_t SIZE_CLASS_CAPACITY[SIZE_CLASS_COUNT] = {20, 100, 500, 1000, 2000, 20000};
constexpr int32_t SENDS_IN_FLIGHT_PER_DESTINATION = 64;
constexpr int32_t HELD_SENDS_PER_DESTINATION = 192;
constexpr int32_t SILENT_AFTER_MS = 1000;
constexpr int32_t SHUTDOWN_SEND_WAIT_MS = 1000;

// The class of a payload of `length` bytes: NO_SIZE_CLASS for 0 (or less), 0..5, or
// LARGE_SIZE_CLASS for 20,000 bytes and more.
int32_t SizeClassOf(int32_t length);

// The header's wire image, word by word in little-endian order.
void EncodeHeader(const MessageHeader& header, uint8_t* out);
MessageHeader DecodeHeader(const uint8_t* in);

class Communicator final : public CommPrint {
 public:
  // Joins the group of `transport` (which may consume options of its own from argc/argv),
  // allocates the attach and receive buffers, runs the start-up handshake with every other process
  // and waits at the barrier. No message of more than sendSize bytes, header included, is sent.
  // Every time the communicator reads (when a destination last took a message, the wait at the
  // end) comes from `clock`, the rank's own. Transport and clock must outlive the communicator.
  Communicator(Transport& transport, RankClock& clock, int& argc, char**& argv, int32_t attachSize,
               int32_t receiveSize, int32_t sendSize);
  // Lets the sends in flight finish (see above), leaves the group and gives every buffer and
  // record back to the heap.
  ~Communicator();
  Communicator(const Communicator&) = delete;
  Communicator& operator=(const Communicator&) = delete;

  int32_t Rank() const { return ownRank; }
  int32_t Size() const { return worldSize; }

  // Starts sending header and payload to message.header.destination (or holds the message until
  // the destination's earlier sends complete, see above) and returns at once; the message is
  // copied, so the caller keeps ownership of it and its payload and may reuse both at once. The
  // sender fills every header field itself.
  void Send(Message& message);
  // Takes back the slots of finished sends and moves every waiting message into the receive
  // queue; returns at once when none is waiting.
  // A queued message's header names as its source the rank the transport got it from, whatever
  // the sender wrote there.
  virtual void Poll();
  // Takes the oldest queued message; false (and a null message) when the queue is empty.
  bool NextMessage(Message*& message);
  // Takes the oldest queued message with `tag`, leaving the others in their order; false (and a
  // null message) when none is queued.
  bool NextMessageWithTag(int32_t tag, Message*& message);
  bool HasQueuedMessages() const { return receiveQueue.first != nullptr; }
  // Gives a message from NextMessage back, with its payload buffer.
  void Release(Message* message);

  // Inspection, for statistics and tests.
  int32_t PooledBuffers(int32_t sizeClass) const;  // spare buffers of class 0..5
  int32_t SpareRecords() const;                    // records in freeMessages
  int32_t LiveLargeBuffers() const { return largeBuffersLive; }
  int32_t SendsInFlight() const { return sendsInFlight; }  // started and not yet complete
  // Sends to `rank` under way or held: many mean its process is not receiving (stopped or stuck).
  int32_t SendsInFlightTo(int32_t rank) const {
    return rank >= 0 && rank < worldSize ? inFlightTo[rank] + heldTo[rank].count : 0;
  }
  int32_t SendsHeldTo(int32_t rank) const {
    return rank >= 0 && rank < worldSize ? heldTo[rank].count : 0;
  }
  // Messages to `rank` dropped unsent because it took none (see above).
  int64_t SendsDroppedTo(int32_t rank) const {
    return rank >= 0 && rank < worldSize ? heldTo[rank].dropped : 0;
  }
  int32_t SendSlots() const { return sendSlots; }  // in flight, held and spare
  // What one probe of the transport cost at start-up, in nanoseconds (0 alone in the group).
  int64_t ProbeCostNs() const { return probeCostNs; }

 private:
  // One send's own copy of the byte string and the transport's record of it.
  struct SendSlot {
    SendSlot* next = nullptr;
    TransportRequest request;
    uint8_t* buffer = nullptr;
    int32_t capacity = 0;
    int32_t bytes = 0;
    int32_t destination = 0;
  };

  // A first-in first-out list of records linked through `next`.
  template <typename Record>
  struct Queue {
    Record* first = nullptr;
    Record* last = nullptr;
    void Append(Record* record) {
      record->next = nullptr;
      if (last == nullptr) {
        first = record;
      } else {
        last->next = record;
      }
      last = record;
    }
    // The first record, taken off the queue; the queue must not be empty.
    Record* TakeFirst() {
      Record* record = first;
      first = record->next;
      if (first == nullptr) last = nullptr;
      return record;
    }
  };

  // The sends held back for one destination, the oldest first.
  struct HeldSends {
    Queue<SendSlot> queue;
    int32_t count = 0;
    int64_t dropped = 0;
    bool dropReported = false;  // the log names the start of a run of drops once
    int64_t lastTakenNs = 0;    // rank clock: when a send to it last completed (or the start)
  };

  Message* TakeSpareRecord();
  uint8_t* AllocatePayload(int32_t bytes);
  void DropMessage(Message* record);
  SendSlot* TakeSendSlot(int32_t bytes);
  void StartSend(SendSlot* slot);
  void HoldSend(SendSlot* slot);
  void StartHeldSends();
  void ReclaimFinishedSends();
  void FinishSendsInFlight();

  Transport& transport;
  RankClock& clock;
  int32_t worldSize = 1;
  int32_t ownRank = 0;
  uint8_t* attachBuffer = nullptr;
  uint8_t* receiveBuffer = nullptr;
  int32_t receiveBufferSize = 0;
  int32_t sendBufferSize = 0;
  TransportStatus transportStatus;
  TransportRequest transportRequest;  // the start-up handshake's
  Queue<SendSlot> sendQueue;          // sends under way, the oldest first
  SendSlot* spareSlots = nullptr;
  int32_t sendsInFlight = 0;
  int32_t* inFlightTo = nullptr;  // per destination rank
  HeldSends* heldTo = nullptr;    // per destination rank
  int32_t heldSends = 0;          // held for every destination together
  int64_t probeCostNs = 0;
  int32_t sendSlots = 0;
  Message* pools[SIZE_CLASS_COUNT] = {};
  Message* freeMessages = nullptr;
  Queue<Message> receiveQueue;
  int32_t largeBuffersLive = 0;
};

// Sends a message without payload from this process: the common case of the protocol. Only
// STOP_MESSAGE fills the two identifier words.
void SendHeaderOnly(Communicator& communicator, int32_t tag, int32_t destination,
                    int32_t workId = 0, int32_t searchId = 0);
// Sends `length` payload bytes at data (an encoded payload of the caller's) from this process;
// the two identifier words are 0. The caller may reuse the buffer as soon as this returns.
void SendPayload(Communicator& communicator, int32_t tag, int32_t destination, uint8_t* data,
                 int32_t length);

}  // namespace quorvane
