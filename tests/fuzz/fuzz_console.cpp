// Fuzz target: the master's console. The input is split into lines as the console reader splits
// them and fed to ChessMaster::HandleCommand, interleaved with "isready", refused positions and
// searches whose go lines are drawn from the input (every go word with ordinary, negative and
// huge values, separated by blanks, tabs, carriage returns and other control characters); the
// running search gets a few slices after every line and is stopped at the end of the input.
//
// After every line: the game position is sound; a refused "position" or "MOVE" wrote one
// "info string" line and left the game position and history byte for byte as they were; every
// "isready" wrote one "readyok". After every slice: each job's board is sound. The protocol's
// promises: every go gets exactly one bestmove; it names a legal move of the position its search
// started from (its ponder move a legal reply, a listed move when searchmoves named a legal
// one), "0000" only when there is none or when the last position was refused, then at once;
// promotion letters are lower case; a drawn go with a clock answers within its budget (the clock
// moves a millisecond per slice), and one that may end only on stop (infinite, ponder) never
// answers before it; a stopped job's board is the position it started from; and the engine
// always comes back to idle once stopped, as it must to end after its input has ended.
//
// Runs are fast and repeatable: one process (loopback transport of size 1), a clock that moves
// one millisecond per slice, a small transposition table made once and cleared per input, and
// every process-wide record of the master reset per input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "distributed/job_stopping.h"
#include "fuzz_support.h"
#include "master/chess_master.h"
#include "master/search_control.h"
#include "position/make_move.h"
#include "position/movegen.h"
#include "position/notation.h"
#include "position/setup.h"
#include "search/chess_job.h"
#include "search/root_moves.h"
#include "search/search_stats.h"
#include "search/transposition_table.h"
#include "support/chess_master_probe.h"
#include "support/fake_rank_clock.h"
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
FakeRankClock fakeClock(&fakeNow);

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
  // (A record given back and taken again at once, as when a go replaces a running search, is a
  // new job: its id tells.)
  std::map<const ChessJob*, std::pair<int32_t, Position>> startedFrom;
  // The protocol's bookkeeping: go commands and bestmove lines of this input, the position the
  // current go's search started from and what its go asked for.
  int goes = 0;
  int bestmoves = 0;
  bool searchKnown = false;  // a go started the current search (not only TESTGO)
  Position searchStart;
  std::vector<std::string> searchMoves;  // the legal moves a drawn searchmoves listed
  bool onlyOnStop = false;  // a drawn go infinite / ponder that no stop or ponderhit ended yet
  long budgetSlices = -1;   // a drawn go's clock budget in slices; -1: none known
  long slicesSinceGo = 0;
};

Harness* harness = nullptr;

// What lets the engine end after its input: no search runs or starts. (The empty job of "NEW
// chessjob" may stay on the list; it is for the workers.)
bool Idle() {
  return ChessMasterProbe::Control(*harness->master).localSearch == 0 &&
         harness->master->searchActive == 0;
}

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
  if (h.master != nullptr) {
    h.master->ResetState();
    // The table goes back to the harness, which hands it to the next input's master.
    if (h.master->peer.table != nullptr) h.table = std::move(h.master->peer.table);
  }
  ResetSpareJobs();
  h.startedFrom.clear();
  h.goes = h.bestmoves = 0;
  h.searchKnown = h.onlyOnStop = false;
  h.searchMoves.clear();
  h.budgetSlices = -1;
  h.slicesSinceGo = 0;
  // The root moves and the search counters belong to the master, which is made afresh below.
  h.table->Reset(1);
  fakeNow = WallTime{1000, 0};

  h.master = std::make_unique<ChessMaster>();
  h.master->clock = &fakeClock;
  h.master->ResetClock();
  // The state the first "isready" leaves (the table is the harness's, so isready does not
  // create one), but with sequential threshold 1 instead of 3: nodes with more remaining depth are
  // expanded by the job search one per slice, and 1 keeps each slice short. Then the interface's
  // usual start position.
  h.master->peer.table = std::move(h.table);
  ChessMasterProbe::GameJob(*h.master).seqThreshold = 1;
  ChessMasterProbe::Control(*h.master).rootPreviousMove = NullMove();
  ChessJob& gameJob = ChessMasterProbe::GameJob(*h.master);
  gameJob.nodeStack = &gameJob.stack;
  gameJob.context = &h.master->peer.searchContext;
  StopThrough(h.master->peer.searchContext, *h.communicator);
  fuzz::TrimLogs();
  fuzz::ClearOutput();
}

bool JobIsLive(const ChessJob* job) {
  for (Job* j = harness->master->peer.jobs.Front(); j != nullptr; j = j->next) {
    if (ChessJob::FromJob(j) == job) return true;
  }
  return false;
}

// Forgets jobs that left the list; remembers the starting position of jobs new to it.
void TrackJobs() {
  Harness& h = *harness;
  for (auto it = h.startedFrom.begin(); it != h.startedFrom.end();) {
    const bool same = JobIsLive(it->first) && it->first->jobId == it->second.first;
    it = same ? std::next(it) : h.startedFrom.erase(it);
  }
  for (Job* j = harness->master->peer.jobs.Front(); j != nullptr; j = j->next) {
    const ChessJob* job = ChessJob::FromJob(j);
    if (h.startedFrom.count(job) == 0)
      h.startedFrom.emplace(job, std::make_pair(job->jobId, job->pos));
  }
}

bool HasLegalMove(const Position& start) {
  Position pos = start;
  Move quiet[MAX_QUIET_MOVES];
  Move captures[MAX_CAPTURE_MOVES];
  int32_t quietCount = 0;
  int32_t captureCount = 0;
  int32_t unread = 0;  // this look evaluates nothing
  GenerateMoves(pos, quiet, captures, pos.sideToMove, quietCount, captureCount, unread);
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

// The command word of a console line, as the interpreter reads it.
std::string FirstToken(const std::string& line) {
  static char token[LINE_CAPACITY];
  ChessMaster::NextToken(token, line.c_str());
  return token;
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

// One bestmove line: its form, and its move in the position the current search started from
// ("0000" when that position was refused: `refusedGo`).
void CheckBestmove(const std::string& line, bool refusedGo, const std::string& output) {
  Harness& h = *harness;
  const std::vector<std::string> words = Words(line);
  Check(words.size() == 2 || (words.size() == 4 && words[2] == "ponder"), "bestmove line form",
        output);
  Check(line.find_first_of("QRBN") == std::string::npos, "upper-case promotion letter", output);
  ++h.bestmoves;
  Check(h.bestmoves <= h.goes, "more bestmoves than go commands", output);
  if (refusedGo) {
    Check(words[1] == "0000", "a move after a refused position", output);
    return;
  }
  Check(h.searchKnown, "bestmove from no search", output);
  Check(!h.onlyOnStop, "a search that may end only on stop ended by itself", output);
  if (!LegalAnswer(words, h.searchStart)) fuzz::Fail("illegal bestmove", output);
  if (!h.searchMoves.empty() && words[1] != "0000") {
    bool listed = false;
    for (const std::string& m : h.searchMoves) listed = listed || m == words[1];
    Check(listed, "bestmove outside searchmoves", output);
  }
  h.searchKnown = false;
  h.budgetSlices = -1;
}

// The lines of an output, without their ends; a last line without its end counts too.
std::vector<std::string_view> OutputLines(const std::string& output) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < output.size();) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    lines.emplace_back(output.data() + start, end - start);
    start = end + 1;
  }
  return lines;
}

// Every bestmove line of a text, in order; a refusal of go comes just before its bestmove.
// An "info string" line may echo any input word ("illegal move e1e4bestmove"), so only other
// lines are searched for a bestmove glued into them; a bestmove glued to the end of an info
// string line still shows, as a go that never got its bestmove.
void CheckBestmoves(const std::string& output) {
  Check(output.empty() || output.back() == '\n', "output line without its end", output);
  bool refusedGo = false;
  for (const std::string_view text : OutputLines(output)) {
    if (text.starts_with("info string go refused")) refusedGo = true;
    if (text.starts_with("info string")) continue;
    if (text.find("bestmove") != std::string_view::npos) {
      Check(text.starts_with("bestmove "), "bestmove inside a line", output);
      CheckBestmove(std::string(text), refusedGo, output);
      refusedGo = false;
    }
  }
}

// What a job's board must be once the job is stopped: the position it started from.
bool SameBoard(const Position& a, const Position& b) {
  return std::memcmp(a.boardCells, b.boardCells, sizeof a.boardCells) == 0 &&
         a.hashKey == b.hashKey && a.pawnHashKey == b.pawnHashKey &&
         a.materialKey == b.materialKey && a.sideToMove == b.sideToMove &&
         a.castlingRights == b.castlingRights && a.enPassantFile == b.enPassantFile &&
         std::memcmp(a.pieceCount, b.pieceCount, sizeof a.pieceCount) == 0;
}

// One slice of the master's loop: the clock moves, Step runs, its output is checked.
void Slice() {
  Harness& h = *harness;
  if (Idle()) return;
  const ChessJob* front = harness->master->peer.jobs.Empty()
                              ? nullptr
                              : ChessJob::FromJob(harness->master->peer.jobs.Front());
  fakeNow.microseconds += 1000;
  if (fakeNow.microseconds >= 1000000) {
    fakeNow.microseconds -= 1000000;
    ++fakeNow.seconds;
  }
  h.master->Step(*h.communicator);
  const std::string output = TakeOutput();
  Trace("  step:", output);
  CheckBestmoves(output);
  if (h.searchKnown && h.budgetSlices >= 0) {
    ++h.slicesSinceGo;
    Check(h.slicesSinceGo <= h.budgetSlices, "no bestmove within the go's budget");
  }
  if (front != nullptr && (!JobIsLive(front) || front->jobId != h.startedFrom.at(front).first)) {
    Check(SameBoard(front->pos, h.startedFrom.at(front).second),
          "stopped job not back at its start");
  }
  // A job being searched must be on a sound board (an empty job waits for nothing).
  for (Job* j = harness->master->peer.jobs.Front(); j != nullptr; j = j->next) {
    const ChessJob* job = ChessJob::FromJob(j);
    if (!job->stack.Empty()) fuzz::CheckSearchBoard(*job, "job board after a slice");
  }
  TrackJobs();
}

// A line as the console reader hands it over: at most 9,999 characters, no newline.
bool Command(std::string text) {
  Harness& h = *harness;
  if (text.size() >= LINE_CAPACITY) return true;  // the reader drops such a line
  if (text == "ENDE") return false;
  if (text == "TEST") return true;  // one process: a text and the tick, nothing else

  alignas(Position) unsigned char before[sizeof(Position)];
  std::memcpy(before, &ChessMasterProbe::GameJob(*harness->master).pos, sizeof before);
  std::memcpy(h.historySnapshot, ChessMasterProbe::GameHistory(*harness->master),
              sizeof ChessMasterProbe::GameHistory(*harness->master));
  const bool wasIdle = Idle();
  std::vector<char> line(text.begin(), text.end());
  line.push_back('\0');
  const int32_t end = h.master->HandleCommand(*h.communicator, line.data());
  const std::string output = TakeOutput();
  Trace(">", text);
  Trace("  out:", output);

  const std::string first = FirstToken(text);
  CheckBestmoves(output);
  if (first == "isready") {
    std::size_t readyoks = 0;
    for (std::size_t at = output.find("readyok"); at != std::string::npos;
         at = output.find("readyok", at + 1)) {
      ++readyoks;
    }
    Check(readyoks == 1, "isready without exactly one readyok", output);
  }
  if (first == "stop" || first == "ponderhit") h.onlyOnStop = false;
  // Lines are told by their start: the echo of a command ("info string Userkommando: ...") may
  // itself hold any text, a refusal's words included.
  bool refused = false;
  std::size_t infoLines = 0;
  for (const std::string_view shown : OutputLines(output)) {
    if (shown.starts_with("info string")) ++infoLines;
    if (shown.starts_with("info string position refused") ||
        shown.starts_with("info string MOVE refused")) {
      refused = true;
    }
  }
  if (refused) {
    Check(infoLines == 1, "a refusal wrote more than one info string line", output);
    Check(std::memcmp(before, &ChessMasterProbe::GameJob(*harness->master).pos, sizeof before) == 0,
          "a refused command changed the game position", text);
    Check(std::memcmp(h.historySnapshot, ChessMasterProbe::GameHistory(*harness->master),
                      sizeof ChessMasterProbe::GameHistory(*harness->master)) == 0,
          "a refused command changed the game history", text);
  }
  CheckSound(ChessMasterProbe::GameJob(*harness->master).pos, "game position after a command");
  Check(
      ChessMasterProbe::GameJob(*harness->master).pos.gameHistoryCount >= 0 &&
          ChessMasterProbe::GameJob(*harness->master).pos.gameHistoryCount <= GAME_HISTORY_CAPACITY,
      "game history count out of range");

  TrackJobs();
  (void)wasIdle;
  return end == 0;
}

// A go (first word "go") goes through here: the bookkeeping of what it must bring.
bool Go(const std::string& text, bool drawn, bool onlyOnStop, long budgetSlices,
        const std::vector<std::string>& listed) {
  Harness& h = *harness;
  ++h.goes;
  // Whatever ran before is answered inside the command, as after a stop, and judged by what it
  // asked for.
  h.onlyOnStop = false;
  const bool more = Command(text);
  h.searchMoves.clear();
  h.searchKnown = !harness->master->peer.jobs.Empty() &&
                  ChessMasterProbe::Control(*harness->master).localSearch != 0 &&
                  h.master->searchActive != 0 && h.bestmoves < h.goes;
  if (h.searchKnown) {
    h.searchStart = ChessMasterProbe::GameJob(*harness->master).pos;
    h.searchStart.gameHistory = nullptr;
    h.onlyOnStop = drawn && onlyOnStop;
    h.budgetSlices = drawn ? budgetSlices : -1;
    h.slicesSinceGo = 0;
    h.searchMoves = listed;
  } else {
    h.onlyOnStop = false;
    h.budgetSlices = -1;
  }
  return more;
}

// Draws a go line from the input: every go word with values of every kind, and separators of
// every kind between the words.
struct Draw {
  uint32_t state;
  uint32_t Next(uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  }
};

const char* const SEPARATORS[] = {" ", "\t", "\r", "  ", " \t", "\x01", ",", "\x7f"};
const char* const ODD_NUMBERS[] = {"-1",        "0", "-1000", "4294967295", "99999999999999999999",
                                   "2147483648"};

std::string Value(Draw& d, uint32_t ordinary) {
  if (d.Next(5) == 0) return ODD_NUMBERS[d.Next(6)];
  return std::to_string(d.Next(ordinary) + 1);
}

long Clamp(const std::string& number) {
  const long long v = std::strtoll(number.c_str(), nullptr, 10);
  return v < 0 ? 0 : (v > 2147483647 ? 2147483647L : long(v));
}

bool DrawnGo(Draw& d) {
  std::vector<std::string> words{"go"};
  // The last value given for each clock cell counts (-1: not given).
  long moveTime = -1, whiteTime = -1, blackTime = -1, whiteInc = 0, blackInc = 0;
  bool ponder = false;
  bool infinite = false;
  std::vector<std::string> listed;
  const uint32_t count = 1 + d.Next(4);
  for (uint32_t i = 0; i < count; ++i) {
    switch (d.Next(10)) {
      case 0: {
        const std::string v = Value(d, 30);
        words.insert(words.end(), {"movetime", v});
        moveTime = Clamp(v);
        break;
      }
      case 1: {
        const std::string w = Value(d, 600);
        const std::string b = Value(d, 600);
        words.insert(words.end(), {"wtime", w, "btime", b});
        whiteTime = Clamp(w);
        blackTime = Clamp(b);
        if (d.Next(2) == 0) {
          const std::string wi = Value(d, 100);
          const std::string bi = Value(d, 100);
          words.insert(words.end(), {"winc", wi, "binc", bi});
          whiteInc = Clamp(wi);
          blackInc = Clamp(bi);
        }
        if (d.Next(2) == 0) words.insert(words.end(), {"movestogo", Value(d, 40)});
        break;
      }
      case 2:
        words.insert(words.end(), {"depth", Value(d, 9)});
        break;
      case 3:
        words.insert(words.end(), {"nodes", Value(d, 3000)});
        break;
      case 4:
        words.insert(words.end(), {"mate", Value(d, 3)});
        break;
      case 5:
        infinite = true;
        words.push_back("infinite");
        break;
      case 6:
        ponder = true;
        words.push_back("ponder");
        break;
      case 7: {
        words.push_back("searchmoves");
        Position pos = ChessMasterProbe::GameJob(*harness->master).pos;
        Move quiet[MAX_QUIET_MOVES];
        Move captures[MAX_CAPTURE_MOVES];
        int32_t quietCount = 0, captureCount = 0;
        int32_t unread = 0;  // this look evaluates nothing
        GenerateMoves(pos, quiet, captures, pos.sideToMove, quietCount, captureCount, unread);
        const uint32_t n = 1 + d.Next(3);
        for (uint32_t k = 0; k < n && quietCount + captureCount > 0; ++k) {
          const uint32_t pick = d.Next(uint32_t(quietCount + captureCount));
          const Move m =
              int32_t(pick) < captureCount ? captures[pick] : quiet[pick - uint32_t(captureCount)];
          const std::string text = MoveToText(m);
          words.push_back(text);
          if (ParseLegalMove(pos, text.c_str(), false, nullptr)) listed.push_back(text);
        }
        break;
      }
      default:
        words.insert(words.end(), {"movetime", std::to_string(d.Next(20))});
        moveTime = Clamp(words.back());
        break;
    }
  }
  // The mover's clock: a twentieth of it and three quarters of its increment, at most half of it.
  long budget = moveTime;  // ms; -1 none
  const bool white = ChessMasterProbe::GameJob(*harness->master).pos.sideToMove == WHITE;
  const long clock = white ? whiteTime : blackTime;
  if (clock >= 0) {
    const long long share = std::min<long long>(
        clock / 20 + (long long)(white ? whiteInc : blackInc) * 75 / 100, clock / 2);
    budget = budget < 0 ? long(share) : std::min(budget, long(share));
  }
  std::string line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) line += SEPARATORS[d.Next(8)];
    line += words[i];
  }
  // A comma ends a word as a blank does, but also an empty word ends the go: what comes after
  // "go," is not read. The budget is then unknown.
  const bool cut = line.find(',') != std::string::npos;
  const bool onlyOnStop = !cut && (ponder || infinite);
  // The answer may come a slice after the budget is spent (and the slice of the go itself).
  const long slices = (cut || onlyOnStop || budget < 0 || budget > 100000) ? -1 : budget + 2;
  return Go(line, true, onlyOnStop, slices, cut ? std::vector<std::string>{} : listed);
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

  Draw draw{uint32_t(size) * 2654435761u};
  for (std::size_t i = 0; i < size; ++i) draw.state = draw.state * 31u + data[i];
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool more =
        FirstToken(lines[i]) == "go" ? Go(lines[i], false, false, -1, {}) : Command(lines[i]);
    if (!more) break;
    if (i % 4 == 1) Command("isready");
    if (i % 7 == 4 && draw.Next(2) == 0) Command("position startpos moves e2e4 e1e5");
    if (i % 5 == 2 && (Idle() || draw.Next(4) == 0)) DrawnGo(draw);
    for (int s = 0; s < SLICES_PER_LINE; ++s) Slice();
  }
  // End of input: the last search runs a little, then everything is stopped.
  for (int s = 0; s < FINAL_SLICES && !Idle(); ++s) Slice();
  StopAll();
  Check(harness->bestmoves == harness->goes, "a go without its bestmove");
  const std::string errors = fuzz::TakeErrorText();
  Check(errors.find("Piece not found") == std::string::npos, "missing-piece report", errors);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::CaptureEngineOutput();
  static loopback::CommandLine commandLine;
  harness = new Harness;
  trace = std::getenv("QUORVANE_FUZZ_TRACE") != nullptr;
  loopback::Reset(1, 0);
  harness->communicator =
      std::make_unique<Communicator>(LinkedTransport(), SteadyRankClock(), commandLine.argc,
                                     commandLine.argv, 1 << 16, 108000, 108000);
  harness->table = std::make_unique<TranspositionTable>(FUZZ_TABLE_ENTRIES);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  RunInput(data, size);
  return 0;
}
