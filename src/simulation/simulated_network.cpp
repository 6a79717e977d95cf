/*
 * Models message delivery as one sorted inbox per destination: a send is stamped with its arrival
 * time and stored at once, and a receiver finds it when its own clock has reached that time. A
 * large send also gets an entry in the completion table, which the receive later fills in and the
 * sender polls. No time passes in here. The callers supply the current time with each call.
 */
#include "simulation/simulated_network.h"

#include <algorithm>
#include <limits>

#include "frame/byte_codec.h"

namespace quorvane::simulation {
namespace {

constexpr int64_t NEVER = std::numeric_limits<int64_t>::max();

}  // namespace

SimulatedNetwork::SimulatedNetwork(int32_t rankCount, const NetworkModel& networkModel)
    : ranks(rankCount),
      model(networkModel),
      random(networkModel.seed),
      lastArrival(static_cast<size_t>(rankCount) * static_cast<size_t>(rankCount), 0),
      inboxes(static_cast<size_t>(rankCount)),
      ended(static_cast<size_t>(rankCount), false) {}

uint64_t SimulatedNetwork::Send(int32_t source, int32_t destination, const uint8_t* bytes,
                                int32_t count, int64_t sendNs) {
  // A message too short to hold a tag word is counted under -1. Counting and observing come before
  // the destination check, so messages to an ended rank still appear in the totals.
  const int32_t tag = count >= 4 ? codec::GetI32(bytes) : -1;
  KindTotals& kind = totals[tag];
  ++kind.messages;
  kind.bytes += static_cast<uint64_t>(count);
  if (sendObserver != nullptr) {
    sendObserver(sendObserverOwner, source, destination, bytes, count, sendNs);
  }
  if (destination < 0 || destination >= ranks || ended[static_cast<size_t>(destination)]) {
    return 0;
  }

  int64_t delay = model.latencyNs + static_cast<int64_t>(model.wireNsPerByte * count);
  if (model.jitterNs > 0) {
    // The + 1 makes jitterNs itself a possible draw.
    delay += static_cast<int64_t>(random() % static_cast<uint64_t>(model.jitterNs + 1));
  }
  int64_t& last = lastArrival[static_cast<size_t>(source) * static_cast<size_t>(ranks) +
                              static_cast<size_t>(destination)];
  // With the default model, 1000 bytes sent at 0 arrive at 500. Ten bytes sent at 50 on the same
  // pair would arrive at 451 and overtake them, so they are held to 500, where the sequence number
  // in the key keeps them second.
  const int64_t arrival = std::max(sendNs + delay, last);
  last = arrival;

  Packet packet;
  packet.source = source;
  packet.destination = destination;
  packet.sendNs = sendNs;
  packet.arrivalNs = arrival;
  if (count > model.eagerBytes) {
    packet.sendId = nextSendId++;
    // Ids start at 1, which leaves 0 to mean an eager send. NEVER keeps the sender waiting until
    // Take sets a real time.
    completions[packet.sendId] = NEVER;
  }
  packet.bytes.assign(bytes, bytes + count);
  const uint64_t sendId = packet.sendId;
  inboxes[static_cast<size_t>(destination)].emplace(Key{arrival, source, nextSequence++},
                                                    std::move(packet));
  return sendId;
}

bool SimulatedNetwork::SendComplete(uint64_t sendId, int64_t nowNs) const {
  if (sendId == 0) return true;
  const auto entry = completions.find(sendId);
  // A missing entry counts as complete, which is how sends dropped by RankEnded or already
  // forgotten are answered.
  return entry == completions.end() || entry->second <= nowNs;
}

void SimulatedNetwork::Forget(uint64_t sendId) { completions.erase(sendId); }

const Packet* SimulatedNetwork::FirstArrived(int32_t destination, int64_t nowNs) const {
  const Inbox& inbox = inboxes[static_cast<size_t>(destination)];
  if (inbox.empty() || inbox.begin()->first.arrivalNs > nowNs) return nullptr;
  return &inbox.begin()->second;
}

bool SimulatedNetwork::Take(int32_t destination, int32_t source, int64_t nowNs, Packet* packet) {
  Inbox& inbox = inboxes[static_cast<size_t>(destination)];
  for (auto entry = inbox.begin(); entry != inbox.end(); ++entry) {
    // The inbox is sorted by arrival, so nothing after this entry can have arrived either.
    if (entry->first.arrivalNs > nowNs) return false;
    if (source != TAKE_ANY && entry->first.source != source) continue;
    *packet = std::move(entry->second);
    inbox.erase(entry);
    if (packet->sendId != 0) {
      const auto completion = completions.find(packet->sendId);
      // Taken at 900 with a latency of 400, the send completes at 1300. A forgotten send has no
      // entry and must not get a new one, hence find and not operator[].
      if (completion != completions.end()) completion->second = nowNs + model.latencyNs;
    }
    return true;
  }
  return false;
}

int32_t SimulatedNetwork::Pending(int32_t destination) const {
  return static_cast<int32_t>(inboxes[static_cast<size_t>(destination)].size());
}

void SimulatedNetwork::RankEnded(int32_t rank) {
  ended[static_cast<size_t>(rank)] = true;
  for (auto& [key, packet] : inboxes[static_cast<size_t>(rank)]) {
    // Erasing the entry releases a sender still polling for a message that will not be taken.
    if (packet.sendId != 0) completions.erase(packet.sendId);
  }
  inboxes[static_cast<size_t>(rank)].clear();
}

}  // namespace quorvane::simulation
