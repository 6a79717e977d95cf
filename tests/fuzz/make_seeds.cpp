// Writes the seed inputs of the messages fuzz target into a directory: scenes on the master and
// on a worker, each with messages encoded by the protocol's own codecs (what a peer really
// sends), plus the malformed neighbours a peer could send by mistake.
//
//   build-fuzz/fuzz-seeds tests/fuzz/corpus/messages
#include <cstdio>
#include <string>
#include <vector>

#include "distributed/job_snapshot.h"
#include "distributed/wire/new_search_message.h"
#include "distributed/wire/node_count_message.h"
#include "distributed/wire/result_message.h"
#include "distributed/wire/table_messages.h"
#include "distributed/wire/work_message.h"
#include "frame/byte_codec.h"
#include "message_records.h"
#include "position/setup.h"
#include "search/chess_job.h"
#include "search/search_node.h"
#include "support/new_search_payload.h"

namespace {

using namespace quorvane;
using namespace quorvane::fuzz;
using Bytes = std::vector<uint8_t>;

// Finds the place of a tag in KNOWN_TAGS, the form in which AppendMessage takes it. The bound 17
// must match the table's length. A tag that is not in the table gives 0, the same as the first
// entry, so a new message kind has to be in the table before a seed uses it.
int TagIndex(int32_t tag) {
  for (int i = 0; i < 17; ++i) {
    if (KNOWN_TAGS[i] == tag) return i;
  }
  return 0;
}

// A refused position is reported on stderr and gives an empty payload. An accepted one is cut
// after its played records, using the count stored in the payload itself: a count of 3 keeps 72
// bytes from the history offset on.
Bytes NewSearch(const char* fen, int32_t searchId, const char* moves = "") {
  const char* reason = "";
  Bytes payload = NewSearchPayload(fen, moves, 3, searchId, &reason);
  if (payload.empty()) {
    std::fprintf(stderr, "seed position refused: %s\n", reason);
    return {};
  }
  // The record room after the played moves is not needed; it keeps the seed small.
  payload.resize(std::size_t(NEW_SEARCH_HISTORY_OFFSET) +
                 24 * std::size_t(codec::GetI32(payload.data() + job_layout::GAME_HISTORY_COUNT)));
  return payload;
}

// The path must hold at least one move, since its last move becomes the father's current move and
// its last index the father's ply: one move gives ply 0, two moves give ply 1. The search id also
// fills baseSearchId, so a seed makes work stale by passing another id.
Bytes Work(int32_t workId, int32_t searchId, std::vector<Move> path, int16_t depth = 5) {
  WorkMessage w;
  w.workId = workId;
  w.fatherPly = int16_t(path.size() - 1);
  w.fatherDepth = depth;
  w.fatherNullDepth = 2;
  w.fatherAlpha = -200;
  w.fatherBeta = 200;
  w.fatherNwAlpha = 10;
  w.fatherNwBeta = 11;
  w.fatherBestScore = 10;
  w.fatherState = NODE_AWAIT_CHILD;
  w.lastPathIndex = int32_t(path.size() - 1);
  w.childIndex = 2;
  w.fatherNodeType = 2;
  w.searchTag = 17;
  w.searchId = searchId;
  w.baseSearchId = searchId;
  w.fatherHandle = 9;
  w.fatherTableAuxMove = NoMove();
  w.fatherCurrentMove = path.back();
  for (std::size_t i = 0; i < path.size(); ++i) w.path[i] = path[i];
  // The buffer starts at the largest size a message can take and shrinks to the length the encoder
  // returns.
  Bytes payload(WORK_MAX_BYTES);
  payload.resize(std::size_t(EncodeWorkMessage(w, payload.data())));
  return payload;
}

// The search id is fixed at 3, so a result belongs to a scene's search only where that search has
// id 3 too. The line may be empty, which gives a length of 0.
Bytes Result(int32_t workId, int16_t value, std::vector<Move> line, uint32_t handle = 9) {
  static ResultMessage r;
  // The message is static and keeps its contents between calls; the reset clears the moves a
  // longer earlier line left behind.
  r = ResultMessage{};
  r.nodeCount = 1234;
  r.workId = workId;
  r.fatherPly = 0;
  r.value = value;
  r.fatherState = NODE_AWAIT_CHILD;
  r.childIndex = 2;
  r.lineLength = int32_t(line.size());
  r.searchId = 3;
  r.fatherHandle = handle;
  r.fatherKey = 0x48e427406580b7d9ull;
  r.fatherCastling = 15;
  for (std::size_t i = 0; i < line.size(); ++i) r.line[i] = line[i];
  Bytes payload(RESULT_MAX_BYTES);
  payload.resize(std::size_t(EncodeResultMessage(r, payload.data())));
  return payload;
}

// The table messages have a fixed size, so the payload is allocated at exactly that size and the
// encoder's result needs no shrinking.
Bytes TableAnswer(uint8_t bound, Move move) {
  TableAnswerMessage a;
  a.key = 0x1234;
  a.probeId = 0;
  a.tableMove = move;
  a.tableAuxMove = NoMove();
  a.tableScore = 50;
  a.tableDepth = 4;
  a.tableBound = bound;
  Bytes payload(TABLE_ANSWER_BYTES);
  EncodeTableAnswer(a, payload.data());
  return payload;
}

// TableStore, TableStoreSecond and TableProbe share one key, so a seed that sends all three asks
// about the position it has just stored.
Bytes TableStore() {
  TableStoreMessage m;
  m.key = 0x48e427406580b7d9ull;
  m.tableMove = Move{0x64, 0x44, MOVE_PAWN};
  m.tableScore = 25;
  m.tableDepth = 5;
  m.tableBound = 1;
  Bytes payload(TABLE_STORE_BYTES);
  EncodeTableStore(m, payload.data());
  return payload;
}

Bytes TableProbe() {
  TableProbeMessage m;
  m.key = 0x48e427406580b7d9ull;
  m.probeId = 1;
  Bytes payload(TABLE_PROBE_BYTES);
  EncodeTableProbe(m, payload.data());
  return payload;
}

Bytes TableStoreSecond() {
  TableStoreSecondMessage m;
  m.key = 0x48e427406580b7d9ull;
  m.tableAuxMove = Move{0x64, 0x44, MOVE_PAWN};
  m.first = 1;
  m.second = 2;
  Bytes payload(TABLE_STORE_SECOND_BYTES);
  EncodeTableStoreSecond(m, payload.data());
  return payload;
}

Bytes NodeCount(uint64_t total) {
  Bytes payload(NODE_COUNT_BYTES);
  EncodeNodeCount(total, payload.data());
  return payload;
}

// The work and search ids here are passed beside the payload and are independent of the ids
// encoded inside it. Left out, they are 0, and the source is 1.
void Add(Bytes& out, int32_t tag, const Bytes& payload = {}, uint8_t flags = 0, uint8_t source = 1,
         int8_t workId = 0, int8_t searchId = 0) {
  AppendMessage(out, TagIndex(tag), flags, source, workId, searchId, payload);
}

// fclose comes first in the return so that the file is closed even after a short write; its result
// counts because buffered bytes may fail to reach the disk only then.
bool Write(const std::string& dir, const std::string& name, const Bytes& bytes) {
  const std::string path = dir + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// Squares hold the row from the top in the high digit and the file in the low one: 0x64 is row 6,
// file 4, which is e2, and 0x76 is g1. Pawn moves carry MOVE_PAWN, the knight move 0.
constexpr Move E2E4{0x64, 0x44, MOVE_PAWN};
constexpr Move E7E5{0x14, 0x34, MOVE_PAWN};
constexpr Move G1F3{0x76, 0x55, 0};
constexpr Move D2D4{0x63, 0x43, MOVE_PAWN};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz-seeds DIRECTORY\n");
    return 2;
  }
  // The directory must exist already, because fopen creates files but no directories.
  const std::string dir = argv[1];
  const char* start = SCENE_POSITIONS[0];
  std::vector<std::pair<std::string, Bytes>> seeds;

  {  // The master in a search: requests answered with work, results merged, a cut-off.
    Bytes s{Scene(false, 3, 0, true, 0)};
    Add(s, WORK_REQUEST_MESSAGE, {}, 0, 1);
    Add(s, WORK_REQUEST_MESSAGE, {}, 0, 2);
    AppendTurns(s, 4);
    // The two results come from the sources that asked for work above, with work ids 1 and 2 in
    // the same order.
    Add(s, RESULT_MESSAGE, Result(1, 30, {E2E4, E7E5}), FLAG_PATCH, 1);
    Add(s, RESULT_MESSAGE, Result(2, 15000, {D2D4}), FLAG_PATCH | 8, 2);
    Add(s, NODE_COUNT_MESSAGE, NodeCount(1000001));
    AppendConsole(s, 0);
    seeds.emplace_back("master-work-and-results", s);
  }
  {  // The master's answers and the kinds it only logs.
    Bytes s{Scene(false, 4, 0, false, 1)};
    AppendConsole(s, 3);
    Add(s, READY_MESSAGE, {}, 0, 1);
    Add(s, TEST_ANSWER_MESSAGE, {}, 0, 2);
    Add(s, WORK_MESSAGE, Work(4, 3, {E2E4}), 0, 1);
    Add(s, NO_WORK_MESSAGE, {}, 0, 3);
    Add(s, NODE_COUNT_MESSAGE, NodeCount(42), FLAG_SHORTER_HEADER, 3);
    Add(s, STOP_MESSAGE, {}, FLAG_PATCH, 1, 1, 3);
    seeds.emplace_back("master-answers", s);
  }
  {  // The master in a search meets table messages, a stop and unknown kinds.
    Bytes s{Scene(false, 2, 0, true, 2)};
    Add(s, TABLE_STORE_MESSAGE, TableStore());
    Add(s, TABLE_STORE_SECOND_MESSAGE, TableStoreSecond());
    Add(s, TABLE_PROBE_MESSAGE, TableProbe());
    Add(s, TABLE_ANSWER_MESSAGE, TableAnswer(2, Move{0x55, 0x44, 0}));
    AppendTurns(s, 8);
    Add(s, RESULT_MESSAGE, Result(1, -15000, {Move{0x63, 0x53, 0}}), FLAG_PATCH);
    Add(s, STOP_MESSAGE, {}, FLAG_PATCH, 1, 1, 3);
    AppendConsole(s, 1);
    AppendTurns(s, 16);
    seeds.emplace_back("master-table-and-stop", s);
  }
  {  // A worker loads a search, takes work, gives part of it away and is stopped.
    Bytes s{Scene(true, 3, 0, false, 0)};
    Add(s, READY_MESSAGE, {}, 0, 0);
    // The search comes before the work, and both carry id 3, as does the stop that ends this scene
    // by naming work 7.
    Add(s, NEW_SEARCH_MESSAGE, NewSearch(start, 3), 0, 0);
    Add(s, WORK_MESSAGE, Work(7, 3, {E2E4}), 0, 0);
    AppendTurns(s, 6);
    Add(s, WORK_REQUEST_MESSAGE, {}, 0, 2);
    AppendTurns(s, 2);
    Add(s, RESULT_MESSAGE, Result(1, 20, {E7E5, G1F3}), FLAG_PATCH, 2);
    Add(s, NO_WORK_MESSAGE, {}, 0, 2);
    Add(s, STOP_MESSAGE, {}, FLAG_PATCH, 0, 7, 3);
    seeds.emplace_back("worker-search-work-stop", s);
  }
  {  // A worker in a running scene: the ring, the message test, print, a new job, the end.
    Bytes s{Scene(true, 4, 1, true, 1)};
    Add(s, NODE_COUNT_MESSAGE, NodeCount(99), 0, 1);
    Add(s, TEST_MESSAGE, {}, 0, 0);
    Add(s, TEST_ANSWER_MESSAGE, {}, 0, 3);
    Add(s, PRINT_MESSAGE, {}, 0, 0);
    Add(s, NEW_JOB_MESSAGE, {}, 0, 0);
    AppendTurns(s, 3);
    // Two moves in the path put the father at ply 1, here with depth 4 instead of the default 5.
    Add(s, WORK_MESSAGE, Work(8, 3, {E2E4, E7E5}, 4), FLAG_PATCH | 16, 0);
    AppendTurns(s, 16);
    Add(s, END_MESSAGE, {}, 0, 0);
    seeds.emplace_back("worker-loop-kinds", s);
  }
  {  // Malformed work and searches: short, overlong headers, stale, unplayable paths.
    Bytes s{Scene(true, 2, 0, false, 3)};
    // This loads search 4, against which the work below is measured: work 10 names search 2 and is
    // the stale one, while 9, 11 and 12 name search 4 and are wrong in other ways.
    Add(s, NEW_SEARCH_MESSAGE, NewSearch(SCENE_POSITIONS[3], 4), 0, 0);
    Bytes shortWork = Work(9, 4, {Move{0x66, 0x56, 0}});
    shortWork.resize(40);
    Add(s, WORK_MESSAGE, shortWork, 0, 0);
    Add(s, WORK_MESSAGE, Work(10, 2, {Move{0x71, 0x61, 0}}), 0, 0);
    // The only path move runs from one corner of the board, a8, to the opposite one, h1.
    Add(s, WORK_MESSAGE, Work(11, 4, {Move{0x00, 0x77, 0}}), 0, 0);
    Add(s, WORK_MESSAGE, Work(12, 4, {Move{0x71, 0x61, 0}}), FLAG_LONGER_HEADER, 0);
    Bytes badSearch = NewSearch(start, 5);
    // One flipped bit leaves the length as it was, so only the contents can give the payload away.
    badSearch[40] ^= 0x20;
    Add(s, NEW_SEARCH_MESSAGE, badSearch, 0, 0);
    // A well-formed search follows the damaged one, this time with three moves already played.
    Add(s, NEW_SEARCH_MESSAGE, NewSearch(start, 6, "e2e4 e7e5 g1f3"), 0, 0);
    Add(s, RESULT_MESSAGE, Result(3, 5, {}), 0, 0);
    Add(s, TABLE_ANSWER_MESSAGE, {1, 2, 3}, 0, 0);
    seeds.emplace_back("worker-malformed", s);
  }
  {  // A raw tag no process knows.
    Bytes s{Scene(false, 2, 0, false, 0)};
    // TagIndex yields 0 to 16, so Add cannot express this index; the message is written byte by
    // byte instead.
    s.push_back(17);
    for (uint8_t b : {0x44, 0x33, 0x22, 0x11}) s.push_back(b);
    for (uint8_t b : {0, 1, 0, 0, 4, 0, 1, 2, 3, 4}) s.push_back(b);
    seeds.emplace_back("unknown-tag", s);
  }

  // The first failure ends the run with status 1 and leaves the seeds written before it in place;
  // a wrong argument count gives 2.
  for (const auto& [name, bytes] : seeds) {
    if (!Write(dir, name, bytes)) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name.c_str());
      return 1;
    }
  }
  std::printf("%zu seeds written to %s\n", seeds.size(), dir.c_str());
  return 0;
}
