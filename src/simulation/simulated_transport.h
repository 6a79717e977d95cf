#pragma once
// SimulatedTransport: the transport of one simulated rank, over the simulated network and under
// the rank's virtual clock.
//
// Every call that touches the network is a yield point of the rank, taken before the call acts,
// so that it acts at a time when no other rank lags behind by more than the scheduler's quantum.
// A probe, and a test of a started send, cost the cost model's probe time, a send its fixed part
// and its bytes, a receive the same. With the network's progressCallsToNotice at 2 a probe reports
// only what had arrived by the rank's previous call into the library. The start-up handshake needs
// no traffic: each rank's communicator is built on its own fiber, and every handshake receive
// completes at once with the word of the next other rank.
#include <cstdint>

#include "frame/transport.h"
#include "simulation/rank_scheduler.h"
#include "simulation/simulated_network.h"

namespace quorvane::simulation {

class SimulatedTransport final : public Transport {
 public:
  SimulatedTransport(SimulatedNetwork& network, VirtualClock& clock, const CostModel& costs)
      : network(network), clock(clock), costs(costs) {}

  void Init(int& argc, char**& argv) override;
  void AttachBuffer(void* buffer, int32_t bytes) override;
  void WorldSize(int32_t* size) override;
  void OwnRank(int32_t* rank) override;
  void StartHandshakeSend(const void* buffer, int32_t bytes, int32_t destination,
                          TransportRequest* request) override;
  void StartReceive(void* buffer, int32_t capacity, int32_t source, int32_t tag,
                    TransportRequest* request) override;
  void Wait(TransportRequest* request, TransportStatus* status) override;
  void Barrier() override;
  void StartMessageSend(const void* buffer, int32_t bytes, int32_t destination,
                        TransportRequest* request) override;
  void Test(TransportRequest* request, bool* done, TransportStatus* status) override;
  void Probe(bool* found, TransportStatus* status) override;
  void Abandon(TransportRequest* request) override;
  void ProbeCost(int64_t* nanoseconds) override;
  void Finalize() override;

  // Probes so far.
  uint64_t Probes() const { return probes; }

 private:
  SimulatedNetwork& network;
  VirtualClock& clock;
  CostModel costs;
  // The time of the rank's last call into the library, for progressCallsToNotice 2.
  int64_t lastProgressNs = 0;
  bool handshakePhase = true;
  int32_t handshakeReceives = 0;
  uint64_t probes = 0;
};

}  // namespace quorvane::simulation
