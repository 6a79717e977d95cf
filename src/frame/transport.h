#pragma once
// The message transport: the point-to-point and group operations the communicator needs, on one
// group that holds every process. Every message is a plain byte string with transport tag 0.
//
// A communicator is handed the transport it runs on. A program takes the one it was linked with
// (LinkedTransport): single_process_transport.cpp (a group of one, nothing ever arrives) for
// `quorvane`, mpi_transport.cpp (an MPI library on MPI_COMM_WORLD) for `quorvane-mpi`, and the
// loopback transport of the unit tests. The simulator gives each simulated rank a transport of
// its own over an in-process network. Nothing above this header knows which one it got.
//
// Callers do not examine results: a call either does what its comment says or the transport
// itself reports the failure.
#include <cstdint>
#include <cstring>

namespace quorvane {

// Working storage of one started operation. Each transport keeps its own handle in `storage`;
// callers only hand the record back to Wait or Test.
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

// For transports that keep a record of their own in a request's storage: the record written into
// and read back from it, and the status a completed record reports.
template <typename Record>
void StoreRequestRecord(const Record& record, TransportRequest* out) {
  static_assert(sizeof(Record) <= sizeof(TransportRequest::storage));
  std::memcpy(out->storage, &record, sizeof record);
}
template <typename Record>
Record LoadRequestRecord(const TransportRequest* in) {
  Record record;
  std::memcpy(&record, in->storage, sizeof record);
  return record;
}
// Sets the status of a completed receive (or probe) of `count` bytes from `source`; a null status
// is left alone.
inline void FillTransportStatus(int32_t source, int32_t count, TransportStatus* status) {
  if (status == nullptr) return;
  status->source = source;
  status->tag = TRANSPORT_TAG;
  status->count = count;
}

class Transport {
 public:
  // Joins the group; may remove options of its own from the command line.
  virtual void Init(int& argc, char**& argv) = 0;
  // Hands over a buffer the transport may use to hold outgoing messages.
  virtual void AttachBuffer(void* buffer, int32_t bytes) = 0;
  virtual void WorldSize(int32_t* size) = 0;
  virtual void OwnRank(int32_t* rank) = 0;
  // Starts sending the start-up handshake word to `destination`.
  virtual void StartHandshakeSend(const void* buffer, int32_t bytes, int32_t destination,
                                  TransportRequest* request) = 0;
  // Starts receiving one message from `source` (or TRANSPORT_ANY_SOURCE) into `buffer`.
  virtual void StartReceive(void* buffer, int32_t capacity, int32_t source, int32_t tag,
                            TransportRequest* request) = 0;
  // Blocks until the request has completed.
  virtual void Wait(TransportRequest* request, TransportStatus* status) = 0;
  // Blocks until every process of the group has arrived.
  virtual void Barrier() = 0;
  // Starts sending a message; the buffer may be reused once the request has completed.
  virtual void StartMessageSend(const void* buffer, int32_t bytes, int32_t destination,
                                TransportRequest* request) = 0;
  // Sets *done to true once the request has completed; never blocks. A completed request tests
  // as done again.
  virtual void Test(TransportRequest* request, bool* done, TransportStatus* status) = 0;
  // Sets *found to true when a message from any sender with any tag is waiting; never blocks.
  virtual void Probe(bool* found, TransportStatus* status) = 0;
  // Gives up a started send that has not completed: the transport finishes or drops it by itself
  // and the request must not be used again. Its buffer stays untouched until Finalize has
  // returned.
  virtual void Abandon(TransportRequest* request) = 0;
  // What one probe (Probe) costs this process, in nanoseconds; 0 when nothing can arrive.
  // Measured on the spot, so it may take a few hundred probes' time.
  virtual void ProbeCost(int64_t* nanoseconds) = 0;
  // Leaves the group; no transport call may follow.
  virtual void Finalize() = 0;

 protected:
  ~Transport() = default;
};

// The transport this program was linked with (one object for the whole process).
Transport& LinkedTransport();

}  // namespace quorvane
