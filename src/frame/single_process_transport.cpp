// The transport of a group with one process: the process is rank 0 of 1, every send completes at
// the first test and nothing ever arrives.
#include "frame/transport.h"

namespace quorvane {
namespace {

class SingleProcessTransport final : public Transport {
 public:
  void Init(int&, char**&) override {}
  void AttachBuffer(void*, int32_t) override {}
  void WorldSize(int32_t* size) override { *size = 1; }
  void OwnRank(int32_t* rank) override { *rank = 0; }
  void StartHandshakeSend(const void*, int32_t, int32_t, TransportRequest*) override {}
  void StartReceive(void*, int32_t, int32_t, int32_t, TransportRequest*) override {}
  void Wait(TransportRequest*, TransportStatus*) override {}
  void Barrier() override {}
  void StartMessageSend(const void*, int32_t, int32_t, TransportRequest*) override {}
  void Test(TransportRequest*, bool* done, TransportStatus*) override { *done = true; }
  void Probe(bool* found, TransportStatus*) override { *found = false; }
  void Abandon(TransportRequest*) override {}
  void ProbeCost(int64_t* nanoseconds) override { *nanoseconds = 0; }
  void Finalize() override {}
};

}  // namespace

Transport& LinkedTransport() {
  static SingleProcessTransport transport;
  return transport;
}

}  // namespace quorvane
