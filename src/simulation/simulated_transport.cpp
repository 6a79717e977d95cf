/*
 * Gives one rank its message calls by turning them into operations on the shared network and
 * charges on the rank's own clock. Until Barrier is called, receives are answered locally with
 * made-up handshake words. After it, a message goes out through StartMessageSend and is polled
 * with Test, while an incoming one is found by Probe and then copied out by StartReceive. What a
 * call must remember for a later one travels in a small record inside the caller's
 * TransportRequest.
 */
#include "simulation/simulated_transport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "distributed/wire/table_stores_message.h"
#include "frame/byte_codec.h"
#include "frame/message.h"

namespace quorvane::simulation {
namespace {

enum RequestKind : int32_t { DONE = 1, SEND, RECEIVED };

// What a transport request holds in its storage.
struct Request {
  // The default is a finished request, which Test reports as done without charging any time. Only
  // a SEND has a sendId, and its source field holds the destination.
  int32_t kind = DONE;
  int32_t source = 0;
  int32_t count = 0;
  uint64_t sendId = 0;
};

void Store(const Request& request, TransportRequest* out) { StoreRequestRecord(request, out); }

Request Load(const TransportRequest* in) { return LoadRequestRecord<Request>(in); }

void Fill(const Request& request, TransportStatus* status) {
  FillTransportStatus(request.source, request.count, status);
}

int64_t BytesCost(double perByte, int32_t bytes) {
  return static_cast<int64_t>(perByte * static_cast<double>(bytes));
}

// The table entries a message asks its receiver to store.
double TableStores(const std::vector<uint8_t>& bytes) {
  // Anything shorter than a header has no tag to trust, so it is charged for no entries.
  if (bytes.size() < static_cast<size_t>(MESSAGE_HEADER_BYTES)) return 0;
  const int32_t tag = codec::GetI32(bytes.data());
  if (tag == TABLE_STORE_MESSAGE) return 1;
  if (tag != TABLE_STORES_MESSAGE) return 0;
  const int32_t length = static_cast<int32_t>(bytes.size()) - MESSAGE_HEADER_BYTES;
  int32_t count = 0;
  // A batch carries its entry count in the payload. One whose count cannot be decoded adds no
  // storing cost.
  if (!DecodeTableStoresCount(bytes.data() + MESSAGE_HEADER_BYTES, length, &count)) return 0;
  return count;
}

}  // namespace

void SimulatedTransport::Init(int&, char**&) { handshakePhase = true; }

void SimulatedTransport::AttachBuffer(void*, int32_t) {}

void SimulatedTransport::WorldSize(int32_t* size) { *size = network.Ranks(); }

void SimulatedTransport::OwnRank(int32_t* rank) { *rank = clock.Rank(); }

void SimulatedTransport::StartHandshakeSend(const void*, int32_t, int32_t,
                                            TransportRequest* request) {
  // Nothing is sent: the receiving side makes up the word by itself, so the request is finished
  // from the start.
  Store(Request{}, request);
}

void SimulatedTransport::StartReceive(void* buffer, int32_t capacity, int32_t source, int32_t,
                                      TransportRequest* request) {
  Request started;
  if (handshakePhase) {
    // The words of the other ranks in turn, each its sender's rank number.
    const int32_t from =
        handshakeReceives < clock.Rank() ? handshakeReceives : handshakeReceives + 1;
    // The own rank is skipped: on rank 2 of four, the first three receives come from 0, 1 and 3.
    ++handshakeReceives;
    started.source = from;
    started.count = std::min<int32_t>(4, capacity);
    uint8_t word[4];
    codec::PutI32(word, from);
    std::memcpy(buffer, word, static_cast<size_t>(started.count));
    Store(started, request);
    return;
  }
  Packet packet;
  const int32_t from = source == TRANSPORT_ANY_SOURCE ? SimulatedNetwork::TAKE_ANY : source;
  // A receive cannot wait here, because the message is copied before the call returns. The caller
  // must therefore have seen it with Probe first, and a receive without an arrived message ends
  // the process.
  if (!network.Take(clock.Rank(), from, clock.Now(), &packet)) {
    std::fprintf(stderr, "simulation: rank %d started a receive with nothing arrived\n",
                 clock.Rank());
    std::abort();
  }
  const int32_t bytes = static_cast<int32_t>(packet.bytes.size());
  started.kind = RECEIVED;
  started.source = packet.source;
  // At most capacity bytes are copied and reported, but the cost below is that of the whole
  // message.
  started.count = std::min(bytes, capacity);
  std::memcpy(buffer, packet.bytes.data(), static_cast<size_t>(started.count));
  clock.Spend(costs.receiveNs + BytesCost(costs.receiveNsPerByte, bytes), CostKind::RECEIVE);
  // Storing the entries is charged on top of the receive, under its own cost kind, so a batch of
  // 10 entries costs ten times tableStoreNs more.
  clock.Spend(static_cast<int64_t>(costs.tableStoreNs * TableStores(packet.bytes)),
              CostKind::SHARED_ENTRY);
  lastProgressNs = clock.Now();
  Store(started, request);
}

void SimulatedTransport::Wait(TransportRequest* request, TransportStatus* status) {
  // Handshake requests and receives are finished when started, so there is only the status to fill
  // and no time to charge.
  Fill(Load(request), status);
}

// From here on StartReceive takes real messages from the network.
void SimulatedTransport::Barrier() { handshakePhase = false; }

void SimulatedTransport::StartMessageSend(const void* buffer, int32_t bytes, int32_t destination,
                                          TransportRequest* request) {
  clock.Checkpoint();
  clock.Spend(costs.sendNs + BytesCost(costs.sendNsPerByte, bytes), CostKind::SEND);
  Request started;
  started.kind = SEND;
  started.source = destination;
  // The clock is read after the send cost was charged, so the latency starts once the sender has
  // done its part.
  started.sendId = network.Send(clock.Rank(), destination, static_cast<const uint8_t*>(buffer),
                                bytes, clock.Now());
  lastProgressNs = clock.Now();
  Store(started, request);
}

void SimulatedTransport::Test(TransportRequest* request, bool* done, TransportStatus* status) {
  const Request tested = Load(request);
  // A test enters the library's progress engine as a probe does.
  if (tested.kind == SEND) {
    clock.Spend(costs.probeNs, CostKind::PROBE);
    lastProgressNs = clock.Now();
  }
  *done = tested.kind != SEND || network.SendComplete(tested.sendId, clock.Now());
  // The status is written only when the request is done. Forgetting the send then keeps the
  // completion table from growing, and testing it again would still say done.
  if (*done) {
    if (tested.kind == SEND) network.Forget(tested.sendId);
    Fill(tested, status);
  }
}

void SimulatedTransport::Probe(bool* found, TransportStatus* status) {
  clock.Checkpoint();
  clock.Spend(costs.probeNs, CostKind::PROBE);
  ++probes;
  // What the library has taken in by its previous call, or everything arrived by now.
  const int64_t seenBy = network.Model().progressCallsToNotice >= 2 ? lastProgressNs : clock.Now();
  // This must come after seenBy is set. With progressCallsToNotice at 2 and calls ending at 1000,
  // 1500 and 2000, a message arriving at 1200 is missed at 1500, which looks only up to 1000, and
  // reported at 2000.
  lastProgressNs = clock.Now();
  const Packet* first = network.FirstArrived(clock.Rank(), seenBy);
  *found = first != nullptr;
  // The status stays untouched when nothing was found.
  if (first == nullptr) return;
  status->source = first->source;
  status->tag = TRANSPORT_TAG;
  // The full size lets the caller provide a large enough buffer. The packet stays in the inbox
  // until StartReceive takes it.
  status->count = static_cast<int32_t>(first->bytes.size());
}

void SimulatedTransport::Abandon(TransportRequest* request) {
  const Request abandoned = Load(request);
  // Only the completion entry goes; the receiver still gets the message.
  if (abandoned.kind == SEND) network.Forget(abandoned.sendId);
}

void SimulatedTransport::ProbeCost(int64_t* nanoseconds) { *nanoseconds = costs.probeNs; }

void SimulatedTransport::Finalize() {}

}  // namespace quorvane::simulation
