// The simulated ranks below the engine: communicators on simulated transports, each rank on a
// fiber of its own under its virtual clock, the network keeping each pair's order and nothing
// more.
#include "simulation/simulated_network.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "frame/byte_codec.h"
#include "frame/communicator.h"
#include "frame/message.h"
#include "simulation/rank_scheduler.h"
#include "simulation/simulated_transport.h"

namespace quorvane::simulation {
namespace {

constexpr int32_t BUFFER_BYTES = 108000;
constexpr std::size_t STACK_BYTES = 1 << 20;

// N ranks, each running a body of the test with a communicator of its own.
class World {
 public:
  using Body = std::function<void(Communicator& communicator, VirtualClock& clock)>;

  World(int32_t ranks, const NetworkModel& model, const CostModel& costs)
      : network(ranks, model), scheduler(ranks, model.latencyNs, costs), seats(ranks) {
    for (int32_t r = 0; r < ranks; ++r) {
      seats[r].world = this;
      seats[r].rank = r;
      seats[r].transport = std::make_unique<SimulatedTransport>(network, scheduler.Clock(r), costs);
    }
  }

  void Run(int32_t rank, Body body) { seats[rank].body = std::move(body); }

  bool RunAll() {
    for (Seat& seat : seats) scheduler.Start(seat.rank, &World::Enter, &seat, STACK_BYTES);
    return scheduler.Run();
  }

  SimulatedNetwork network;
  RankScheduler scheduler;

 private:
  struct Seat {
    World* world = nullptr;
    int32_t rank = 0;
    std::unique_ptr<SimulatedTransport> transport;
    Body body;
  };

  static void Enter(void* argument) {
    Seat& seat = *static_cast<Seat*>(argument);
    int argc = 0;
    char* none[] = {nullptr};
    char** argv = none;
    VirtualClock& clock = seat.world->scheduler.Clock(seat.rank);
    {
      Communicator communicator(*seat.transport, clock, argc, argv, 1 << 16, BUFFER_BYTES,
                                BUFFER_BYTES);
      if (seat.body) seat.body(communicator, clock);
    }
    seat.world->network.RankEnded(seat.rank);
  }

  std::vector<Seat> seats;
};

// Polls until a message is queued and takes it.
Message* Receive(Communicator& communicator) {
  Message* message = nullptr;
  while (!communicator.NextMessage(message)) communicator.Poll();
  return message;
}

void SendNumber(Communicator& communicator, int32_t destination, int32_t number) {
  uint8_t payload[4];
  codec::PutI32(payload, number);
  SendPayload(communicator, TEST_MESSAGE, destination, payload, sizeof payload);
}

TEST(SimulatedNetworkTest, AMessageIsSeenAtTheFirstProbeAfterItsArrival) {
  NetworkModel model;
  model.latencyNs = 2000;
  CostModel costs;
  World world(2, model, costs);
  int64_t sentAt = -1;
  int64_t foundAt = -1;
  int64_t answeredAt = -1;
  world.Run(0, [&](Communicator& communicator, VirtualClock& clock) {
    SendHeaderOnly(communicator, TEST_MESSAGE, 1);
    sentAt = clock.Now();
    communicator.Release(Receive(communicator));
    answeredAt = clock.Now();
  });
  world.Run(1, [&](Communicator& communicator, VirtualClock& clock) {
    Message* message = nullptr;
    while (!communicator.NextMessage(message)) {
      foundAt = clock.Now() + costs.probeNs;  // the time of the next probe
      communicator.Poll();
    }
    communicator.Release(message);
    SendHeaderOnly(communicator, TEST_ANSWER_MESSAGE, 0);
  });
  ASSERT_TRUE(world.RunAll());
  const int64_t arrival = sentAt + model.latencyNs + int64_t(model.wireNsPerByte * 24);
  EXPECT_GE(foundAt, arrival);
  EXPECT_LT(foundAt, arrival + costs.probeNs);
  // There and back: two latencies and the costs of one send and one receive at each end.
  EXPECT_GE(answeredAt, 2 * model.latencyNs + 2 * costs.sendNs + 2 * costs.receiveNs);
  EXPECT_LT(answeredAt,
            2 * model.latencyNs + 2 * costs.sendNs + 2 * costs.receiveNs + 8 * costs.probeNs);
  const KindTotals& tests = world.network.Totals().at(TEST_MESSAGE);
  EXPECT_EQ(tests.messages, 1u);
  EXPECT_EQ(tests.bytes, uint64_t(MESSAGE_HEADER_BYTES));
}

// Two senders to one receiver under heavy jitter: each sender's numbers come in order, and the
// interleaving of the two is the seed's.
std::vector<int32_t> Interleaving(uint64_t seed) {
  NetworkModel model;
  model.latencyNs = 1000;
  model.jitterNs = 20000;
  model.seed = seed;
  CostModel costs;
  World world(3, model, costs);
  constexpr int32_t COUNT = 200;
  std::vector<int32_t> received;
  for (int32_t sender = 0; sender < 2; ++sender) {
    world.Run(sender, [sender](Communicator& communicator, VirtualClock&) {
      for (int32_t i = 0; i < COUNT; ++i) SendNumber(communicator, 2, sender * 1000 + i);
    });
  }
  world.Run(2, [&](Communicator& communicator, VirtualClock&) {
    while (received.size() < size_t(2 * COUNT)) {
      Message* message = Receive(communicator);
      received.push_back(codec::GetI32(message->data));
      communicator.Release(message);
    }
  });
  EXPECT_TRUE(world.RunAll());
  return received;
}

TEST(SimulatedNetworkTest, EachPairKeepsItsOrderAndTheSeedPicksTheInterleaving) {
  const std::vector<int32_t> first = Interleaving(1);
  ASSERT_EQ(first.size(), 400u);
  int32_t next[2] = {0, 1000};
  for (int32_t number : first) {
    const int32_t sender = number / 1000;
    EXPECT_EQ(number, next[sender]) << "out of order from rank " << sender;
    next[sender] = number + 1;
  }
  EXPECT_EQ(Interleaving(1), first);
  EXPECT_NE(Interleaving(2), first);
}

// A busy rank looks for messages only at its service points: it meets a message at the first one
// after the message arrived, whatever the host order in which the two ranks ran; when the library
// needs a call to take a message in before it reports it, at the second.
TEST(SimulatedNetworkTest, ABusyRankMeetsAMessageAtItsNextServicePoint) {
  for (int32_t calls : {1, 2}) {
    NetworkModel model;
    model.latencyNs = 1000;
    model.progressCallsToNotice = calls;
    CostModel costs;
    World world(2, model, costs);
    constexpr int64_t STEP_NS = 64000;  // the search between two service points
    int64_t sentAt = -1;
    int64_t metAt = -1;
    world.Run(0, [&](Communicator& communicator, VirtualClock& clock) {
      clock.Pause(100000);
      SendHeaderOnly(communicator, TEST_MESSAGE, 1);
      sentAt = clock.Now();
    });
    world.Run(1, [&](Communicator& communicator, VirtualClock& clock) {
      Message* message = nullptr;
      while (!communicator.NextMessage(message)) {
        clock.Spend(STEP_NS, CostKind::NODES);
        communicator.Poll();
      }
      metAt = clock.Now();
      communicator.Release(message);
    });
    ASSERT_TRUE(world.RunAll());
    const int64_t arrival = sentAt + model.latencyNs;
    // Service points fall at k x (step + probe); the message is met at the first (or second) at
    // or after its arrival, and taken there.
    const int64_t period = STEP_NS + costs.probeNs;
    const int64_t point = ((arrival + period - 1) / period + (calls - 1)) * period;
    EXPECT_GE(metAt, point) << calls << " call(s)";
    // Poll probes once more after the receive.
    EXPECT_LT(metAt, point + costs.receiveNs + 2 * costs.probeNs) << calls << " call(s)";
  }
}

TEST(SimulatedNetworkTest, APauseMovesOnlyItsRanksClock) {
  NetworkModel model;
  CostModel costs;
  World world(2, model, costs);
  int64_t woke = -1;
  int64_t otherAtEnd = -1;
  world.Run(0, [&](Communicator&, VirtualClock& clock) {
    clock.Pause(5000000000);  // five virtual seconds
    woke = clock.Nanoseconds();
  });
  world.Run(1, [&](Communicator&, VirtualClock& clock) {
    clock.Pause(1000);
    otherAtEnd = clock.Nanoseconds();
  });
  ASSERT_TRUE(world.RunAll());
  EXPECT_EQ(woke, 5000000000);
  EXPECT_EQ(otherAtEnd, 1000);
}

// A large send completes only once its receiver has taken it (and the answer has come back); a
// small one at once.
TEST(SimulatedNetworkTest, ALargeSendCompletesWhenTaken) {
  NetworkModel model;
  model.latencyNs = 1000;
  model.eagerBytes = 4096;
  CostModel costs;
  World world(2, model, costs);
  int64_t completedAt = -1;
  int64_t takenAt = -1;  // after the receive's own cost
  world.Run(0, [&](Communicator& communicator, VirtualClock& clock) {
    std::vector<uint8_t> payload(10000, 7);
    SendPayload(communicator, TEST_MESSAGE, 1, payload.data(), int32_t(payload.size()));
    while (communicator.SendsInFlight() > 0) communicator.Poll();
    completedAt = clock.Now();
  });
  world.Run(1, [&](Communicator& communicator, VirtualClock& clock) {
    clock.Pause(50000);
    communicator.Release(Receive(communicator));
    takenAt = clock.Now();
  });
  ASSERT_TRUE(world.RunAll());
  // The receiver looks after its pause; the answer takes one latency back.
  EXPECT_GT(completedAt, 50000 + model.latencyNs);
  EXPECT_LT(completedAt, takenAt + model.latencyNs);
}

}  // namespace
}  // namespace quorvane::simulation
