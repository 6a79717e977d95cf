// Faults the messages fuzz target found on the worker side, kept as cases of the ordinary suite.
// Cases whose fault lives in code of another owner are committed disabled (DISABLED_) until that
// code is mended; each says what goes wrong.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "distributed/chess_worker.h"
#include "distributed/node_count_message.h"
#include "support/loopback_transport.h"

namespace quorvane {
namespace {

// Found by the messages fuzz target. A NODE_COUNT_MESSAGE too short to hold a count is logged as a
// protocol error by AddNodeCount, but Worker::Dispatch forwards it along the ring all the same, so
// every later rank logs it again and the master finally refuses it too: a malformed message is
// passed on instead of being ignored. Cause: Dispatch (worker.cpp) sends the ring message whatever
// AddNodeCount found. Suggested mend: forward only a payload of at least NODE_COUNT_BYTES (the
// check DecodeNodeCount makes), or let AddNodeCount answer whether the count was added.
TEST(RegressionWorkerLoop, DISABLED_MalformedNodeCountIsNotForwarded) {
  const std::vector<int32_t> shortLengths = {0, 1, 3, 7};
  loopback::CommandLine commandLine;
  for (const int32_t length : shortLengths) {
    loopback::Reset(3, 1);
    auto comm = std::make_unique<Communicator>(commandLine.argc, commandLine.argv, 1 << 16,
                                               108000, 108000);
    auto worker = std::make_unique<ChessWorker>();
    loopback::InjectMessage(MessageHeader{NODE_COUNT_MESSAGE, 0, 0, 1, 0, 0},
                            std::vector<uint8_t>(size_t(length), 7));
    comm->Poll();
    Message* message = nullptr;
    ASSERT_TRUE(comm->NextMessage(message));
    worker->Dispatch(*comm, message);
    EXPECT_TRUE(loopback::TakeSent().empty()) << length << " bytes";
  }
}

}  // namespace
}  // namespace quorvane
