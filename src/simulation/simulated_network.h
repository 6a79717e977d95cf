#pragma once
// SimulatedNetwork: the wires between the simulated ranks, under virtual time.
//
// It keeps MPI's one ordering promise and nothing more: the messages from one rank to another
// arrive in the order they were sent. A message sent at virtual time t arrives at
//   max(t + latency + bytes x wire time per byte + jitter, the previous arrival on the same pair),
// the jitter drawn uniformly from [0, jitter] by a generator seeded once, so that another seed
// gives other message orders between different pairs. A rank sees a message once its own clock
// has reached the arrival time; among those arrived, the earliest comes first (ties: the lower
// sender, then the earlier send).
//
// A send of at most `eagerBytes` completes at once (the library buffers it); a larger one, like a
// rendezvous send, completes when the receiver has taken it plus one latency for the answer
// travelling back. A rank that has ended takes nothing, and sends to it complete at once.
//
// Every message is counted per kind (the header's tag word) and size, in totals the caller reads
// at any moment (for figures per search it takes differences).
#include <cstdint>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

namespace quorvane::simulation {

struct NetworkModel {
  int64_t latencyNs = 400;     // one way, before jitter
  int64_t jitterNs = 0;        // uniform extra delay in [0, jitterNs]
  double wireNsPerByte = 0.1;  // the link's bandwidth, as time per byte
  int32_t eagerBytes = 4096;   // larger sends complete only when received
  uint64_t seed = 1;
  // The library's calls (probe, test, send, receive) a message needs after its arrival before a
  // probe reports it: 1, the first probe after arrival sees it; 2, the library first takes it in
  // and only a later call sees it (Open MPI 4.1 over shared memory and TCP on this machine: a
  // receiver probing every G microseconds notices a message a median 1.5 G after its arrival,
  // not 0.5 G).
  int32_t progressCallsToNotice = 1;
};

struct KindTotals {
  uint64_t messages = 0;
  uint64_t bytes = 0;
};

// One message in flight or waiting at its receiver.
struct Packet {
  int32_t source = 0;
  int32_t destination = 0;
  int64_t sendNs = 0;
  int64_t arrivalNs = 0;
  uint64_t sendId = 0;  // 0 for an eager send (nothing waits for its completion)
  std::vector<uint8_t> bytes;
};

class SimulatedNetwork {
 public:
  // Told of every message as it is put on the wire (a test's view of the traffic).
  using SendObserver = void (*)(void* owner, int32_t source, int32_t destination,
                                const uint8_t* bytes, int32_t count, int64_t sendNs);

  SimulatedNetwork(int32_t ranks, const NetworkModel& model);
  void SetSendObserver(SendObserver call, void* owner) {
    sendObserver = call;
    sendObserverOwner = owner;
  }

  int32_t Ranks() const { return ranks; }
  const NetworkModel& Model() const { return model; }

  // Puts a copy of the bytes on the wire from `source` at `sendNs`. The answer names the send for
  // SendComplete; 0 is a send that is complete already.
  uint64_t Send(int32_t source, int32_t destination, const uint8_t* bytes, int32_t count,
                int64_t sendNs);
  // Whether the send has completed by `nowNs`.
  bool SendComplete(uint64_t sendId, int64_t nowNs) const;
  // The sender gives up waiting for the send: the message still travels.
  void Forget(uint64_t sendId);

  // The first message that has arrived at `destination` by `nowNs`; null when none has.
  const Packet* FirstArrived(int32_t destination, int64_t nowNs) const;
  // Takes the earliest message from `source` (any source: TAKE_ANY) that has arrived at
  // `destination` by nowNs into *packet; false when there is none.
  static constexpr int32_t TAKE_ANY = -1;
  bool Take(int32_t destination, int32_t source, int64_t nowNs, Packet* packet);
  // Messages on their way to or waiting at `destination`.
  int32_t Pending(int32_t destination) const;

  // The rank has ended: what waits for it is dropped, and sends to it complete at once.
  void RankEnded(int32_t rank);

  // Totals since the start, per message kind (the tag word), over every pair.
  const std::map<int32_t, KindTotals>& Totals() const { return totals; }

 private:
  struct Key {
    int64_t arrivalNs;
    int32_t source;
    uint64_t sequence;
    bool operator<(const Key& other) const {
      if (arrivalNs != other.arrivalNs) return arrivalNs < other.arrivalNs;
      if (source != other.source) return source < other.source;
      return sequence < other.sequence;
    }
  };
  using Inbox = std::map<Key, Packet>;

  int32_t ranks;
  NetworkModel model;
  std::mt19937_64 random;
  std::vector<int64_t> lastArrival;  // per ordered pair, source * ranks + destination
  std::vector<Inbox> inboxes;        // per destination
  std::vector<bool> ended;
  uint64_t nextSequence = 1;
  uint64_t nextSendId = 1;
  // Rendezvous sends not yet complete: their completion time, INT64_MAX until received.
  std::unordered_map<uint64_t, int64_t> completions;
  std::map<int32_t, KindTotals> totals;
  SendObserver sendObserver = nullptr;
  void* sendObserverOwner = nullptr;
};

}  // namespace quorvane::simulation
