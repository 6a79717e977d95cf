// Faults the messages fuzz target found on the worker side, kept as cases of the ordinary suite.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "distributed/chess_worker.h"
#include "distributed/wire/node_count_message.h"
#include "support/loopback_transport.h"

namespace quorvane {
namespace {

// A NODE_COUNT_MESSAGE too short to hold a count used to be logged and then forwarded along the
// ring all the same, so every later rank logged it again. It must be logged once and dropped.
TEST(RegressionWorkerLoop, MalformedNodeCountIsNotForwarded) {
  const std::vector<int32_t> shortLengths = {0, 1, 3, 7};
  loopback::CommandLine commandLine;
  for (const int32_t length : shortLengths) {
    loopback::Reset(3, 1);
    auto comm =
        std::make_unique<Communicator>(LinkedTransport(), SteadyRankClock(), commandLine.argc,
                                       commandLine.argv, 1 << 16, 108000, 108000);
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
