// The transport over an MPI library: one group (MPI_COMM_WORLD), bytes as the data type and tag 0
// for every message. This is the only file of the program that includes MPI.
//
// Sends. The start-up handshake uses buffered sends (MPI_Ibsend into the attached buffer), so every
// process can send all its handshake words before it receives any, whatever the library's eager
// limit. Ordinary messages use standard non-blocking sends (MPI_Isend) from a buffer of the
// communicator's own for each send: the communicator goes on (probing, receiving, sending more)
// while they are under way, so two processes that send to each other at the same time still both
// complete, a receiver that does not receive holds no sender, and no burst of traffic can exhaust
// the attached buffer. A send still under way at the end is freed (MPI_Request_free) rather than
// waited for, so a receiver that is stopped cannot hold the sender in a wait of its own.
//
// The end. MPI_Finalize waits for every process of the job, so one that is stopped, stuck or cut
// off by the network would hold all the others (and the console's program) for as long as it stays
// so. Each process therefore first meets the others in a non-blocking barrier, and only when all
// have arrived in time does it finalize; otherwise it logs that and aborts the job (MPI_Abort),
// which ends every process the launcher can still reach, and this one in any case. The master,
// the last to get there after quit, waits FINALIZE_WAIT_MS; a worker twice as long, so that the
// master is the one that aborts, unless it is itself gone or cut off.
#include <mpi.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "frame/comm_print.h"
#include "frame/transport.h"

namespace quorvane {
namespace {

static_assert(sizeof(MPI_Request) <= sizeof(TransportRequest::storage),
              "TransportRequest cannot hold an MPI_Request");

MPI_Request LoadRequest(const TransportRequest* request) {
  MPI_Request handle;
  std::memcpy(&handle, request->storage, sizeof handle);
  return handle;
}

void StoreRequest(MPI_Request handle, TransportRequest* request) {
  std::memcpy(request->storage, &handle, sizeof handle);
}

void CopyStatus(const MPI_Status& from, TransportStatus* to) {
  to->source = from.MPI_SOURCE;
  to->tag = from.MPI_TAG;
  int count = 0;
  MPI_Get_count(&from, MPI_BYTE, &count);
  to->count = count == MPI_UNDEFINED ? 0 : count;
}

constexpr int FINALIZE_WAIT_MS = 6000;
constexpr int FINALIZE_ABORT_STATUS = 11;
// Between two tests of the end barrier: the process has nothing else left to do.
constexpr int FINALIZE_TEST_PAUSE_US = 200;

class MpiTransport final : public Transport {
 public:
  void Init(int& argc, char**& argv) override { MPI_Init(&argc, &argv); }

  void AttachBuffer(void* buffer, int32_t bytes) override { MPI_Buffer_attach(buffer, bytes); }

  void WorldSize(int32_t* size) override {
    int value = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &value);
    *size = value;
  }

  void OwnRank(int32_t* rank) override {
    int value = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &value);
    *rank = value;
  }

  void StartHandshakeSend(const void* buffer, int32_t bytes, int32_t destination,
                          TransportRequest* request) override {
    MPI_Request handle;
    MPI_Ibsend(buffer, bytes, MPI_BYTE, destination, TRANSPORT_TAG, MPI_COMM_WORLD, &handle);
    StoreRequest(handle, request);
  }

  void StartReceive(void* buffer, int32_t capacity, int32_t source, int32_t tag,
                    TransportRequest* request) override {
    MPI_Request handle;
    const int from = source == TRANSPORT_ANY_SOURCE ? MPI_ANY_SOURCE : source;
    MPI_Irecv(buffer, capacity, MPI_BYTE, from, tag, MPI_COMM_WORLD, &handle);
    StoreRequest(handle, request);
  }

  void Wait(TransportRequest* request, TransportStatus* status) override {
    MPI_Request handle = LoadRequest(request);
    MPI_Status mpiStatus;
    MPI_Wait(&handle, &mpiStatus);
    StoreRequest(handle, request);
    CopyStatus(mpiStatus, status);
  }

  void Barrier() override { MPI_Barrier(MPI_COMM_WORLD); }

  void StartMessageSend(const void* buffer, int32_t bytes, int32_t destination,
                        TransportRequest* request) override {
    MPI_Request handle;
    MPI_Isend(buffer, bytes, MPI_BYTE, destination, TRANSPORT_TAG, MPI_COMM_WORLD, &handle);
    StoreRequest(handle, request);
  }

  void Test(TransportRequest* request, bool* done, TransportStatus* status) override {
    MPI_Request handle = LoadRequest(request);
    int flag = 0;
    MPI_Status mpiStatus;
    MPI_Test(&handle, &flag, &mpiStatus);
    StoreRequest(handle, request);
    *done = flag != 0;
    if (flag != 0) CopyStatus(mpiStatus, status);
  }

  void Probe(bool* found, TransportStatus* status) override {
    int flag = 0;
    MPI_Status mpiStatus;
    MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &mpiStatus);
    *found = flag != 0;
    if (flag != 0) CopyStatus(mpiStatus, status);
  }

  void ProbeCost(int64_t* nanoseconds) override {
    // The least of a few rounds' means: other work on the machine only makes a round slower. A
    // probe that finds a message leaves it waiting, so nothing is taken here.
    constexpr int ROUNDS = 5;
    constexpr int PROBES_PER_ROUND = 64;
    using Clock = std::chrono::steady_clock;
    int64_t least = -1;
    for (int round = 0; round < ROUNDS; ++round) {
      const Clock::time_point start = Clock::now();
      for (int i = 0; i < PROBES_PER_ROUND; ++i) {
        int flag = 0;
        MPI_Status mpiStatus;
        MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &mpiStatus);
      }
      const int64_t mean =
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count() /
          PROBES_PER_ROUND;
      if (least < 0 || mean < least) least = mean;
    }
    *nanoseconds = least;
  }

  void Abandon(TransportRequest* request) override {
    MPI_Request handle = LoadRequest(request);
    if (handle != MPI_REQUEST_NULL) MPI_Request_free(&handle);
    StoreRequest(handle, request);
  }

  void Finalize() override {
    using Clock = std::chrono::steady_clock;
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    const int waitMs = rank == 0 ? FINALIZE_WAIT_MS : 2 * FINALIZE_WAIT_MS;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    MPI_Request barrier;
    MPI_Ibarrier(MPI_COMM_WORLD, &barrier);
    int arrived = 0;
    for (;;) {
      MPI_Test(&barrier, &arrived, MPI_STATUS_IGNORE);
      if (arrived != 0 || Clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::microseconds(FINALIZE_TEST_PAUSE_US));
    }
    if (arrived != 0) {
      MPI_Finalize();
      return;
    }
    CommPrint().Print(rank, "Not every process reached the end within %d ms: job aborted\n",
                      waitMs);
    MPI_Abort(MPI_COMM_WORLD, FINALIZE_ABORT_STATUS);
  }
};

}  // namespace

Transport& LinkedTransport() {
  static MpiTransport transport;
  return transport;
}

}  // namespace quorvane
