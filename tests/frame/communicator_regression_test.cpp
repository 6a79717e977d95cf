// Faults the fuzz targets found in the communicator, kept as cases of the ordinary suite.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "frame/communicator.h"
#include "support/loopback_transport.h"

namespace quorvane {
namespace {

// A header whose source named the receiver itself (or no process at all) made the master answer
// a work request by sending work to itself, and would have made an MPI transport abort on a rank
// that does not exist. The source handed on is now the rank the transport got the bytes from.
TEST(RegressionCommunicator, HeaderSourceIsTheRankThatSent) {
  struct Case {
    int32_t sender;
    int32_t namedSource;
  };
  const Case cases[] = {{2, 0}, {2, 1}, {1, 3}, {3, 99}, {1, -1}, {2, 2}};
  loopback::CommandLine commandLine;
  loopback::Reset(4, 0);
  auto comm = std::make_unique<Communicator>(LinkedTransport(), SteadyRankClock(), commandLine.argc,
                                             commandLine.argv, 1 << 16, 108000, 108000);
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(MESSAGE_HEADER_BYTES);
    EncodeHeader(MessageHeader{WORK_REQUEST_MESSAGE, 0, c.namedSource, 0, 0, 0}, bytes.data());
    loopback::InjectBytes(c.sender, bytes);
    comm->Poll();
    Message* message = nullptr;
    ASSERT_TRUE(comm->NextMessage(message)) << c.namedSource;
    EXPECT_EQ(message->header.source, c.sender) << c.namedSource;
    EXPECT_EQ(message->header.tag, WORK_REQUEST_MESSAGE);
    comm->Release(message);
  }
}

}  // namespace
}  // namespace quorvane
