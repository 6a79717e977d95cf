// Serving from inside a search step, and the table sharing it carries: work requests answered and
// table stores applied at once, every other message left queued in its order; deep job-search
// entries sent to every other process under a key that lands where the sender's entry did.
#include "distributed/request_service.h"

#include "distributed/handler_fixture.h"
#include "distributed/table_handlers.h"
#include "distributed/table_sharing.h"
#include "distributed/wire/table_messages.h"
#include "distributed/wire/table_stores_message.h"
#include "search/search_hooks.h"
#include "search/search_stats.h"

namespace quorvane {
namespace {

constexpr Move G1F3{0x76, 0x55, 0};

class RequestServiceTest : public HandlerTest {
 protected:
  static void Inject(int32_t tag, int32_t source, int32_t workId = 0,
                     const std::vector<uint8_t>& payload = {}) {
    loopback::InjectMessage(MessageHeader{tag, 0, source, 0, workId, 0}, payload);
  }
  static HandlerContext ContextOf(void* role, Communicator&) {
    return static_cast<RequestServiceTest*>(role)->Context();
  }
};

TEST_F(RequestServiceTest, RequestsAndStoresAreServedTheRestWaitsInOrder) {
  ChessJob* job = NewJob();
  job->stack.Push(LoopNode(0, NODE_AWAIT_CHILD, 1, 4));
  Inject(STOP_MESSAGE, 2, 7);
  Inject(WORK_REQUEST_MESSAGE, 2);
  Inject(TABLE_STORE_MESSAGE, 2, 0,
         TableStorePayload(0x1111222233334444ull, G1F3, 55, 6, BOUND_EXACT));
  Inject(NEW_SEARCH_MESSAGE, 0, 8);
  Inject(WORK_REQUEST_MESSAGE, 1);

  ServeUrgentMessages(Context());

  const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Header().tag, WORK_MESSAGE);
  EXPECT_EQ(sent[0].destination, 2);
  EXPECT_EQ(sent[1].Header().tag, WORK_MESSAGE);
  EXPECT_EQ(sent[1].destination, 1);
  EXPECT_EQ(counters.requestsAnsweredEarly, 2u);

  TableProbeResult probe{0, 0, BOUND_NONE, NoMove(), 0, 0, NoMove()};
  table->Probe(0x1111222233334444ull, 0, 0, WHITE, 0, probe);
  EXPECT_EQ(probe.bound, BOUND_EXACT);
  EXPECT_EQ(probe.score, 55);

  Message* left = nullptr;
  ASSERT_TRUE(comm->NextMessage(left));
  EXPECT_EQ(left->header.tag, STOP_MESSAGE);
  EXPECT_EQ(left->header.workId, 7);
  comm->Release(left);
  ASSERT_TRUE(comm->NextMessage(left));
  EXPECT_EQ(left->header.tag, NEW_SEARCH_MESSAGE);
  comm->Release(left);
  EXPECT_FALSE(comm->NextMessage(left));
}

TEST_F(RequestServiceTest, DeepEntriesGoToEveryOtherRankAndLandWhereTheSendersDid) {
  Join(4, 2);
  constexpr uint64_t KEY = 0x0123456789abcdefull;
  struct Case {
    uint8_t castling, enPassant;
    int side;
  };
  for (const Case& c : {Case{15, 0, WHITE}, Case{5, 3, BLACK}, Case{0, 0, BLACK}}) {
    EXPECT_FALSE(ShareTableStore(*comm, KEY, c.castling, c.enPassant, c.side, G1F3, BOUND_LOWER,
                                 -30, int16_t(SHARED_STORE_DEPTH - 1)));
    EXPECT_TRUE(loopback::TakeSent().empty()) << "shallow entries stay local";

    ASSERT_TRUE(ShareTableStore(*comm, KEY, c.castling, c.enPassant, c.side, G1F3, BOUND_LOWER, -30,
                                SHARED_STORE_DEPTH));
    const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
    ASSERT_EQ(sent.size(), 3u);
    std::vector<int32_t> destinations;
    for (const loopback::SentMessage& m : sent) {
      destinations.push_back(m.destination);
      EXPECT_EQ(m.Header().tag, TABLE_STORE_MESSAGE);
      EXPECT_EQ(m.Header().source, 2);
    }
    EXPECT_EQ(destinations, (std::vector<int32_t>{0, 1, 3}));

    // The receiver's handler stores it; a probe with the position's own key finds it.
    TranspositionTable receiver(1 << 16);
    HandlerContext context = Context();
    context.table = &receiver;
    const std::vector<uint8_t> payload = sent[0].Payload();
    std::vector<uint8_t> bytes(payload.begin(), payload.end());
    HandleTableMessage(context, Incoming(TABLE_STORE_MESSAGE, 2, bytes));
    TableProbeResult probe{0, 0, BOUND_NONE, NoMove(), 0, 0, NoMove()};
    receiver.Probe(KEY, c.castling, c.enPassant, c.side, 0, probe);
    EXPECT_EQ(probe.bound, BOUND_LOWER);
    EXPECT_EQ(probe.score, -30);
    EXPECT_EQ(probe.depth, SHARED_STORE_DEPTH);
    EXPECT_TRUE(SameSquares(probe.move, G1F3));
  }
}

// Past WIDE_SHARING_RANKS processes only deeper entries are shared, whatever the transport, and
// no sequential top store; up to it the depth is the transport's.
TEST_F(RequestServiceTest, ManyRanksShareOnlyDeeperEntries) {
  struct Case {
    int32_t ranks;
    int64_t probeCostNs;
    int16_t depth;
  };
  for (const Case& c : {Case{2, 0, SEQUENTIAL_SHARED_DEPTH}, Case{14, 100, SEQUENTIAL_SHARED_DEPTH},
                        Case{64, 2000, SHARED_STORE_DEPTH}, Case{256, 100, SEQUENTIAL_SHARED_DEPTH},
                        Case{257, 100, WIDE_SHARED_DEPTH}, Case{1024, 2000, WIDE_SHARED_DEPTH}}) {
    EXPECT_EQ(LeastSharedDepth(c.ranks, c.probeCostNs), c.depth) << c.ranks << " " << c.probeCostNs;
  }

  // So many processes own the table (OWNED_TABLE_RANKS): the wide rule gives way to the owned
  // depth, and an entry goes to one owner at most instead of every other process.
  constexpr int32_t RANKS = WIDE_SHARING_RANKS + 1;
  Join(RANKS, 5);
  ASSERT_TRUE(TableOwned(RANKS));
  EXPECT_TRUE(ShareTableStore(*comm, 0x42, 0, 0, WHITE, G1F3, BOUND_LOWER, 7,
                              int16_t(WIDE_SHARED_DEPTH - 1)));
  EXPECT_LE(loopback::TakeSent().size(), 1u);
  ASSERT_TRUE(ShareTableStore(*comm, 0x42, 0, 0, WHITE, G1F3, BOUND_LOWER, 7, WIDE_SHARED_DEPTH));
  EXPECT_LE(loopback::TakeSent().size(), 1u);

  SharedStores shares;
  shares.SetLeastDepth(SharedDepthFor(*comm));
  EXPECT_FALSE(shares.Add(*comm, 1, 0x43, 0, 0, WHITE, G1F3, BOUND_EXACT, 0,
                          int16_t(SEQUENTIAL_SHARED_DEPTH - 1)));
  EXPECT_TRUE(shares.Add(*comm, 1, 0x44, 0, 0, WHITE, G1F3, BOUND_EXACT, 0, WIDE_SHARED_DEPTH));
  shares.Send(*comm);
  EXPECT_LE(loopback::TakeSent().size(), 1u);
}

// Past OWNED_TABLE_RANKS processes a shared store and the job search's probe go to the owner of
// the entry only (nothing when that is this process); up to it, and so on one machine, a store
// goes to every other process and no probe is sent.
TEST_F(RequestServiceTest, PastTheOwnedThresholdStoresAndProbesGoToTheOwnerOnly) {
  EXPECT_FALSE(TableOwned(14));
  EXPECT_FALSE(TableOwned(OWNED_TABLE_RANKS));
  EXPECT_TRUE(TableOwned(OWNED_TABLE_RANKS + 1));
  for (const int32_t r : {0, 5, 63}) EXPECT_EQ(TableOwner(uint64_t(r + 64) << 32 | 7, 64), r);

  constexpr int32_t SELF = 5;
  policy = WorkPolicy::ADAPTIVE;
  for (const int32_t ranks : {14, OWNED_TABLE_RANKS, OWNED_TABLE_RANKS + 1, 64, 257}) {
    Join(ranks, SELF);
    const bool owned = ranks > OWNED_TABLE_RANKS;
    EXPECT_EQ(SharedDepthFor(*comm),
              owned || ranks <= WIDE_SHARING_RANKS ? SEQUENTIAL_SHARED_DEPTH : WIDE_SHARED_DEPTH);
    // A key owned by another process and one owned by this one.
    uint64_t other = 0;
    uint64_t own = 0;
    for (uint64_t k = 1; k < 100000 && (other == 0 || own == 0); ++k) {
      const uint64_t key = k * 0x9E3779B97F4A7C15ull;
      const int32_t owner = TableOwner(SharedTableKey(key, 0, 0, WHITE), ranks);
      (owner == SELF ? own : other) = key;
    }
    ASSERT_NE(other, 0u);
    ASSERT_NE(own, 0u);
    const int32_t otherOwner = TableOwner(SharedTableKey(other, 0, 0, WHITE), ranks);

    ASSERT_TRUE(ShareTableStore(*comm, other, 0, 0, WHITE, G1F3, BOUND_LOWER, 7, 8));
    std::vector<loopback::SentMessage> sent = loopback::TakeSent();
    ASSERT_EQ(sent.size(), owned ? 1u : size_t(ranks - 1)) << ranks;
    EXPECT_EQ(sent[0].Header().tag, TABLE_STORE_MESSAGE);
    if (owned) {
      EXPECT_EQ(sent[0].destination, otherOwner) << ranks;
    }
    ShareTableStore(*comm, own, 0, 0, WHITE, G1F3, BOUND_LOWER, 7, 8);
    EXPECT_EQ(loopback::TakeSent().size(), owned ? 0u : size_t(ranks - 1)) << ranks;

    SharedStores shares;
    shares.SetLeastDepth(SharedDepthFor(*comm));
    ASSERT_TRUE(shares.Add(*comm, 1, other, 0, 0, WHITE, G1F3, BOUND_EXACT, 0, 8));
    EXPECT_EQ(shares.Pending(), owned ? 0 : 1) << ranks;
    shares.Send(*comm);
    sent = loopback::TakeSent();
    ASSERT_EQ(sent.size(), owned ? 1u : size_t(ranks - 1)) << ranks;
    EXPECT_EQ(sent[0].Header().tag, owned ? TABLE_STORE_MESSAGE : TABLE_STORES_MESSAGE);
    if (owned) {
      EXPECT_EQ(sent[0].destination, otherOwner) << ranks;
    }

    EXPECT_EQ(AskTableOwner(*comm, other, 0, 0, WHITE, 77), owned) << ranks;
    sent = loopback::TakeSent();
    ASSERT_EQ(sent.size(), owned ? 1u : 0u) << ranks;
    if (owned) {
      EXPECT_EQ(sent[0].destination, otherOwner);
      EXPECT_EQ(sent[0].Header().tag, TABLE_PROBE_MESSAGE);
      TableProbeMessage probe;
      const std::vector<uint8_t> payload = sent[0].Payload();
      ASSERT_TRUE(DecodeTableProbe(payload.data(), int32_t(payload.size()), &probe));
      EXPECT_EQ(probe.key, SharedTableKey(other, 0, 0, WHITE));
      EXPECT_EQ(probe.probeId, 77);
    }
    EXPECT_FALSE(AskTableOwner(*comm, own, 0, 0, WHITE, 78));
    EXPECT_TRUE(loopback::TakeSent().empty());

    // The role installs the ask hook only past the threshold, and removes it.
    {
      RoleService service;
      service.Install(search, *comm, policy, this, &RequestServiceTest::ContextOf);
      EXPECT_EQ(search.ask.ask != nullptr, owned) << ranks;
      EXPECT_EQ(search.AskTable(other, 0, 0, WHITE, 79), owned) << ranks;
      EXPECT_EQ(loopback::TakeSent().size(), owned ? 1u : 0u) << ranks;
    }
    EXPECT_EQ(search.ask.ask, nullptr);
  }
}

// The service hook looks for messages no sooner than SERVICE_GAP_PROBES probes' time after its
// last look: where a probe costs nothing it serves at every call, where one costs a second a
// request that comes right after an answer waits for a later look.
TEST_F(RequestServiceTest, TheServiceLooksNoSoonerThanTheProbesCostAllows) {
  policy = WorkPolicy::ADAPTIVE;
  struct Case {
    int64_t probeCostNs;
    bool servedAgainAtOnce;
  };
  for (const Case& c : {Case{0, true}, Case{1'000'000'000, false}}) {
    Join(3, 0, c.probeCostNs);
    ASSERT_EQ(comm->ProbeCostNs(), c.probeCostNs);
    {
      RoleService service;
      service.Install(search, *comm, policy, this, &RequestServiceTest::ContextOf);
      ASSERT_NE(search.service.call, nullptr);
      Inject(WORK_REQUEST_MESSAGE, 1);
      search.service.call(search.service.owner);
      EXPECT_EQ(loopback::TakeSent().size(), 1u) << "the first look serves";
      Inject(WORK_REQUEST_MESSAGE, 2);
      search.service.call(search.service.owner);
      EXPECT_EQ(loopback::TakeSent().size(), c.servedAgainAtOnce ? 1u : 0u) << c.probeCostNs;
      EXPECT_EQ(loopback::PendingIncoming(), c.servedAgainAtOnce ? 0 : 1) << c.probeCostNs;
    }
    EXPECT_EQ(search.service.call, nullptr);
  }
}

// Over a cheap transport the sequential search's top stores are shared too; over a dear one (a
// network) only the job search's, as from every transport.
TEST_F(RequestServiceTest, SequentialTopStoresAreSharedOnlyWhereMessagesAreCheap) {
  policy = WorkPolicy::ADAPTIVE;
  struct Case {
    int64_t probeCostNs;
    bool shared;
  };
  for (const Case& c : {Case{0, true}, Case{CHEAP_PROBE_NS, true}, Case{CHEAP_PROBE_NS + 1, false},
                        Case{2000, false}}) {
    Join(3, 1, c.probeCostNs);
    {
      RoleService service;
      service.Install(search, *comm, policy, this, &RequestServiceTest::ContextOf);
      const auto sentRecords = [&] {
        service.Tick();
        ++search.nodeSerial;
        service.Tick();
        service.Tick();  // the search stood still since the last look: the batch goes
        std::vector<int32_t> counts;
        for (const loopback::SentMessage& m : loopback::TakeSent()) {
          int32_t count = 0;
          const std::vector<uint8_t> payload = m.Payload();
          EXPECT_TRUE(DecodeTableStoresCount(payload.data(), m.Header().length, &count));
          counts.push_back(count);
        }
        return counts;
      };
      search.OfferSequentialStore(0x77, 0, 0, WHITE, G1F3, BOUND_UPPER, -5,
                                  int16_t(SEQUENTIAL_SHARED_DEPTH - 1));
      search.OfferSequentialStore(0x78, 0, 0, WHITE, G1F3, BOUND_UPPER, -5,
                                  SEQUENTIAL_SHARED_DEPTH);
      EXPECT_EQ(sentRecords(), c.shared ? (std::vector<int32_t>{1, 1}) : std::vector<int32_t>{})
          << c.probeCostNs;
      search.OfferStore(0x79, 0, 0, WHITE, G1F3, BOUND_LOWER, 5, SHARED_STORE_DEPTH);
      EXPECT_EQ(sentRecords(), (std::vector<int32_t>{1, 1})) << c.probeCostNs;
    }
    EXPECT_EQ(search.share.sequentialDepth, NO_SEQUENTIAL_SHARES);
  }
}

// The search's stores go out gathered: when the batch is full, when its first entry has waited
// long enough, or when the search has not moved since the last look; the receiver stores them all.
TEST_F(RequestServiceTest, GatheredStoresGoOutFullLateOrWhenTheSearchStandsStill) {
  Join(3, 1);
  SharedStores shares;
  const auto add = [&](int k) {
    return shares.Add(*comm, search.nodeSerial, 0x5000 + uint64_t(k), 0, 0, WHITE, G1F3,
                      BOUND_EXACT, int16_t(k), SHARED_STORE_DEPTH);
  };
  EXPECT_FALSE(shares.Add(*comm, search.nodeSerial, 1, 0, 0, WHITE, G1F3, BOUND_EXACT, 0,
                          int16_t(SHARED_STORE_DEPTH - 1)));
  for (int k = 0; k < TABLE_STORES_MAX - 1; ++k) ASSERT_TRUE(add(k));
  EXPECT_TRUE(loopback::TakeSent().empty());
  ASSERT_TRUE(add(TABLE_STORES_MAX - 1));
  std::vector<loopback::SentMessage> sent = loopback::TakeSent();
  ASSERT_EQ(sent.size(), 2u) << "one batch to each other rank";
  EXPECT_EQ(sent[0].destination, 0);
  EXPECT_EQ(sent[1].destination, 2);
  EXPECT_EQ(sent[0].Header().tag, TABLE_STORES_MESSAGE);
  EXPECT_EQ(sent[0].Header().length, TABLE_STORES_MAX_BYTES);
  EXPECT_EQ(shares.Pending(), 0);

  TranspositionTable receiver(1 << 16);
  HandlerContext context = Context();
  context.table = &receiver;
  EXPECT_TRUE(HandleTableMessage(context, Incoming(TABLE_STORES_MESSAGE, 1, sent[0].Payload())));
  for (int k = 0; k < TABLE_STORES_MAX; ++k) {
    TableProbeResult probe{0, 0, BOUND_NONE, NoMove(), 0, 0, NoMove()};
    receiver.Probe(0x5000 + uint64_t(k), 0, 0, WHITE, 0, probe);
    EXPECT_EQ(probe.bound, BOUND_EXACT) << k;
    EXPECT_EQ(probe.score, k) << k;
  }
  HandleTableMessage(context, Incoming(TABLE_STORES_MESSAGE, 1, std::vector<uint8_t>(20, 0)));
  EXPECT_TRUE(LogHas(1, "protocol error: table stores of 20 bytes from 1 refused\n")) << Log(1);

  // Due by age: the first entry's serial against SHARE_FLUSH_NODES; due by standing still.
  const uint32_t serial = search.nodeSerial;
  shares.SendIfDue(*comm, serial);
  ASSERT_TRUE(add(0));
  shares.SendIfDue(*comm, serial + 1);
  shares.SendIfDue(*comm, serial + SHARE_FLUSH_NODES - 1);
  EXPECT_TRUE(loopback::TakeSent().empty()) << "young and the search moves";
  shares.SendIfDue(*comm, serial + SHARE_FLUSH_NODES);
  sent = loopback::TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Header().length, TableStoresBytes(1));
  ASSERT_TRUE(add(1));
  shares.SendIfDue(*comm, serial + SHARE_FLUSH_NODES + 5);
  shares.SendIfDue(*comm, serial + SHARE_FLUSH_NODES + 5);
  EXPECT_EQ(loopback::TakeSent().size(), 2u) << "the search stood still";
}

}  // namespace
}  // namespace quorvane
