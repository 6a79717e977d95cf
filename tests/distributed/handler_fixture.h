#pragma once
// Shared set-up of the distributed-search tests: a communicator on the loopback transport, a job
// list with hand-built or searched stacks, the giver state a handler context needs, and a scratch
// working directory with an "Error" directory so diagnostic logs can be read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "distributed/handler_context.h"
#include "distributed/job_stopping.h"
#include "distributed/wire/table_messages.h"
#include "distributed/wire/work_message.h"
#include "distributed/work_policy.h"
#include "frame/communicator.h"
#include "frame/message.h"
#include "position/movegen.h"
#include "position/setup.h"
#include "search/chess_job.h"
#include "search/node_stack.h"
#include "search/search_node.h"
#include "search/transposition_table.h"
#include "support/loopback_transport.h"

namespace quorvane {

class HandlerTest : public testing::Test {
 protected:
  void SetUp() override {
    previous = std::filesystem::current_path();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvane-handlers-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    std::filesystem::current_path(scratch);
    std::filesystem::create_directory("Error");
    // The tests of the protocol's own rules run under them; a test of the adaptive rules says so.
    policy = WorkPolicy::CLASSIC;
    table = std::make_unique<TranspositionTable>(1 << 16);
    searchJob.searchTag = 17;
    searchJob.searchId = 5;
    Join(3, 0);
  }

  void TearDown() override {
    while (!jobs.Empty()) {
      ChessJob* job = ChessJob::FromJob(jobs.Front());
      jobs.Remove(job);
      GiveBackJob(job);
    }
    comm.reset();
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  }

  // A fresh world of `size` with this process as `rank`, whose probes cost `probeCostNs`.
  void Join(int32_t size, int32_t rank, int64_t probeCostNs = 0) {
    comm.reset();
    loopback::Reset(size, rank);
    loopback::SetProbeCostNs(probeCostNs);
    comm = std::make_unique<Communicator>(LinkedTransport(), SteadyRankClock(), commandLine.argc,
                                          commandLine.argv, 1 << 16, 108000, 108000);
    loopback::TakeSent();
  }

  HandlerContext Context() {
    HandlerContext context;
    context.communicator = comm.get();
    context.policy = policy;
    context.jobs = &jobs;
    context.table = table.get();
    context.searchPosition = &searchJob;
    context.workIds = &workIds;
    context.buffers = &buffers;
    context.counters = &counters;
    return context;
  }

  // A job at the head of the list, linked to the communicator, with an empty stack.
  ChessJob* NewJob() {
    ChessJob* job = TakeJob();
    job->context = &search;
    StopThrough(search, *comm);
    job->searchId = searchJob.searchId;
    job->baseSearchId = searchJob.searchId;
    jobs.PushFront(job);
    return job;
  }

  // A job loaded from FEN text (the game history lives in the fixture).
  ChessJob* NewJobAt(const char* fen, int16_t seqThreshold = 3) {
    ChessJob* job = NewJob();
    const char* reason = nullptr;
    EXPECT_TRUE(SetupFen(job->pos, fen, "", history, GAME_HISTORY_CAPACITY, &reason)) << reason;
    job->pvTable.Clear();
    job->seqThreshold = seqThreshold;
    return job;
  }

  // A hand-built node in the move loop with `moveCount` made-up moves (captures already merged):
  // nothing given away, nothing counted. Its slots point into the fixture.
  SearchNode* LoopNode(int16_t ply, int32_t state, int32_t current, int32_t moveCount) {
    SearchNode* n = TakeNode();
    n->ply = ply;
    n->state = state;
    n->current = current;
    n->moveCount = moveCount;
    n->captureCount = 0;
    n->moveList = n->quietMoves;
    for (int32_t j = 0; j < MAX_MOVES; ++j) {
      n->quietMoves[j] = Move{uint8_t(0x60 + j % 8), uint8_t(0x40 + j % 8), uint16_t(j)};
      n->remoteId[j] = REMOTE_NOT_GIVEN;
      n->remoteRank[j] = 0;
      n->childNodes[j] = 0;
    }
    n->currentMove = current >= 0 ? n->quietMoves[current] : NoMove();
    n->alpha = -100;
    n->beta = 100;
    n->entryAlpha = n->alpha;
    n->entryBeta = n->beta;
    n->nwAlpha = 20;
    n->nwBeta = 21;
    n->searchedNwAlpha = 20;
    n->bestScore = 20;
    n->depth = 6;
    n->nullDepth = 3;
    n->nodeType = 2;
    n->side = WHITE;
    n->legalCount = current;
    n->givingSlots = FIRST_GIVING_SLOTS;
    n->tableBound = BOUND_NONE;
    n->ownNodes = 0;
    n->carryA = 11;
    n->carryB = 22;
    n->flags = 0;
    n->parentFlags = 64;
    n->extraA = 0;
    n->extraB = 0;
    n->tableAuxMove = NoMove();
    n->probeId = 0;
    n->parentCount = parentCounters;
    n->resultSlot = &resultSlot;
    n->bestOut = &bestOut;
    return n;
  }

  // A search root as the master makes it (after a null move, so never extended or nulled).
  SearchNode* PushRoot(ChessJob* job, int16_t alpha, int16_t beta, int16_t depth, int16_t ply = 0) {
    RootNodeSetup setup{};
    setup.alpha = alpha;
    setup.beta = beta;
    setup.depth = depth;
    setup.ply = ply;
    setup.nodeType = ROOT_NODE_TYPE;
    setup.side = job->pos.sideToMove;
    setup.parentCount = parentCounters;
    setup.moveIn = &rootMoveIn;
    setup.bestOut = &bestOut;
    setup.resultSlot = &resultSlot;
    SearchNode* root = MakeRootNode(setup);
    job->stack.Push(root);
    return root;
  }

  static int StackSize(const ChessJob* job) {
    int size = 0;
    for (const NodeLink* link = job->stack.first; link != nullptr; link = link->up) ++size;
    return size;
  }
  // The node `k` places above the bottom of the job's stack.
  static SearchNode* NodeAt(const ChessJob* job, int k) {
    const NodeLink* link = job->stack.first;
    for (int i = 0; i < k && link != nullptr; ++i) link = link->up;
    return link != nullptr ? link->node : nullptr;
  }
  // Steps the job search until `done` holds (true) or the step budget runs out (false).
  template <typename Done>
  bool StepUntil(ChessJob* job, Done done, int budget = 200000) {
    for (int i = 0; i < budget; ++i) {
      if (done()) return true;
      if (job->stack.Empty()) return false;
      job->StepJob(&job->stack, table.get());
    }
    return false;
  }
  // Marks up to `count` moves after the current one as held by ranks 1 and 2.
  static void GiveAway(SearchNode* n, int32_t firstId, int count) {
    const int32_t total = n->moveCount + n->captureCount;
    for (int k = 0; k < count && n->current + 1 + k < total; ++k) {
      const int32_t j = n->current + 1 + k;
      n->remoteId[j] = firstId + k;
      n->remoteRank[j] = 1 + (k % 2);
    }
  }

  // A message as the communicator hands it to a handler; the payload stays in the fixture.
  Message Incoming(int32_t tag, int32_t source, std::vector<uint8_t> payload = {},
                   int32_t workId = 0, int32_t searchId = 0) {
    payloads.push_back(std::move(payload));
    std::vector<uint8_t>& bytes = payloads.back();
    Message m;
    m.header = MessageHeader{tag, int32_t(bytes.size()), source, comm->Rank(), workId, searchId};
    m.data = bytes.empty() ? nullptr : bytes.data();
    return m;
  }

  // Work for child `childIndex` of a root at ply 0 of search `searchId` (also the search its path
  // starts from), whose move is e2e4.
  static WorkMessage RootWork(int32_t workId, int32_t childIndex = 2, int32_t searchId = 5) {
    WorkMessage w;
    w.workId = workId;
    w.fatherPly = 0;
    w.fatherDepth = 5;
    w.fatherNullDepth = 2;
    w.fatherAlpha = -100;
    w.fatherBeta = 100;
    w.fatherNwAlpha = 10;
    w.fatherNwBeta = 11;
    w.fatherBestScore = 30;
    w.fatherState = NODE_AWAIT_CHILD;
    w.lastPathIndex = 0;
    w.childIndex = childIndex;
    w.fatherNodeType = 1;
    w.fatherCarryA = 3;
    w.fatherCarryB = 4;
    w.searchTag = 19;
    w.searchId = searchId;
    w.baseSearchId = searchId;
    w.fatherFlags = 64;
    w.fatherParentFlags = 0;
    w.fatherTableAuxMove = NoMove();
    w.fatherCurrentMove = NoMove();
    w.fatherHandle = 4242;
    w.path[0] = Move{0x64, 0x44, MOVE_PAWN};  // e2e4
    return w;
  }

  Message WorkFrom(int32_t giver, const WorkMessage& w) {
    std::vector<uint8_t> payload(WORK_MAX_BYTES);
    payload.resize(size_t(EncodeWorkMessage(w, payload.data())));
    return Incoming(WORK_MESSAGE, giver, payload);
  }

  // What was sent since the last look, table stores left out: at most one message (nullopt: none).
  static std::optional<loopback::SentMessage> OnlySentBesidesTableStores() {
    std::vector<loopback::SentMessage> other;
    for (loopback::SentMessage& m : loopback::TakeSent()) {
      const int32_t tag = m.Header().tag;
      if (tag != TABLE_STORE_MESSAGE && tag != TABLE_STORES_MESSAGE) other.push_back(std::move(m));
    }
    EXPECT_LE(other.size(), 1u);
    if (other.empty()) return std::nullopt;
    return other[0];
  }

  static std::vector<uint8_t> TableStorePayload(uint64_t key, Move move, int16_t score,
                                                int8_t depth, uint8_t bound) {
    TableStoreMessage m;
    m.key = key;
    m.tableMove = move;
    m.tableScore = score;
    m.tableDepth = depth;
    m.tableBound = bound;
    std::vector<uint8_t> bytes(TABLE_STORE_BYTES);
    EncodeTableStore(m, bytes.data());
    return bytes;
  }

  static std::vector<loopback::SentMessage> SentWithTag(
      const std::vector<loopback::SentMessage>& sent, int32_t tag) {
    std::vector<loopback::SentMessage> out;
    for (const loopback::SentMessage& m : sent) {
      if (m.Header().tag == tag) out.push_back(m);
    }
    return out;
  }

  static std::string Log(int rank) {
    std::ifstream in("Error/SFehler" + std::to_string(rank), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static bool LogHas(int rank, const std::string& text) {
    return Log(rank).find(text) != std::string::npos;
  }

  std::filesystem::path previous;
  std::filesystem::path scratch;
  loopback::CommandLine commandLine;
  std::unique_ptr<Communicator> comm;
  std::unique_ptr<TranspositionTable> table;
  SearchContext search;  // the context of the fixture's jobs
  // The policy of the handler context and of the roles a test makes.
  WorkPolicy policy = WorkPolicy::CLASSIC;
  JobList jobs;
  ChessJob searchJob;
  WorkIdCounter workIds;
  HandlerBuffers buffers;
  HandlerCounters counters;
  HistoryEntry history[GAME_HISTORY_CAPACITY] = {};
  uint64_t parentCounters[MAX_MOVES] = {};
  int16_t resultSlot = 0;
  Move bestOut = NoMove();
  Move rootMoveIn = NullMove();
  std::vector<std::vector<uint8_t>> payloads;
};

}  // namespace quorvane
