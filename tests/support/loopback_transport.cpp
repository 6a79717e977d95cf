/*
 * Plays the network inside one process: the free functions a test calls and the LoopbackTransport
 * methods the code under test calls all work on one static World. Injected byte strings wait in a
 * queue, where Probe looks at the front one and StartReceive copies one out. A message send is
 * recorded for the test and also kept as under way until Wait or Test completes it or Abandon
 * drops it. The state of a request lives in the caller's TransportRequest, so methods load it,
 * change it and store it back. Until Barrier ends the handshake phase, receives are answered
 * without looking at the queue.
 */
#include "support/loopback_transport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "frame/communicator.h"
#include "frame/transport.h"

namespace quorvane::loopback {
namespace {

struct Incoming {
  int32_t source;
  std::vector<uint8_t> bytes;
};

// Numbering starts at 1, so a default Request, whose kind is 0, matches none of these.
enum RequestKind : int32_t { HANDSHAKE_SEND = 1, HANDSHAKE_RECEIVE, MESSAGE_SEND, RECEIVE };

struct Request {
  int32_t kind = 0;
  int32_t testsLeft = 0;
  // For sends this holds the destination, which Wait and Test then report as the status source.
  int32_t source = 0;
  int32_t count = 0;
  int32_t sendId = 0;  // key of a message send in World::underWay
};

// What a message send handed over, kept until the send completes.
struct UnderWay {
  // The caller's own memory, not a copy: it must stay alive until the send completes, because
  // Complete reads it again.
  const uint8_t* buffer = nullptr;
  std::vector<uint8_t> bytes;
  int32_t destination = 0;
};

struct World {
  int32_t size = 1;
  int32_t rank = 0;
  // Set from the start and again by Init; only Barrier clears it.
  bool handshakePhase = true;
  int32_t sendTestsBeforeCompletion = 0;
  std::deque<Incoming> incoming;
  std::vector<SentMessage> sent;
  std::function<void(const SentMessage&)> sendHook;
  std::map<int32_t, UnderWay> underWay;
  std::set<int32_t> heldDestinations;
  int64_t probeCostNs = 0;
  Counters counters;
};

// Reset assigns into this same object, so a reference taken before a Reset still refers to the
// current world.
World& TheWorld() {
  static World world;
  return world;
}

// Send keys are never reused, not even across a Reset: a request of an earlier world is unknown.
int32_t nextSendId = 1;

void Store(const Request& request, TransportRequest* out) { StoreRequestRecord(request, out); }

Request Load(const TransportRequest* in) { return LoadRequestRecord<Request>(in); }

void Fill(const Request& request, TransportStatus* status) {
  FillTransportStatus(request.source, request.count, status);
}

[[noreturn]] void Misuse(const char* what) {
  std::fprintf(stderr, "loopback transport: %s\n", what);
  std::abort();
}

// Completes a message send: the buffer must still hold what was handed over.
void Complete(const Request& request) {
  World& world = TheWorld();
  auto entry = world.underWay.find(request.sendId);
  if (entry == world.underWay.end()) return;  // completed before (or started before a Reset)
  const UnderWay& send = entry->second;
  // Compares the caller's live buffer with the copy made when the send started. Once the entry is
  // erased, the caller may reuse the buffer.
  if (std::memcmp(send.buffer, send.bytes.data(), send.bytes.size()) != 0) {
    Misuse("send buffer changed while the send was under way");
  }
  world.underWay.erase(entry);
}

// Looks the send up by its key, not by the destination in the request, so a send that has
// completed never counts as held, even when its destination is held later.
bool Held(const Request& request) {
  World& world = TheWorld();
  auto entry = world.underWay.find(request.sendId);
  return entry != world.underWay.end() &&
         world.heldDestinations.count(entry->second.destination) != 0;
}

}  // namespace

MessageHeader SentMessage::Header() const {
  if (bytes.size() < static_cast<size_t>(MESSAGE_HEADER_BYTES)) return MessageHeader{};
  return DecodeHeader(bytes.data());
}

std::vector<uint8_t> SentMessage::Payload() const {
  if (bytes.size() <= static_cast<size_t>(MESSAGE_HEADER_BYTES)) return {};
  return std::vector<uint8_t>(bytes.begin() + MESSAGE_HEADER_BYTES, bytes.end());
}

// The new world is in its handshake phase again, so injected messages can be received only after
// another Barrier. Sends still under way are forgotten without the buffer check.
void Reset(int32_t worldSize, int32_t ownRank) {
  World& world = TheWorld();
  world = World{};
  world.size = worldSize;
  world.rank = ownRank;
}

void InjectBytes(int32_t source, std::vector<uint8_t> bytes) {
  TheWorld().incoming.push_back(Incoming{source, std::move(bytes)});
}

void InjectMessage(MessageHeader header, const std::vector<uint8_t>& payload) {
  // The header was passed by value, so the caller's own header keeps its length.
  header.length = static_cast<int32_t>(payload.size());
  std::vector<uint8_t> bytes(MESSAGE_HEADER_BYTES + payload.size());
  EncodeHeader(header, bytes.data());
  std::copy(payload.begin(), payload.end(), bytes.begin() + MESSAGE_HEADER_BYTES);
  InjectBytes(header.source, std::move(bytes));
}

void SetProbeCostNs(int64_t nanoseconds) { TheWorld().probeCostNs = nanoseconds; }

int32_t PendingIncoming() { return static_cast<int32_t>(TheWorld().incoming.size()); }

// Only the record is emptied: a message taken here may still be under way and keep its buffer in
// use.
std::vector<SentMessage> TakeSent() {
  std::vector<SentMessage> taken;
  taken.swap(TheWorld().sent);
  return taken;
}

// Each send copies this number when it starts, so sends already under way keep their old count.
void SetSendTestsBeforeCompletion(int32_t tests) { TheWorld().sendTestsBeforeCompletion = tests; }

// Looked up at each Test and Wait, so holding or releasing also affects sends that have already
// started.
void SetDestinationHeld(int32_t destination, bool held) {
  if (held) {
    TheWorld().heldDestinations.insert(destination);
  } else {
    TheWorld().heldDestinations.erase(destination);
  }
}

int32_t SendsUnderWay() { return static_cast<int32_t>(TheWorld().underWay.size()); }

void SetSendHook(std::function<void(const SentMessage&)> hook) {
  TheWorld().sendHook = std::move(hook);
}

const Counters& GetCounters() { return TheWorld().counters; }

CommandLine::CommandLine() {
  // argv points into this object, which is why copying is deleted: a copy's argv would point into
  // the original. The null entry ends the list as in main.
  vector[0] = name;
  vector[1] = nullptr;
  argv = vector;
}

}  // namespace quorvane::loopback

namespace quorvane {

using loopback::Request;
using loopback::TheWorld;

namespace {

class LoopbackTransport final : public Transport {
 public:
  void Init(int&, char**&) override {
    TheWorld().handshakePhase = true;
    ++TheWorld().counters.inits;
  }

  void AttachBuffer(void*, int32_t) override { ++TheWorld().counters.attaches; }

  void WorldSize(int32_t* size) override { *size = TheWorld().size; }

  void OwnRank(int32_t* rank) override { *rank = TheWorld().rank; }

  // The bytes are ignored and no under-way entry is made; testsLeft stays 0, so the first Test
  // completes it.
  void StartHandshakeSend(const void*, int32_t, int32_t destination,
                          TransportRequest* request) override {
    ++TheWorld().counters.handshakeSends;
    Request started;
    started.kind = loopback::HANDSHAKE_SEND;
    started.source = destination;
    loopback::Store(started, request);
  }

  void StartReceive(void* buffer, int32_t capacity, int32_t source, int32_t,
                    TransportRequest* request) override {
    loopback::World& world = TheWorld();
    Request started;
    if (world.handshakePhase) {
      // Each other process's handshake word arrives in turn.
      ++world.counters.handshakeReceives;
      started.kind = loopback::HANDSHAKE_RECEIVE;
      // Numbers the senders while skipping the own rank. As rank 1 of 3, the first receive has 0 <
      // 1 and comes from 0; the second has 1 < 1, which fails, and comes from 2.
      started.source = world.counters.handshakeReceives - 1 < world.rank
                           ? world.counters.handshakeReceives - 1
                           : world.counters.handshakeReceives;
      started.count = std::min<int32_t>(4, capacity);
      std::memset(buffer, 0, static_cast<size_t>(started.count));
      loopback::Store(started, request);
      return;
    }
    // Takes the earliest match, so messages from one source stay in order while those of other
    // sources may be overtaken.
    auto match = std::find_if(world.incoming.begin(), world.incoming.end(),
                              [source](const loopback::Incoming& candidate) {
                                return source == TRANSPORT_ANY_SOURCE || candidate.source == source;
                              });
    if (match == world.incoming.end()) loopback::Misuse("receive started with nothing waiting");
    ++world.counters.receives;
    started.kind = loopback::RECEIVE;
    started.source = match->source;
    // A longer message is cut to the capacity and its rest is lost with the erase: 100 bytes into
    // a buffer of 64 give a count of 64.
    started.count = std::min<int32_t>(static_cast<int32_t>(match->bytes.size()), capacity);
    std::memcpy(buffer, match->bytes.data(), static_cast<size_t>(started.count));
    world.incoming.erase(match);
    loopback::Store(started, request);
  }

  void Wait(TransportRequest* request, TransportStatus* status) override {
    Request waited = loopback::Load(request);
    if (waited.kind == loopback::MESSAGE_SEND) {
      if (loopback::Held(waited)) loopback::Misuse("waited for a send its receiver never takes");
      loopback::Complete(waited);
    }
    // Waiting skips the tests still due; storing 0 lets a later Test of the same request succeed
    // at once.
    waited.testsLeft = 0;
    loopback::Store(waited, request);
    loopback::Fill(waited, status);
  }

  void Barrier() override {
    TheWorld().handshakePhase = false;
    ++TheWorld().counters.barriers;
  }

  void StartMessageSend(const void* buffer, int32_t bytes, int32_t destination,
                        TransportRequest* request) override {
    loopback::World& world = TheWorld();
    ++world.counters.messageSends;
    Request started;
    started.kind = loopback::MESSAGE_SEND;
    started.testsLeft = world.sendTestsBeforeCompletion;
    started.source = destination;
    started.count = bytes;
    started.sendId = loopback::nextSendId++;
    loopback::Store(started, request);

    loopback::SentMessage sent;
    sent.destination = destination;
    const auto* first = static_cast<const uint8_t*>(buffer);
    sent.bytes.assign(first, first + bytes);
    world.underWay[started.sendId] = loopback::UnderWay{first, sent.bytes, destination};
    world.sent.push_back(sent);
    // Runs last, when the request is stored and the send is both recorded and under way. The hook
    // gets the local copy, which stays valid even if it calls TakeSent.
    if (world.sendHook) world.sendHook(sent);
  }

  void Test(TransportRequest* request, bool* done, TransportStatus* status) override {
    Request tested = loopback::Load(request);
    // A held send returns before the countdown, so its tests start to count only after the
    // release.
    if (tested.kind == loopback::MESSAGE_SEND && loopback::Held(tested)) {
      *done = false;
      return;
    }
    // With testsLeft 2, the first Test leaves 1, the second leaves 0, both reporting not done, and
    // the third completes the send.
    if (tested.testsLeft > 0) {
      --tested.testsLeft;
      loopback::Store(tested, request);
      *done = false;
      return;
    }
    if (tested.kind == loopback::MESSAGE_SEND) loopback::Complete(tested);
    *done = true;
    loopback::Fill(tested, status);
  }

  // The message stays queued, and its full size is reported so the caller can choose a buffer. The
  // status is left untouched when nothing waits.
  void Probe(bool* found, TransportStatus* status) override {
    loopback::World& world = TheWorld();
    ++world.counters.probes;
    *found = !world.incoming.empty();
    if (!*found) return;
    status->source = world.incoming.front().source;
    status->tag = TRANSPORT_TAG;
    status->count = static_cast<int32_t>(world.incoming.front().bytes.size());
  }

  void ProbeCost(int64_t* nanoseconds) override { *nanoseconds = TheWorld().probeCostNs; }

  void Abandon(TransportRequest* request) override {
    const Request abandoned = loopback::Load(request);
    if (abandoned.kind != loopback::MESSAGE_SEND)
      loopback::Misuse("abandoned a request not a send");
    // Erased without comparing the buffer, so the caller may already have changed it.
    TheWorld().underWay.erase(abandoned.sendId);
    ++TheWorld().counters.abandonedSends;
  }

  void Finalize() override {
    if (!TheWorld().underWay.empty()) loopback::Misuse("finalized with sends under way");
    ++TheWorld().counters.finalizes;
  }
};

}  // namespace

// The object holds no state of its own; Reset renews the world without replacing the transport.
Transport& LinkedTransport() {
  static LoopbackTransport transport;
  return transport;
}

}  // namespace quorvane
