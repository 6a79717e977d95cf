/*
 * Moves messages between a rank's roles and its transport without letting a slow receiver block
 * the rest. Send copies into a slot, which is either started or held per destination; finished
 * sends are found by testing them in ReclaimFinishedSends, which both Send and Poll run and which
 * also starts held ones. Poll turns arrived bytes into queued records, NextMessage unlinks them,
 * and Release returns record and buffer to the free lists Poll draws from. Nothing here locks, so
 * these lists and counters rely on one thread using them at a time. Running out of memory ends the
 * process.
 */
#include "frame/communicator.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "frame/byte_codec.h"

namespace quorvane {
namespace {

static_assert(sizeof(MessageHeader) == MESSAGE_HEADER_BYTES, "header must be six 32-bit words");
static_assert(MESSAGE_HEADER_BYTES == 6 * sizeof(int32_t), "header must be six 32-bit words");
static_assert(std::is_trivially_destructible_v<Message>, "records are freed without a destructor");

constexpr int32_t ATTACH_ALIGNMENT = 64;
// Passed to _Exit, which ends the process at once without running destructors or atexit handlers.
constexpr int EXIT_OUT_OF_MEMORY = 10;
// Header-only messages need 24 bytes; starting at 256 lets their slots serve small payloads later
// without growing.
constexpr int32_t MIN_SLOT_BYTES = 256;

// Rounds the size up to a multiple of the alignment, as aligned_alloc expects: 100 bytes become
// (100 + 63) / 64 * 64 = 128. Null on failure; the caller checks.
uint8_t* AllocateAligned(int32_t bytes) {
  const size_t rounded =
      (static_cast<size_t>(bytes) + ATTACH_ALIGNMENT - 1) / ATTACH_ALIGNMENT * ATTACH_ALIGNMENT;
  return static_cast<uint8_t*>(std::aligned_alloc(ATTACH_ALIGNMENT, rounded));
}

// Frees each record together with its payload. Records on the spare list carry a null data
// pointer, which free ignores, so one routine serves the pools, the receive queue and the spares.
void FreeList(Message* head) {
  while (head != nullptr) {
    Message* next = head->next;
    std::free(head->data);
    std::free(head);
    head = next;
  }
}

}  // namespace

int32_t SizeClassOf(int32_t length) {
  if (length <= 0) return NO_SIZE_CLASS;
  for (int32_t sizeClass = 0; sizeClass < SIZE_CLASS_COUNT; ++sizeClass) {
    // Strictly less, so a buffer is always at least one byte larger than its payload: 19 bytes go
    // to class 0, 20 to class 1, and 20,000 fall through to the large class.
    if (length < SIZE_CLASS_CAPACITY[sizeClass]) return sizeClass;
  }
  return LARGE_SIZE_CLASS;
}

void EncodeHeader(const MessageHeader& header, uint8_t* out) {
  namespace H = header_layout;
  codec::PutI32(out + H::TAG, header.tag);
  codec::PutI32(out + H::LENGTH, header.length);
  codec::PutI32(out + H::SOURCE, header.source);
  codec::PutI32(out + H::DESTINATION, header.destination);
  codec::PutI32(out + H::WORK_ID, header.workId);
  codec::PutI32(out + H::SEARCH_ID, header.searchId);
}

MessageHeader DecodeHeader(const uint8_t* in) {
  namespace H = header_layout;
  MessageHeader header;
  header.tag = codec::GetI32(in + H::TAG);
  header.length = codec::GetI32(in + H::LENGTH);
  header.source = codec::GetI32(in + H::SOURCE);
  header.destination = codec::GetI32(in + H::DESTINATION);
  header.workId = codec::GetI32(in + H::WORK_ID);
  header.searchId = codec::GetI32(in + H::SEARCH_ID);
  return header;
}

// The order matters: the transport is initialised first, the group size is known before the
// per-destination arrays are allocated, and the handshake comes after the receive buffer exists.
Communicator::Communicator(Transport& transport, RankClock& clock, int& argc, char**& argv,
                           int32_t attachSize, int32_t receiveSize, int32_t sendSize)
    : transport(transport), clock(clock), receiveBufferSize(receiveSize), sendBufferSize(sendSize) {
  transport.Init(argc, argv);

  attachBuffer = AllocateAligned(attachSize);
  receiveBuffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(receiveSize)));
  if (attachBuffer == nullptr || receiveBuffer == nullptr) {
    Print(ownRank, "Kein Speicher bei malloc\n");
    std::_Exit(EXIT_OUT_OF_MEMORY);
  }

  transport.AttachBuffer(attachBuffer, attachSize);
  transport.WorldSize(&worldSize);
  transport.OwnRank(&ownRank);
  inFlightTo = static_cast<int32_t*>(std::calloc(static_cast<size_t>(worldSize), sizeof(int32_t)));
  heldTo = static_cast<HeldSends*>(std::malloc(static_cast<size_t>(worldSize) * sizeof(HeldSends)));
  if (inFlightTo == nullptr || heldTo == nullptr) {
    Print(ownRank, "Kein Speicher bei malloc\n");
    std::_Exit(EXIT_OUT_OF_MEMORY);
  }
  const int64_t startNs = clock.Nanoseconds();
  for (int32_t rank = 0; rank < worldSize; ++rank) {
    // malloc leaves raw memory, so each entry is constructed in place to get its empty queue and
    // zero counts. Starting the clock stamp at now gives every destination a full silence period
    // before its messages can be dropped.
    new (&heldTo[rank]) HeldSends;
    heldTo[rank].lastTakenNs = startNs;
  }

  // Start-up handshake: one word to every other process, then one word from each of them.
  for (int32_t rank = 0; rank < worldSize; ++rank) {
    if (rank == ownRank) continue;
    uint8_t word[4];
    codec::PutI32(word, rank);
    transport.StartHandshakeSend(word, sizeof word, rank, &transportRequest);
    transport.Wait(&transportRequest, &transportStatus);
  }
  // Arrival order does not matter and the words are not examined; only their number counts, one
  // from each of the worldSize - 1 others.
  for (int32_t received = 1; received < worldSize; ++received) {
    transport.StartReceive(receiveBuffer, receiveBufferSize, TRANSPORT_ANY_SOURCE, TRANSPORT_TAG,
                           &transportRequest);
    transport.Wait(&transportRequest, &transportStatus);
  }
  // No rank leaves the barrier before all have entered it, so an ordinary message cannot turn up
  // among the handshake words being counted above.
  transport.Barrier();
  if (worldSize > 1) transport.ProbeCost(&probeCostNs);
}

Communicator::~Communicator() {
  // Must come before Finalize, since it still polls and tests requests. The buffers are freed only
  // after Finalize, because the transport may be reading abandoned ones until then.
  FinishSendsInFlight();
  transport.Finalize();
  // Abandoned sends are over once the transport is gone: every slot goes back now, held ones too.
  const auto freeSlots = [](SendSlot* list) {
    while (list != nullptr) {
      SendSlot* next = list->next;
      std::free(list->buffer);
      std::free(list);
      list = next;
    }
  };
  freeSlots(sendQueue.first);
  freeSlots(spareSlots);
  for (int32_t rank = 0; rank < worldSize; ++rank) freeSlots(heldTo[rank].queue.first);
  std::free(heldTo);
  std::free(inFlightTo);
  std::free(receiveBuffer);
  std::free(attachBuffer);
  // The process ends right after this; handing the records back keeps leak checkers quiet.
  FreeList(receiveQueue.first);
  for (Message*& pool : pools) FreeList(pool);
  FreeList(freeMessages);
}

void Communicator::Send(Message& message) {
  const int32_t length = message.header.length;
  // The header is subtracted from the limit rather than added to the length, so a huge length
  // cannot overflow. With a 1024-byte limit, 1000 payload bytes pass and 1001 are refused.
  if (length < 0 || length > sendBufferSize - MESSAGE_HEADER_BYTES ||
      (length > 0 && message.data == nullptr)) {
    Print(ownRank, "Message with tag %d and %d payload bytes not sent: does not fit\n",
          message.header.tag, length);
    return;
  }
  // Done first so that the in-flight counts below are current and a slot that has just finished
  // can carry this message.
  ReclaimFinishedSends();

  const int32_t bytes = MESSAGE_HEADER_BYTES + length;
  SendSlot* slot = TakeSendSlot(bytes);
  EncodeHeader(message.header, slot->buffer);
  if (length > 0) std::memcpy(slot->buffer + MESSAGE_HEADER_BYTES, message.data, length);
  slot->bytes = bytes;
  slot->destination = message.header.destination;
  const int32_t to = slot->destination;
  // A destination with held messages gets this one queued behind them, so it cannot overtake. The
  // range check guards the array index; other destinations go straight to the transport and are
  // not counted.
  if (to >= 0 && to < worldSize &&
      (inFlightTo[to] >= SENDS_IN_FLIGHT_PER_DESTINATION || heldTo[to].count > 0)) {
    HoldSend(slot);
    return;
  }
  StartSend(slot);
}

// From here until its request tests complete, the slot's buffer belongs to the transport and must
// not be changed or freed. The per-destination count rises here and falls in ReclaimFinishedSends
// under the same range check, which keeps the two in step.
void Communicator::StartSend(SendSlot* slot) {
  transport.StartMessageSend(slot->buffer, slot->bytes, slot->destination, &slot->request);
  sendQueue.Append(slot);
  ++sendsInFlight;
  if (slot->destination >= 0 && slot->destination < worldSize) ++inFlightTo[slot->destination];
}

void Communicator::HoldSend(SendSlot* slot) {
  HeldSends& held = heldTo[slot->destination];
  // Busy, not silent: wait for room while it keeps taking messages.
  constexpr int64_t SILENT_AFTER_NS = int64_t{SILENT_AFTER_MS} * 1000000;
  // Poll can shrink held.count and renew lastTakenNs through ReclaimFinishedSends, so both are
  // read again on each pass. The new slot is on no list during the wait, so that nested work
  // cannot reuse it.
  while (held.count >= HELD_SENDS_PER_DESTINATION &&
         clock.Nanoseconds() - held.lastTakenNs < SILENT_AFTER_NS) {
    Poll();
  }
  if (held.count >= HELD_SENDS_PER_DESTINATION) {
    // Silent: the oldest message it has not taken makes room for the newest.
    SendSlot* oldest = held.queue.TakeFirst();
    oldest->next = spareSlots;
    spareSlots = oldest;
    --held.count;
    --heldSends;
    ++held.dropped;
    if (!held.dropReported) {
      held.dropReported = true;
      // The count was already lowered for the dropped message, hence the + 1: with 192 held it
      // reads 191 here and the log says 192.
      Print(ownRank,
            "Rank %d takes no messages (%d sent, %d held): the oldest held ones are dropped\n",
            slot->destination, inFlightTo[slot->destination], held.count + 1);
    }
  }
  held.queue.Append(slot);
  ++held.count;
  ++heldSends;
}

void Communicator::StartHeldSends() {
  // Stops early once nothing is held for anyone.
  for (int32_t rank = 0; rank < worldSize && heldSends > 0; ++rank) {
    HeldSends& held = heldTo[rank];
    // Fills exactly the room that completions left: if 3 of 64 sends finished, up to 3 held ones
    // start, oldest first, and the rest stay.
    while (held.count > 0 && inFlightTo[rank] < SENDS_IN_FLIGHT_PER_DESTINATION) {
      SendSlot* slot = held.queue.TakeFirst();
      --held.count;
      --heldSends;
      StartSend(slot);
    }
  }
}

// The slot comes back on no list, with room for at least `bytes` and its old contents still in the
// buffer.
Communicator::SendSlot* Communicator::TakeSendSlot(int32_t bytes) {
  // A spare slot that holds the message, else the first spare one grown to fit, else a new one.
  SendSlot** link = &spareSlots;
  while (*link != nullptr && (*link)->capacity < bytes) link = &(*link)->next;
  if (*link == nullptr) link = &spareSlots;
  SendSlot* slot = *link;
  if (slot != nullptr) {
    *link = slot->next;
  } else {
    void* room = std::malloc(sizeof(SendSlot));
    if (room == nullptr) {
      Print(ownRank, "Kein Speicher bei new\n");
      std::_Exit(EXIT_OUT_OF_MEMORY);
    }
    slot = new (room) SendSlot;
    ++sendSlots;
  }
  slot->next = nullptr;
  // A new slot starts with capacity 0 and so gets its first buffer here too. The old buffer is
  // freed rather than resized because its contents are no longer needed: a 256-byte slot given a
  // 300-byte message ends up with 300.
  if (slot->capacity < bytes) {
    std::free(slot->buffer);
    slot->capacity = bytes < MIN_SLOT_BYTES ? MIN_SLOT_BYTES : bytes;
    slot->buffer = AllocatePayload(slot->capacity);
  }
  return slot;
}

void Communicator::ReclaimFinishedSends() {
  // Every send is tested, not only the oldest: one to a receiver that does not take it must not
  // keep the slots of later ones.
  SendSlot** link = &sendQueue.first;
  SendSlot* previous = nullptr;
  while (*link != nullptr) {
    SendSlot* slot = *link;
    bool done = false;
    transport.Test(&slot->request, &done, &transportStatus);
    if (!done) {
      previous = slot;
      link = &slot->next;
      continue;
    }
    *link = slot->next;
    // Without this, removing the tail would leave `last` on a spare slot and the next Append would
    // link into the wrong list.
    if (sendQueue.last == slot) sendQueue.last = previous;
    slot->next = spareSlots;
    spareSlots = slot;
    --sendsInFlight;
    if (slot->destination >= 0 && slot->destination < worldSize) {
      --inFlightTo[slot->destination];
      HeldSends& held = heldTo[slot->destination];
      held.dropReported = false;  // it takes messages again
      // A completion restarts the silence period that HoldSend measures.
      held.lastTakenNs = clock.Nanoseconds();
    }
  }
  // Waits until the walk is over, since StartSend appends to the very queue being walked.
  if (heldSends > 0) StartHeldSends();
}

void Communicator::FinishSendsInFlight() {
  // Widened to 64 bits before multiplying: from 2148 ms on, the nanoseconds would no longer fit in
  // 32.
  const int64_t deadlineNs = clock.Nanoseconds() + int64_t{SHUTDOWN_SEND_WAIT_MS} * 1000000;
  while (sendsInFlight > 0 && clock.Nanoseconds() < deadlineNs) Poll();
  ReclaimFinishedSends();
  // Zero in flight also means nothing held, because the sweep just made would have started any
  // held message.
  if (sendsInFlight == 0) return;
  Print(ownRank,
        "%d message(s) not taken by their receivers within %d ms, left to the transport (%d "
        "never started)\n",
        sendsInFlight, SHUTDOWN_SEND_WAIT_MS, heldSends);
  // Only started sends have a request to abandon; held slots are simply freed by the destructor.
  for (SendSlot* slot = sendQueue.first; slot != nullptr; slot = slot->next) {
    transport.Abandon(&slot->request);
  }
}

Message* Communicator::TakeSpareRecord() {
  if (freeMessages != nullptr) {
    Message* record = freeMessages;
    freeMessages = record->next;
    record->next = nullptr;
    return record;
  }
  // Records come from malloc so that a failure is an answer, not an exception.
  void* room = std::malloc(sizeof(Message));
  if (room == nullptr) {
    Print(ownRank, "Kein Speicher bei new\n");
    std::_Exit(EXIT_OUT_OF_MEMORY);
  }
  return new (room) Message;
}

// Tries a second time after logging the first failure, then ends the process, so callers never see
// null.
uint8_t* Communicator::AllocatePayload(int32_t bytes) {
  auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
  if (buffer == nullptr) {
    Print(ownRank, "Kein Speicher bei malloc\n");
    buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
  }
  if (buffer == nullptr) {
    Print(ownRank, "In QU: No more Memory for message of size: %d\n", bytes);
    std::_Exit(EXIT_OUT_OF_MEMORY);
  }
  return buffer;
}

// Recycles the record only. The payload pointer is cleared, not freed, so its buffer must already
// have been freed or moved to another record.
void Communicator::DropMessage(Message* record) {
  record->data = nullptr;
  record->next = freeMessages;
  freeMessages = record;
}

void Communicator::Poll() {
  if (sendsInFlight > 0) ReclaimFinishedSends();
  // Alone in the group nothing can arrive; the master polls once per search step, and a probe of
  // an MPI library costs more than the step of a small node.
  if (worldSize <= 1) return;
  // Own working storage: Poll runs inside Send.
  TransportRequest request;
  TransportStatus status;
  for (;;) {
    // Taken before the probe and handed back on each path that queues nothing, so an empty poll
    // leaves the spare list as it was.
    Message* record = TakeSpareRecord();
    bool found = false;
    transport.Probe(&found, &status);
    if (!found) {
      DropMessage(record);
      return;
    }
    const int32_t sender = status.source;
    // Asks for the probed source and tag, so that the message received is the one just announced.
    transport.StartReceive(receiveBuffer, receiveBufferSize, sender, status.tag, &request);
    transport.Wait(&request, &status);

    // A peer's bytes are outside input: never read past what actually arrived.
    const int32_t received = status.count;
    if (received < MESSAGE_HEADER_BYTES) {
      Print(ownRank, "Protocol error: %d bytes from rank %d, shorter than a header\n", received,
            sender);
      DropMessage(record);
      continue;
    }
    record->header = DecodeHeader(receiveBuffer);
    const int32_t length = record->header.length;
    // Measured against the bytes that arrived, not the buffer size: 124 received bytes allow a
    // length of up to 100. A shorter announced length is accepted and the surplus ignored.
    if (length < 0 || length > received - MESSAGE_HEADER_BYTES) {
      Print(ownRank, "Protocol error: tag %d from rank %d announces %d payload bytes, carries %d\n",
            record->header.tag, sender, length, received - MESSAGE_HEADER_BYTES);
      DropMessage(record);
      continue;
    }

    // The roles answer the header's source (work, results, stops and acknowledgements go back
    // there), so it must name a process that exists and is not this one: a peer's header could
    // name any number, and an MPI transport treats a send to a rank that does not exist as fatal.
    // The transport knows who really sent the bytes, and that is the source handed on. (A
    // forwarded node count then names the previous hop instead of the master; no one reads it.)
    record->header.source = sender;

    record->data = nullptr;
    const int32_t sizeClass = SizeClassOf(length);
    if (sizeClass == LARGE_SIZE_CLASS) {
      record->data = AllocatePayload(length);
      ++largeBuffersLive;
    } else if (sizeClass != NO_SIZE_CLASS) {
      // A pool entry is a record used only to carry a spare buffer. The buffer moves to the new
      // message and the emptied entry joins the spare records, so each buffer has one owner.
      Message* entry = pools[sizeClass];
      if (entry != nullptr) {
        pools[sizeClass] = entry->next;
        record->data = entry->data;
        DropMessage(entry);
      } else {
        record->data = AllocatePayload(SIZE_CLASS_CAPACITY[sizeClass]);
      }
    }
    if (length > 0) std::memcpy(record->data, receiveBuffer + MESSAGE_HEADER_BYTES, length);

    receiveQueue.Append(record);
  }
}

bool Communicator::NextMessage(Message*& message) {
  message = receiveQueue.first;
  if (message == nullptr) return false;
  receiveQueue.first = message->next;
  if (receiveQueue.first == nullptr) receiveQueue.last = nullptr;
  message->next = nullptr;
  return true;
}

bool Communicator::NextMessageWithTag(int32_t tag, Message*& message) {
  Message* previous = nullptr;
  for (message = receiveQueue.first; message != nullptr; message = message->next) {
    if (message->header.tag == tag) break;
    previous = message;
  }
  if (message == nullptr) return false;
  if (previous == nullptr) {
    receiveQueue.first = message->next;
  } else {
    previous->next = message->next;
  }
  // When the tail is taken, the record before it becomes the tail, or null if the queue is now
  // empty.
  if (receiveQueue.last == message) receiveQueue.last = previous;
  message->next = nullptr;
  return true;
}

void Communicator::Release(Message* message) {
  if (message == nullptr) return;
  // Poll chose the buffer by this same calculation, so an unchanged length leads back to the
  // matching pool or to free.
  const int32_t sizeClass = SizeClassOf(message->header.length);
  if (sizeClass == LARGE_SIZE_CLASS) {
    std::free(message->data);
    --largeBuffersLive;
  } else if (sizeClass != NO_SIZE_CLASS) {
    // A second record is needed to carry the buffer in the pool, as the message's own record goes
    // to the spare list below. Taking it first keeps the two distinct.
    Message* entry = TakeSpareRecord();
    entry->data = message->data;
    entry->next = pools[sizeClass];
    pools[sizeClass] = entry;
  }
  DropMessage(message);
}

int32_t Communicator::PooledBuffers(int32_t sizeClass) const {
  if (sizeClass < 0 || sizeClass >= SIZE_CLASS_COUNT) return 0;
  int32_t count = 0;
  for (const Message* entry = pools[sizeClass]; entry != nullptr; entry = entry->next) ++count;
  return count;
}

int32_t Communicator::SpareRecords() const {
  int32_t count = 0;
  for (const Message* entry = freeMessages; entry != nullptr; entry = entry->next) ++count;
  return count;
}

void SendHeaderOnly(Communicator& communicator, int32_t tag, int32_t destination, int32_t workId,
                    int32_t searchId) {
  // A local record is enough because Send copies before it returns, and with length 0 it never
  // reads the payload pointer.
  Message message;
  message.header = MessageHeader{tag, 0, communicator.Rank(), destination, workId, searchId};
  communicator.Send(message);
}

void SendPayload(Communicator& communicator, int32_t tag, int32_t destination, uint8_t* data,
                 int32_t length) {
  Message message;
  message.header = MessageHeader{tag, length, communicator.Rank(), destination, 0, 0};
  // Borrowed for the duration of the call; this record never passes through Release, so the
  // caller's buffer stays out of the pools.
  message.data = data;
  communicator.Send(message);
}

}  // namespace quorvane
