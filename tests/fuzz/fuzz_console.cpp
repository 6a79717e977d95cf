// Fuzz target: the master's console. The input is split into lines as the console reader splits
// them and fed to ChessMaster::HandleCommand, interleaved with "isready" and short searches; the
// running search gets a few slices after every line and is stopped at the end of the input.
//
// After every line: the game position is sound; a refused "position" or "MOVE" wrote one
// "info string" line and left the game position and history byte for byte as they were. After
// every slice: each job's board is sound. Every bestmove names a legal move of the position its
// job searches (its ponder move a legal reply), "0000" only when there is none; a search that
// was the only one started since the engine was last idle writes exactly one bestmove; a stopped
// job's board is the position it started from; and the engine always comes back to idle once
// stopped, as it must to end after its input has ended.
//
// Runs are fast and repeatable: one process (loopback transport of size 1), a clock that moves
// one millisecond per slice, sleep() returning at once, a small transposition table made once
// and cleared per input, and every process-wide record of the master reset per input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "master/chess_master.h"
#include "master/search_control.h"
#include "position/make_move.h"
#include "position/movegen.h"
#include "position/notation.h"
#include "position/setup.h"
#include "search/chess_job.h"
#include "search/search_stats.h"
#include "search/transposition_table.h"
#include "support/loopback_transport.h"

namespace {

using namespace quorvane;
using fuzz::Check;
using fuzz::CheckSound;
using fuzz::TakeOutput;

constexpr std::size_t LINE_CAPACITY = CONSOLE_LINE_CAPACITY;  // as the console reader keeps
constexpr int SLICES_PER_LINE = 3;  // search slices after every input line
constexpr int FINAL_SLICES = 120;   // slices the last search may run before the stop
constexpr int STOP_ROUNDS = 64;     // "stop" + slice rounds before idle must be reached
constexpr uint32_t FUZZ_TABLE_ENTRIES = 1 << 14;

WallTime fakeNow{1000, 0};
WallTime FakeClock() { return fakeNow; }

// The engine's only sleep is the second at iteration depth 32; here it costs nothing.
int sleeps = 0;

// Run a saved input with QUORVANE_FUZZ_TRACE set to see every line and what the engine wrote.
bool trace = false;
void Trace(const char* kind, const std::string& text) {
  if (trace && !text.empty())
    dprintf(2, "%s %s%s", kind, text.c_str(), text.back() == '\n' ? "" : "\n");
}

struct Harness {
  std::unique_ptr<Communicator> communicator;
  std::unique_ptr<TranspositionTable> table;
  std::unique_ptr<ChessMaster> master;
  HistoryEntry historySnapshot[GAME_HISTORY_CAPACITY];
  // The position each live job started from, by job.
  std::map<const ChessJob*, Position> startedFrom;
  int searchesSinceIdle = 0;  // go, TESTGO and NEW chessjob since the engine was last idle
  int goesSinceIdle = 0;      // of which plain go
  int bestmovesSinceIdle = 0;
};

Harness* harness = nullptr;

// What lets the engine end after its input: no search runs or starts. (The empty job of "NEW
// chessjob" may stay on the list; it is for the workers.)
bool Idle() { return searchControl.localSearch == 0 && harness->master->searchActive == 0; }

// Job records come back from the free list holding whatever they held; a fresh process's
// records hold the empty board. Put every spare record into that state so each input starts
// alike.
void ResetSpareJobs() {
  std::vector<ChessJob*> spare;
  while (JobFreeListSize() > 0) spare.push_back(TakeJob());
  for (ChessJob* job : spare) ClearJobRecord(job);
  for (auto it = spare.rbegin(); it != spare.rend(); ++it) GiveBackJob(*it);
}

void StartInput() {
  Harness& h = *harness;
  while (!jobList.Empty()) {
    ChessJob* job = ChessJob::FromJob(jobList.Front());
    jobList.Remove(job);
    GiveBackJob(job);
  }
  ResetSpareJobs();
  h.startedFrom.clear();
  h.searchesSinceIdle = h.goesSinceIdle = h.bestmovesSinceIdle = 0;
  searchControl = SearchControl{};
  timeControl = TimeControl{};
  positionalTerm = 0;
  ResetStats();
  h.table->Reset(1);
  fakeNow = WallTime{1000, 0};

  h.master = std::make_unique<ChessMaster>();
  h.master->wallClock = FakeClock;
  h.master->ResetClock();
  // The state the first "isready" leaves (the table is the harness's, so isready does not
  // create one), but with sequential threshold 1 instead of 3: nodes with more remaining depth are
  // expanded by the job search one per slice, and 1 keeps each slice short. Then the interface's
  // usual start position.
  h.master->table = h.table.get();
  gameJob.seqThreshold = 1;
  searchControl.rootPreviousMove = NullMove();
  std::memset(&gameJob.pos, 0, sizeof gameJob.pos);
  std::memset(gameHistory, 0, sizeof gameHistory);
  const char* reason = nullptr;
  Check(SetupStartPosition(gameJob.pos, "", gameHistory, GAME_HISTORY_CAPACITY, &reason),
        "start position refused");
  gameJob.pos.gameHistory = gameHistory;
  gameJob.nodeStack = &gameJob.stack;
  gameJob.communicator = h.communicator.get();
  gameJob.master = h.master.get();
  fuzz::TrimLogs();
  fuzz::ClearOutput();
}

bool JobIsLive(const ChessJob* job) {
  for (Job* j = jobList.Front(); j != nullptr; j = j->next) {
    if (ChessJob::FromJob(j) == job) return true;
  }
  return false;
}

// Forgets jobs that left the list; remembers the starting position of jobs new to it.
void TrackJobs() {
  Harness& h = *harness;
  for (auto it = h.startedFrom.begin(); it != h.startedFrom.end();) {
    it = JobIsLive(it->first) ? std::next(it) : h.startedFrom.erase(it);
  }
  for (Job* j = jobList.Front(); j != nullptr; j = j->next) {
    const ChessJob* job = ChessJob::FromJob(j);
    if (h.startedFrom.count(job) == 0) h.startedFrom.emplace(job, job->pos);
  }
}

bool HasLegalMove(const Position& start) {
  Position pos = start;
  Move quiet[MAX_QUIET_MOVES];
  Move captures[MAX_CAPTURE_MOVES];
  int32_t quietCount = 0;
  int32_t captureCount = 0;
  const int32_t savedTerm = positionalTerm;
  GenerateMoves(pos, quiet, captures, pos.sideToMove, quietCount, captureCount);
  positionalTerm = savedTerm;
  for (int32_t i = 0; i < captureCount; ++i) {
    if (ParseLegalMove(pos, MoveToText(captures[i]), false, nullptr)) return true;
  }
  for (int32_t i = 0; i < quietCount; ++i) {
    if (ParseLegalMove(pos, MoveToText(quiet[i]), false, nullptr)) return true;
  }
  return false;
}

// Tokens of a line, split at blanks.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t p = 0;
  while (p < line.size()) {
    while (p < line.size() && line[p] == ' ') ++p;
    const std::size_t start = p;
    while (p < line.size() && line[p] != ' ') ++p;
    if (p > start) words.push_back(line.substr(start, p - start));
  }
  return words;
}

// Whether a "bestmove X [ponder Y]" line is a legal answer in the position a job started from.
bool LegalAnswer(const std::vector<std::string>& words, const Position& start) {
  Position pos = start;
  if (words[1] == "0000") return !HasLegalMove(pos);
  Move move;
  if (!ParseLegalMove(pos, words[1].c_str(), false, &move)) return false;
  if (words.size() == 4) {
    int16_t captured = 0;
    MakeMove(pos, move, captured, pos.castlingRights, pos.enPassantFile, pos.sideToMove);
    pos.sideToMove = uint8_t(1 - pos.sideToMove);
    if (!ParseLegalMove(pos, words[3].c_str(), false, nullptr)) return false;
  }
  return true;
}

void CheckBestmove(const std::string& line, const ChessJob* job, const std::string& output) {
  const Harness& h = *harness;
  const std::vector<std::string> words = Words(line);
  Check(words.size() == 2 || (words.size() == 4 && words[2] == "ponder"), "bestmove line form",
        output);
  if (LegalAnswer(words, h.startedFrom.at(job))) return;
  fuzz::Fail("illegal bestmove", output);
}

// What a job's board must be once the job is stopped: the position it started from.
bool SameBoard(const Position& a, const Position& b) {
  return std::memcmp(a.boardCells, b.boardCells, sizeof a.boardCells) == 0 &&
         a.hashKey == b.hashKey && a.pawnHashKey == b.pawnHashKey &&
         a.materialKey == b.materialKey && a.sideToMove == b.sideToMove &&
         a.castlingRights == b.castlingRights && a.enPassantFile == b.enPassantFile &&
         std::memcmp(a.pieceCount, b.pieceCount, sizeof a.pieceCount) == 0;
}

void NoteIdle() {
  Harness& h = *harness;
  if (h.goesSinceIdle == 1 && h.searchesSinceIdle == 1) {
    Check(h.bestmovesSinceIdle == 1, "one go, not one bestmove");
  }
  Check(h.bestmovesSinceIdle <= h.searchesSinceIdle, "more bestmoves than searches");
  h.searchesSinceIdle = h.goesSinceIdle = h.bestmovesSinceIdle = 0;
}

// One slice of the master's loop: the clock moves, Step runs, its output is checked.
void Slice() {
  Harness& h = *harness;
  if (Idle()) return;
  const ChessJob* front = jobList.Empty() ? nullptr : ChessJob::FromJob(jobList.Front());
  fakeNow.microseconds += 1000;
  if (fakeNow.microseconds >= 1000000) {
    fakeNow.microseconds -= 1000000;
    ++fakeNow.seconds;
  }
  h.master->Step(*h.communicator);
  const std::string output = TakeOutput();
  Trace("  step:", output);
  std::size_t at = 0;
  while ((at = output.find("bestmove ", at)) != std::string::npos) {
    Check(at == 0 || output[at - 1] == '\n', "bestmove inside a line", output);
    const std::size_t end = output.find('\n', at);
    Check(end != std::string::npos, "bestmove line without its end", output);
    Check(front != nullptr && h.startedFrom.count(front) == 1, "bestmove from no job", output);
    CheckBestmove(output.substr(at, end - at), front, output);
    ++h.bestmovesSinceIdle;
    at = end;
  }
  if (front != nullptr && !JobIsLive(front)) {
    Check(SameBoard(front->pos, h.startedFrom.at(front)), "stopped job not back at its start");
  }
  // A job being searched must be on a sound board (an empty job waits for nothing).
  for (Job* j = jobList.Front(); j != nullptr; j = j->next) {
    const ChessJob* job = ChessJob::FromJob(j);
    if (!job->stack.Empty()) fuzz::CheckSearchBoard(*job, "job board after a slice");
  }
  TrackJobs();
  if (Idle()) NoteIdle();
}

// A line as the console reader hands it over: at most 9,999 characters, no newline.
bool Command(std::string text) {
  Harness& h = *harness;
  if (text.size() >= LINE_CAPACITY) return true;  // the reader drops such a line
  if (text == "ENDE") return false;
  if (text == "TEST") return true;  // one process: a text and the tick, nothing else

  alignas(Position) unsigned char before[sizeof(Position)];
  std::memcpy(before, &gameJob.pos, sizeof before);
  std::memcpy(h.historySnapshot, gameHistory, sizeof gameHistory);
  const bool wasIdle = Idle();
  std::vector<char> line(text.begin(), text.end());
  line.push_back('\0');
  const int32_t end = h.master->HandleCommand(*h.communicator, line.data());
  const std::string output = TakeOutput();
  Trace(">", text);
  Trace("  out:", output);

  const std::vector<std::string> words = Words(std::string(text.c_str()));
  const std::string first = words.empty() ? std::string() : words[0];
  const bool refused = output.find("info string position refused") != std::string::npos ||
                       output.find("info string MOVE refused") != std::string::npos;
  if (refused) {
    std::size_t infoLines = 0;
    for (std::size_t at = output.find("info string"); at != std::string::npos;
         at = output.find("info string", at + 1)) {
      ++infoLines;
    }
    Check(infoLines == 1, "a refusal wrote more than one info string line", output);
    Check(std::memcmp(before, &gameJob.pos, sizeof before) == 0,
          "a refused command changed the game position", text);
    Check(std::memcmp(h.historySnapshot, gameHistory, sizeof gameHistory) == 0,
          "a refused command changed the game history", text);
  }
  CheckSound(gameJob.pos, "game position after a command");
  Check(gameJob.pos.gameHistoryCount >= 0 && gameJob.pos.gameHistoryCount <= GAME_HISTORY_CAPACITY,
        "game history count out of range");

  if (wasIdle && !Idle()) {
    h.searchesSinceIdle = h.goesSinceIdle = h.bestmovesSinceIdle = 0;
  }
  const int jobsBefore = int(h.startedFrom.size());
  TrackJobs();
  if (int(h.startedFrom.size()) > jobsBefore) {
    ++h.searchesSinceIdle;
    if (first == "go") ++h.goesSinceIdle;
  }
  return end == 0;
}

// Stops whatever runs and insists on reaching idle.
void StopAll() {
  // Each stop ends the front job; every job a go pushed while another ran needs one of its own.
  const int rounds = STOP_ROUNDS + int(harness->startedFrom.size());
  for (int round = 0; round < rounds && !Idle(); ++round) {
    Command("stop");
    for (int s = 0; s < 4 && !Idle(); ++s) Slice();
  }
  Check(Idle(), "the engine does not come back to idle after stop");
}

void RunInput(const uint8_t* data, std::size_t size) {
  StartInput();
  // The input's lines, split at newlines as the console reader splits them.
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (!current.empty()) lines.push_back(current);

  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!Command(lines[i])) break;
    if (i % 4 == 1) Command("isready");
    if (i % 5 == 2 && Idle()) Command("go depth 7 movetime 15");
    for (int s = 0; s < SLICES_PER_LINE; ++s) Slice();
  }
  // End of input: the last search runs a little, then everything is stopped.
  for (int s = 0; s < FINAL_SLICES && !Idle(); ++s) Slice();
  StopAll();
  const std::string errors = fuzz::TakeErrorText();
  Check(errors.find("Piece not found") == std::string::npos, "missing-piece report", errors);
}

}  // namespace

// The engine's one sleep (a second at iteration depth 32) returns at once here.
extern "C" unsigned int sleep(unsigned int) {
  ++sleeps;
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::CaptureEngineOutput();
  static loopback::CommandLine commandLine;
  harness = new Harness;
  trace = std::getenv("QUORVANE_FUZZ_TRACE") != nullptr;
  loopback::Reset(1, 0);
  harness->communicator =
      std::make_unique<Communicator>(commandLine.argc, commandLine.argv, 1 << 16, 108000, 108000);
  harness->table = std::make_unique<TranspositionTable>(FUZZ_TABLE_ENTRIES);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  RunInput(data, size);
  return 0;
}
