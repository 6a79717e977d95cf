#pragma once
// Communicator: the process's one message service on top of the transport.
//
// A message travels as one byte string: the 24-byte header (six little-endian 32-bit words, see
// EncodeHeader) followed by `length` payload bytes. Send is synchronous for the caller but keeps
// taking in arriving messages while it waits; Poll is a non-blocking sweep that moves every waiting
// message into a first-in first-out receive queue. The roles take messages with NextMessage,
// handle them and give them back with Release.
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
#include "frame/transport.h"

namespace quorvane {

constexpr int32_t SIZE_CLASS_COUNT = 6;
constexpr int32_t LARGE_SIZE_CLASS = SIZE_CLASS_COUNT;  // exact-size heap buffer, freed on release
constexpr int32_t NO_SIZE_CLASS = -1;                   // header-only message, no buffer
constexpr int32_t SIZE_CLASS_CAPACITY[SIZE_CLASS_COUNT] = {20, 100, 500, 1000, 2000, 20000};

// The class of a payload of `length` bytes: NO_SIZE_CLASS for 0 (or less), 0..5, or
// LARGE_SIZE_CLASS for 20,000 bytes and more.
int32_t SizeClassOf(int32_t length);

// The header's wire image, word by word in little-endian order.
void EncodeHeader(const MessageHeader& header, uint8_t* out);
MessageHeader DecodeHeader(const uint8_t* in);

class Communicator final : public CommPrint {
 public:
  // Joins the group (the transport may consume options of its own from argc/argv), allocates the
  // three buffers, runs the start-up handshake with every other process and waits at the barrier.
  Communicator(int& argc, char**& argv, int32_t attachSize, int32_t receiveSize, int32_t sendSize);
  // Leaves the group and gives every buffer and record back to the heap.
  ~Communicator();
  Communicator(const Communicator&) = delete;
  Communicator& operator=(const Communicator&) = delete;

  int32_t Rank() const { return ownRank; }
  int32_t Size() const { return worldSize; }

  // Sends header and payload to message.header.destination and returns once the transport has
  // completed the send. Arriving messages are queued meanwhile, never dispatched. The caller keeps
  // ownership of the message and its payload. The sender fills every header field itself.
  void Send(Message& message);
  // Moves every waiting message into the receive queue; returns at once when none is waiting.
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

 private:
  Message* TakeSpareRecord();
  uint8_t* AllocatePayload(int32_t bytes);
  void DropMessage(Message* record);

  int32_t worldSize = 1;
  int32_t ownRank = 0;
  uint8_t* attachBuffer = nullptr;
  uint8_t* receiveBuffer = nullptr;
  uint8_t* sendBuffer = nullptr;
  int32_t receiveBufferSize = 0;
  int32_t sendBufferSize = 0;
  TransportStatus transportStatus;
  TransportRequest transportRequest;
  Message* pools[SIZE_CLASS_COUNT] = {};
  Message* freeMessages = nullptr;
  struct {
    Message* first = nullptr;
    Message* last = nullptr;
  } receiveQueue;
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
