// Fuzz target: message handling on the master and on a worker. Arbitrary tags, header fields,
// lengths and payloads arrive through the loopback transport and go through the communicator's
// receive path and the role's own dispatch, between loop turns of the role (master: Step with a
// clock that moves one millisecond per turn; worker: the idle step). The input format is in
// message_records.h; a scene can start with a search running, so that work requests, results,
// stops and table answers meet real nodes, and a "patch" flag fills in the identifiers the
// receiver knows (work it gave, jobs it holds, the search it loaded) so that mutated messages
// still reach the deep paths.
//
// Checked after every record: every board being searched, the master's game position and a
// worker's loaded search position are sound; every message the process sent is well-formed for
// its kind (own rank as source, another rank as destination, a payload its decoder accepts).
// At the end the master must come back to idle after "stop", and every stopped job's board must
// be the position it started from (a worker's: its search position).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "distributed/chess_worker.h"
#include "distributed/job_snapshot.h"
#include "distributed/wire/bound_message.h"
#include "distributed/wire/new_search_message.h"
#include "distributed/wire/node_count_message.h"
#include "distributed/wire/result_message.h"
#include "distributed/wire/table_messages.h"
#include "distributed/wire/table_stores_message.h"
#include "distributed/wire/work_message.h"
#include "distributed/wire/work_refused_message.h"
#include "fuzz_support.h"
#include "master/chess_master.h"
#include "master/search_control.h"
#include "message_records.h"
#include "position/movegen.h"
#include "position/notation.h"
#include "position/setup.h"
#include "search/search_node.h"
#include "search/search_stats.h"
#include "support/chess_master_probe.h"
#include "support/fake_rank_clock.h"
#include "support/loopback_transport.h"
#include "support/new_search_payload.h"

namespace {

using namespace quorvane;
using fuzz::Check;
using fuzz::CheckSound;

constexpr uint32_t FUZZ_TABLE_ENTRIES = 1 << 12;
constexpr int WARM_TURNS = 8;     // turns of a running scene before the first record
constexpr int FINAL_TURNS = 200;  // turns a worker's jobs get to finish at the end
constexpr int STOP_ROUNDS = 64;
constexpr int MAX_CONSOLE_LINES = 24;  // console lines a master input may send
constexpr int MAX_TURNS = 1000;        // loop turns an input may ask for
constexpr int32_t SCENE_SEARCH_ID = 3;
// Nodes with more remaining depth are expanded by the job search, one per slice. The engine uses
// 3; 1 keeps each slice short, so that far more messages meet a search per second.
constexpr int16_t SEQ_THRESHOLD = 1;

WallTime fakeNow{1000, 0};
FakeRankClock fakeClock(&fakeNow);

// Run a saved input with QUORVANE_FUZZ_TRACE set to see what arrives, what goes out, and the
// console text.
bool trace = false;

struct Scene {
  bool isWorker = false;
  int32_t size = 2;
  int32_t rank = 0;
  bool running = false;
  const char* fen = nullptr;
};

struct State {
  Scene scene;
  loopback::CommandLine commandLine;
  std::unique_ptr<Communicator> communicator;
  std::unique_ptr<ChessMaster> master;
  std::unique_ptr<ChessWorker> worker;
  std::unique_ptr<TranspositionTable> masterTable;
  std::vector<WorkMessage> workGiven;  // WORK_MESSAGEs the process sent, oldest first
  std::map<const ChessJob*, Position> startedFrom;
  bool workerEnded = false;
};

State* state = nullptr;

JobList& Jobs() {
  return state->scene.isWorker ? state->worker->peer.jobs : state->master->peer.jobs;
}

bool InList(const JobList& list, const ChessJob* job) {
  for (Job* j = list.Front(); j != nullptr; j = j->next) {
    if (ChessJob::FromJob(j) == job) return true;
  }
  return false;
}

// ---- What the process sent ----

void CheckSent(const std::vector<loopback::SentMessage>& messages) {
  State& s = *state;
  for (const loopback::SentMessage& sent : messages) {
    Check(sent.bytes.size() >= std::size_t(MESSAGE_HEADER_BYTES), "sent less than a header");
    const MessageHeader header = sent.Header();
    const std::string what = "tag " + std::to_string(header.tag) + " to " +
                             std::to_string(header.destination) + ", " +
                             std::to_string(header.length) + " bytes";
    const std::vector<uint8_t> payload = sent.Payload();
    Check(header.length == int32_t(payload.size()), "sent length differs from the payload", what);
    // The node-count ring forwards the message it got, source and all.
    if (header.tag != NODE_COUNT_MESSAGE) {
      Check(header.source == s.scene.rank, "sent with another source", what);
    }
    Check(sent.destination == header.destination, "sent to another destination than named", what);
    Check(header.destination >= 0 && header.destination < s.scene.size &&
              header.destination != s.scene.rank,
          "sent to no other rank", what);
    if (trace) dprintf(2, "  sent %s\n", what.c_str());
    const uint8_t* data = payload.data();
    const int32_t length = header.length;
    switch (header.tag) {
      case WORK_MESSAGE: {
        WorkMessage work;
        Check(DecodeWorkMessage(data, length, &work), "sent work does not decode");
        Check(length == WorkMessageLength(work.lastPathIndex), "sent work length");
        s.workGiven.push_back(work);
        break;
      }
      case RESULT_MESSAGE: {
        static ResultMessage result;
        Check(DecodeResultMessage(data, length, &result), "sent result does not decode");
        Check(result.lineLength >= 1 && length == ResultMessageLength(result.lineLength),
              "sent result length");
        break;
      }
      case NEW_SEARCH_MESSAGE: {
        static NewSearchMessage search;
        if (s.scene.isWorker) {
          Check(length == 0, "a worker's acknowledgement carries a payload");
        } else {
          Check(DecodeNewSearchMessage(data, length, &search), "sent search does not decode");
        }
        break;
      }
      case NODE_COUNT_MESSAGE: {
        uint64_t total = 0;
        Check(DecodeNodeCount(data, length, &total), "sent node count does not decode");
        break;
      }
      case TABLE_STORE_MESSAGE: {
        // The adaptive policy shares the job search's stores with the other processes.
        TableStoreMessage store;
        Check(DecodeTableStore(data, length, &store) && length == TABLE_STORE_BYTES,
              "sent table store does not decode");
        break;
      }
      case TABLE_STORES_MESSAGE: {
        int32_t count = 0;
        Check(DecodeTableStoresCount(data, length, &count) && length == TableStoresBytes(count),
              "sent table stores do not decode");
        break;
      }
      case BOUND_MESSAGE: {
        BoundUpdate update;
        Check(DecodeBoundUpdate(data, length, &update) && length == BOUND_BYTES,
              "sent bound update does not decode");
        break;
      }
      case WORK_REFUSED_MESSAGE: {
        // Work that could not be taken goes back to its giver, named as its result would be.
        WorkRefusal refusal;
        Check(DecodeWorkRefusal(data, length, &refusal) && length == WORK_REFUSED_BYTES,
              "sent refusal does not decode");
        break;
      }
      case TABLE_ANSWER_MESSAGE: {
        TableAnswerMessage answer;
        Check(DecodeTableAnswer(data, length, &answer), "sent table answer does not decode");
        break;
      }
      default:
        Check(length == 0, "a header-only kind was sent with a payload");
        break;
    }
  }
}

// ---- The invariants between turns ----

void TrackJobs() {
  State& s = *state;
  for (auto it = s.startedFrom.begin(); it != s.startedFrom.end();) {
    it = InList(Jobs(), it->first) ? std::next(it) : s.startedFrom.erase(it);
  }
  for (Job* j = Jobs().Front(); j != nullptr; j = j->next) {
    const ChessJob* job = ChessJob::FromJob(j);
    if (s.startedFrom.count(job) != 0) continue;
    // A worker's job starts from the search position (its path is played on top of it).
    if (s.scene.isWorker) {
      if (job->fromWork && s.worker->searchLoaded) {
        s.startedFrom.emplace(job, s.worker->searchTemplate.pos);
      }
    } else {
      s.startedFrom.emplace(job, job->pos);
    }
  }
}

bool SameBoard(const Position& a, const Position& b) {
  return std::memcmp(a.boardCells, b.boardCells, sizeof a.boardCells) == 0 &&
         a.hashKey == b.hashKey && a.pawnHashKey == b.pawnHashKey &&
         a.materialKey == b.materialKey && a.sideToMove == b.sideToMove &&
         a.castlingRights == b.castlingRights && a.enPassantFile == b.enPassantFile;
}

void CheckState() {
  State& s = *state;
  CheckSent(loopback::TakeSent());
  for (Job* j = Jobs().Front(); j != nullptr; j = j->next) {
    const ChessJob* job = ChessJob::FromJob(j);
    if (job->stack.Empty()) continue;
    fuzz::CheckSearchBoard(*job, "board of a job being searched");
    int16_t ply = -1;
    for (const NodeLink* link = job->stack.first; link != nullptr; link = link->up) {
      Check(link->node != nullptr, "a stack element without a node");
      Check(ply < 0 || link->node->ply == ply + 1, "plies on a stack do not follow each other");
      ply = link->node->ply;
    }
  }
  if (s.scene.isWorker) {
    if (s.worker->searchLoaded) {
      // Piece index 0 names no piece and is never read; loading a search leaves its count as
      // the object held it.
      Position loaded = s.worker->searchTemplate.pos;
      loaded.pieceCount[0] = 0;
      CheckSound(loaded, "loaded search");
    }
  } else {
    CheckSound(ChessMasterProbe::GameJob(*s.master).pos, "game position");
  }
}

// Jobs that left the list since the last look must be back on the board they started from.
void CheckFinishedJobs(const std::vector<const ChessJob*>& before) {
  State& s = *state;
  for (const ChessJob* job : before) {
    if (InList(Jobs(), job) || s.startedFrom.count(job) == 0) continue;
    Check(SameBoard(job->pos, s.startedFrom.at(job)), "a finished job is not back at its start");
  }
  TrackJobs();
}

int JobCount() {
  int count = 0;
  for (Job* j = Jobs().Front(); j != nullptr; j = j->next) ++count;
  return count;
}

std::vector<const ChessJob*> LiveJobs() {
  std::vector<const ChessJob*> live;
  for (Job* j = Jobs().Front(); j != nullptr; j = j->next) live.push_back(ChessJob::FromJob(j));
  return live;
}

// ---- Loop turns ----

// One turn of the role's loop: collect, dispatch, then the step.
void Turn() {
  State& s = *state;
  if (s.workerEnded) return;
  const std::vector<const ChessJob*> before = LiveJobs();
  s.communicator->Poll();
  Message* message = nullptr;
  while (s.communicator->NextMessage(message)) {
    if (s.scene.isWorker) {
      s.worker->Dispatch(*s.communicator, message);
      if (s.worker->running == 0) s.workerEnded = true;
    } else {
      s.master->Dispatch(*s.communicator, message);
    }
  }
  fakeNow.microseconds += 1000;
  if (fakeNow.microseconds >= 1000000) {
    fakeNow.microseconds -= 1000000;
    ++fakeNow.seconds;
  }
  if (s.scene.isWorker) {
    if (!s.workerEnded) s.worker->IdleStep(*s.communicator);
  } else {
    s.master->Step(*s.communicator);
  }
  CheckFinishedJobs(before);
  CheckState();
}

void Console(const char* text) {
  State& s = *state;
  if (s.scene.isWorker) {
    Turn();
    return;
  }
  const std::vector<const ChessJob*> before = LiveJobs();
  std::vector<char> line(text, text + std::strlen(text) + 1);
  s.master->HandleCommand(*s.communicator, line.data());
  if (trace) dprintf(2, "console: %s\n", text);
  const std::vector<loopback::SentMessage> sent = loopback::TakeSent();
  CheckSent(sent);
  // The workers answer a new search and a readiness check at once, as well-behaved peers do.
  for (const loopback::SentMessage& m : sent) {
    const int32_t tag = m.Header().tag;
    if (tag == NEW_SEARCH_MESSAGE || tag == READY_MESSAGE) {
      loopback::InjectMessage(MessageHeader{tag, 0, m.destination, 0, 0, 0});
    }
  }
  CheckFinishedJobs(before);
}

// ---- Scenes ----

Scene ReadScene(uint8_t byte) {
  Scene scene;
  scene.isWorker = (byte & 1) != 0;
  scene.size = 2 + ((byte >> 1) & 3);
  scene.rank = scene.isWorker ? 1 + ((byte >> 3) & 3) % (scene.size - 1) : 0;
  scene.running = (byte & 0x20) != 0;
  scene.fen = fuzz::SCENE_POSITIONS[(byte >> 6) & 3];
  return scene;
}

void ResetProcessState() {
  State& s = *state;
  if (s.master != nullptr) {
    s.master->ResetState();
    // The table goes back to the state, which lends it to the next scene's master.
    if (s.master->peer.table != nullptr) s.masterTable = std::move(s.master->peer.table);
  }
  // The search counters belong to the roles, which are made afresh.
  s.masterTable->Reset(1);
  s.workGiven.clear();
  s.startedFrom.clear();
  s.workerEnded = false;
  fakeNow = WallTime{1000, 0};
  fuzz::TrimLogs();
  fuzz::ClearOutput();
}

// A NEW_SEARCH_MESSAGE payload of `fen` as the master would send it.
std::vector<uint8_t> ScenePayload(const char* fen, int32_t searchId) {
  std::vector<uint8_t> payload = NewSearchPayload(fen, "", SEQ_THRESHOLD, searchId);
  Check(!payload.empty(), "scene search refused");
  return payload;
}

// The legal moves of a position, captures first.
std::vector<Move> LegalMoves(const Position& start) {
  Position pos = start;
  pos.pieceCount[0] = 0;  // see CheckState
  Move quiet[MAX_QUIET_MOVES];
  Move captures[MAX_CAPTURE_MOVES];
  int32_t quietCount = 0;
  int32_t captureCount = 0;
  int32_t unread = 0;  // this look evaluates nothing
  GenerateMoves(pos, quiet, captures, pos.sideToMove, quietCount, captureCount, unread);
  std::vector<Move> legal;
  for (int32_t i = 0; i < captureCount + quietCount; ++i) {
    const Move m = i < captureCount ? captures[i] : quiet[i - captureCount];
    if (ParseLegalMove(pos, MoveToText(m), false, nullptr)) legal.push_back(m);
  }
  return legal;
}

// Work for one root move of the loaded search, as the master gives it.
WorkMessage RootWork(int32_t workId, Move move, int32_t searchId) {
  WorkMessage w;
  w.workId = workId;
  w.fatherPly = 0;
  w.fatherDepth = 6;
  w.fatherNullDepth = 3;
  w.fatherAlpha = SCORE_WORST;
  w.fatherBeta = SCORE_KING_CAPTURE;
  w.fatherNwAlpha = 0;
  w.fatherNwBeta = 1;
  w.fatherBestScore = 0;
  w.fatherState = NODE_AWAIT_CHILD;
  w.lastPathIndex = 0;
  w.childIndex = 1;
  w.fatherNodeType = 1;
  w.searchTag = 17;
  w.searchId = searchId;
  w.baseSearchId = searchId;
  w.fatherHandle = 77;
  w.fatherTableAuxMove = NoMove();
  w.fatherCurrentMove = move;
  w.path[0] = move;
  return w;
}

std::vector<uint8_t> Encoded(const WorkMessage& work) {
  std::vector<uint8_t> payload(WORK_MAX_BYTES);
  payload.resize(std::size_t(EncodeWorkMessage(work, payload.data())));
  return payload;
}

void StartScene(const Scene& scene) {
  State& s = *state;
  s.scene = scene;
  ResetProcessState();
  s.master.reset();
  s.worker.reset();
  s.communicator.reset();
  loopback::Reset(scene.size, scene.rank);
  s.communicator =
      std::make_unique<Communicator>(LinkedTransport(), SteadyRankClock(), s.commandLine.argc,
                                     s.commandLine.argv, 1 << 16, 108000, 108000);
  if (scene.isWorker) {
    s.worker = std::make_unique<ChessWorker>();
    s.worker->peer.tableEntries = FUZZ_TABLE_ENTRIES;
    if (scene.running) {
      loopback::InjectMessage(MessageHeader{NEW_SEARCH_MESSAGE, 0, 0, scene.rank, 0, 0},
                              ScenePayload(scene.fen, SCENE_SEARCH_ID));
      Turn();
      const std::vector<Move> legal = LegalMoves(s.worker->searchTemplate.pos);
      if (!legal.empty()) {
        loopback::InjectMessage(MessageHeader{WORK_MESSAGE, 0, 0, scene.rank, 0, 0},
                                Encoded(RootWork(5, legal.back(), SCENE_SEARCH_ID)));
      }
    }
  } else {
    s.master = std::make_unique<ChessMaster>();
    s.master->clock = &fakeClock;
    s.master->ResetClock();
    s.master->peer.table = std::move(s.masterTable);
    ChessMasterProbe::GameJob(*s.master).seqThreshold = SEQ_THRESHOLD;
    ChessMasterProbe::Control(*s.master).rootPreviousMove = NullMove();
    const std::string position = std::string("position fen ") + scene.fen;
    Console(position.c_str());
    if (scene.running) Console("go depth 7");
  }
  fuzz::TakeOutput();
  for (int i = 0; i < (scene.running ? WARM_TURNS : 1); ++i) Turn();
}

// ---- Records ----

void PutI32(std::vector<uint8_t>& p, std::size_t at, int32_t value) {
  if (p.size() < at + 4) return;
  for (int i = 0; i < 4; ++i) p[at + i] = uint8_t(uint32_t(value) >> (8 * i));
}
void PutI16(std::vector<uint8_t>& p, std::size_t at, int16_t value) {
  if (p.size() < at + 2) return;
  p[at] = uint8_t(value);
  p[at + 1] = uint8_t(uint16_t(value) >> 8);
}
void PutMove(std::vector<uint8_t>& p, std::size_t at, Move m) {
  if (p.size() < at + 4) return;
  p[at] = m.from;
  p[at + 1] = m.to;
  p[at + 2] = uint8_t(m.flags);
  p[at + 3] = uint8_t(m.flags >> 8);
}

// Fills in the identifiers the receiver knows, so that a mutated message still names real work.
void Patch(int32_t tag, int index, MessageHeader& header, std::vector<uint8_t>& payload) {
  State& s = *state;
  switch (tag) {
    case RESULT_MESSAGE: {
      if (s.workGiven.empty()) return;
      const WorkMessage& w = s.workGiven[s.workGiven.size() - 1 - index % s.workGiven.size()];
      if (payload.size() < std::size_t(ResultMessageLength(1))) {
        payload.resize(std::size_t(ResultMessageLength(1)), 0);
        PutI32(payload, 28, 1);
      }
      PutI32(payload, 8, w.workId);
      PutI16(payload, 12, w.fatherPly);
      PutI32(payload, 16, w.fatherState);
      PutI32(payload, 20, w.childIndex);
      PutI32(payload, 32, w.searchId);
      PutI32(payload, 36, int32_t(w.fatherHandle));
      PutMove(payload, 56, w.path[w.lastPathIndex]);
      break;
    }
    case STOP_MESSAGE: {
      const std::vector<const ChessJob*> live = LiveJobs();
      if (!live.empty()) {
        const ChessJob* job = live[std::size_t(index) % live.size()];
        header.workId = int32_t(job->workId);
        header.searchId = job->searchId;
      } else if (!s.workGiven.empty()) {
        const WorkMessage& w = s.workGiven[s.workGiven.size() - 1 - index % s.workGiven.size()];
        header.workId = w.workId;
        header.searchId = w.searchId;
      }
      break;
    }
    case WORK_MESSAGE: {
      if (!s.scene.isWorker || !s.worker->searchLoaded) return;
      const std::vector<Move> legal = LegalMoves(s.worker->searchTemplate.pos);
      if (legal.empty()) return;
      if (payload.size() < std::size_t(WORK_MIN_BYTES)) payload.resize(WORK_MIN_BYTES, 0);
      PutI16(payload, 4, 0);  // father ply
      if (int16_t(payload[6] | payload[7] << 8) < 1 || int16_t(payload[6] | payload[7] << 8) > 8) {
        PutI16(payload, 6, int16_t(1 + index % 8));  // father depth
      }
      PutI32(payload, 24, 0);  // one path move
      PutI32(payload, 32, s.worker->loadedSearchId);
      PutI32(payload, 52, s.worker->searchTemplate.searchId);
      PutMove(payload, 84, legal[std::size_t(index) % legal.size()]);
      break;
    }
    default:
      break;
  }
}

void DeliverRecord(fuzz::ByteReader& in, uint8_t op) {
  State& s = *state;
  const int kind = op % fuzz::KIND_COUNT;
  const int32_t tag = kind < 17 ? fuzz::KNOWN_TAGS[kind] : int32_t(in.U32());
  const uint8_t flags = in.U8();
  // The sender is another process; the header may name any rank as its source.
  const uint8_t sourceByte = in.U8();
  int32_t source = sourceByte % (s.scene.size - 1);
  if (source >= s.scene.rank) ++source;
  const int32_t named = (sourceByte & 0x80) != 0 ? (sourceByte & 0x7f) - 8 : source;
  MessageHeader header{tag, 0, named, s.scene.rank, int8_t(in.U8()), int8_t(in.U8())};
  const uint16_t length = in.U16();
  const std::string_view bytes = in.Bytes(length);
  std::vector<uint8_t> payload(bytes.begin(), bytes.end());
  if ((flags & fuzz::FLAG_PATCH) != 0) Patch(tag, flags >> 3, header, payload);

  std::vector<uint8_t> wire(std::size_t(MESSAGE_HEADER_BYTES) + payload.size());
  header.length = int32_t(payload.size());
  if ((flags & fuzz::FLAG_LONGER_HEADER) != 0) header.length += 1 + (flags >> 3);
  if ((flags & fuzz::FLAG_SHORTER_HEADER) != 0) header.length -= 1 + (flags >> 3);
  EncodeHeader(header, wire.data());
  std::copy(payload.begin(), payload.end(), wire.begin() + MESSAGE_HEADER_BYTES);
  if (trace) {
    dprintf(2, "record: tag %d from %d (named %d), workId %d searchId %d, %zu bytes (header %d)\n",
            tag, source, named, header.workId, header.searchId, payload.size(), header.length);
  }
  loopback::InjectBytes(source, std::move(wire));
  Turn();
}

// The end of the input: everything is stopped and must come to rest.
void FinishScene() {
  State& s = *state;
  if (s.scene.isWorker) {
    // The worker's jobs finish by themselves or are stopped as their giver would stop them.
    for (int t = 0; t < FINAL_TURNS && !s.worker->peer.jobs.Empty() && !s.workerEnded; ++t) Turn();
    for (const ChessJob* job : LiveJobs()) {
      if (s.workerEnded) break;
      loopback::InjectMessage(
          MessageHeader{STOP_MESSAGE, 0, 0, s.scene.rank, int32_t(job->workId), job->searchId});
    }
    Turn();
    return;
  }
  // Each stop ends the front job; every job a go pushed while another ran needs one of its own.
  const int rounds = STOP_ROUNDS + JobCount();
  for (int round = 0; round < rounds; ++round) {
    if (ChessMasterProbe::Control(*s.master).localSearch == 0 && s.master->searchActive == 0) break;
    // Workers that still owe an acknowledgement give it now.
    while (s.master->NewSearchAcksPending() > 0) {
      loopback::InjectMessage(
          MessageHeader{NEW_SEARCH_MESSAGE, 0,
                        s.master->NewSearchAcksPending() % (s.scene.size - 1) + 1, 0, 0, 0});
      Turn();
    }
    Console("stop");
    for (int t = 0; t < 4; ++t) Turn();
  }
  if (trace) {
    dprintf(2, "end: jobs %s, local search %d, acks pending %d\n",
            s.master->peer.jobs.Empty() ? "none" : "left",
            ChessMasterProbe::Control(*s.master).localSearch, s.master->NewSearchAcksPending());
    for (Job* j = s.master->peer.jobs.Front(); j != nullptr; j = j->next) {
      const ChessJob* job = ChessJob::FromJob(j);
      int nodes = 0;
      for (const NodeLink* link = job->stack.first; link != nullptr; link = link->up) ++nodes;
      dprintf(2, "  job with %d nodes, top state %d\n", nodes,
              job->stack.Empty() ? -1 : job->stack.TopNode()->state);
    }
  }
  Check(ChessMasterProbe::Control(*s.master).localSearch == 0 && s.master->searchActive == 0,
        "the master does not come back to idle after stop");
}

void RunInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  fuzz::ByteReader in(data, size);
  StartScene(ReadScene(in.U8()));
  // Console lines and turns are capped, so that no input costs more than a few hundred
  // milliseconds (every go sends and checks a 26,896-byte search per worker).
  int consoleLines = 0;
  int turns = 0;
  while (!in.Empty() && !state->workerEnded) {
    const uint8_t op = in.U8();
    if (op < fuzz::OP_TURNS) {
      DeliverRecord(in, op);
    } else if (op < fuzz::OP_CONSOLE) {
      for (int t = 0; t <= (op & 15) && turns < MAX_TURNS; ++t, ++turns) Turn();
    } else if (++consoleLines <= MAX_CONSOLE_LINES) {
      Console(fuzz::CONSOLE_LINES[op & 7]);
      Turn();
    }
  }
  FinishScene();
  fuzz::TakeOutput();
  const std::string errors = fuzz::TakeErrorText();
  Check(errors.find("Piece not found") == std::string::npos, "missing-piece report", errors);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::CaptureEngineOutput();
  state = new State;
  trace = std::getenv("QUORVANE_FUZZ_TRACE") != nullptr;
  state->masterTable = std::make_unique<TranspositionTable>(FUZZ_TABLE_ENTRIES);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  RunInput(data, size);
  return 0;
}
