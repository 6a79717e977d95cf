// The transport of a group with one process: the process is rank 0 of 1, every send completes at
// the first test and nothing ever arrives.
#include "frame/transport.h"

namespace quorvane {

void TransportInit(int&, char**&) {}

void TransportAttachBuffer(void*, int32_t) {}

void TransportWorldSize(int32_t* size) { *size = 1; }

void TransportOwnRank(int32_t* rank) { *rank = 0; }

void StartHandshakeSend(const void*, int32_t, int32_t, TransportRequest*) {}

void StartReceive(void*, int32_t, int32_t, int32_t, TransportRequest*) {}

void TransportWait(TransportRequest*, TransportStatus*) {}

void TransportBarrier() {}

void StartMessageSend(const void*, int32_t, int32_t, TransportRequest*) {}

void TransportTest(TransportRequest*, bool* done, TransportStatus*) { *done = true; }

void TransportProbe(bool* found, TransportStatus*) { *found = false; }

void TransportProbeCost(int64_t* nanoseconds) { *nanoseconds = 0; }

void TransportAbandon(TransportRequest*) {}

void TransportFinalize() {}

}  // namespace quorvane
