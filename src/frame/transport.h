#pragma once
// The message transport: the point-to-point and group operations the communicator needs, on one
// group that holds every process. Every message is a plain byte string with transport tag 0.
//
// Which implementation answers these calls is decided when the program is linked:
// single_process_transport.cpp (a group of one, nothing ever arrives) for `quorvane`,
// mpi_transport.cpp (an MPI library on MPI_COMM_WORLD) for `quorvane-mpi`, and the loopback
// transport of the unit tests. Nothing above this header knows which one it got.
//
// Callers do not examine results: a call either does what its comment says or the transport
// itself reports the failure.
#include <cstdint>

namespace quorvane {

// Working storage of one started operation. Each transport keeps its own handle in `storage`;
// callers only hand the record back to TransportWait or TransportTest.
struct TransportRequest {
  alignas(8) unsigned char storage[32] = {};
};

// What a completed receive or a successful probe tells about the message.
struct TransportStatus {
  int32_t source = -1;  // rank of the sender
  int32_t tag = -1;     // transport tag (always TRANSPORT_TAG in this system)
  int32_t count = 0;    // bytes received (receives) or waiting (probes); 0 for sends
};

constexpr int32_t TRANSPORT_TAG = 0;          // the one transport tag every message carries
constexpr int32_t TRANSPORT_ANY_SOURCE = -1;  // receive from whichever process sent first

// Joins the group; may remove options of its own from the command line.
void TransportInit(int& argc, char**& argv);
// Hands over a buffer the transport may use to hold outgoing messages.
void TransportAttachBuffer(void* buffer, int32_t bytes);
void TransportWorldSize(int32_t* size);
void TransportOwnRank(int32_t* rank);
// Starts sending the start-up handshake word to `destination`.
void StartHandshakeSend(const void* buffer, int32_t bytes, int32_t destination,
                        TransportRequest* request);
// Starts receiving one message from `source` (or TRANSPORT_ANY_SOURCE) into `buffer`.
void StartReceive(void* buffer, int32_t capacity, int32_t source, int32_t tag,
                  TransportRequest* request);
// Blocks until the request has completed.
void TransportWait(TransportRequest* request, TransportStatus* status);
// Blocks until every process of the group has arrived.
void TransportBarrier();
// Starts sending a message; the buffer may be reused once the request has completed.
void StartMessageSend(const void* buffer, int32_t bytes, int32_t destination,
                      TransportRequest* request);
// Sets *done to true once the request has completed; never blocks. A completed request tests as
// done again.
void TransportTest(TransportRequest* request, bool* done, TransportStatus* status);
// Sets *found to true when a message from any sender with any tag is waiting; never blocks.
void TransportProbe(bool* found, TransportStatus* status);
// Gives up a started send that has not completed: the transport finishes or drops it by itself
// and the request must not be used again. Its buffer stays untouched until TransportFinalize has
// returned.
void TransportAbandon(TransportRequest* request);
// What one probe (TransportProbe) costs this process, in nanoseconds; 0 when nothing can arrive.
// Measured on the spot, so it may take a few hundred probes' time.
void TransportProbeCost(int64_t* nanoseconds);
// Leaves the group; no transport call may follow.
void TransportFinalize();

}  // namespace quorvane
