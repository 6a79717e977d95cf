// Soak test: many searches in a row through the real engine, as a careless interface would send
// them, checking that every search answers with exactly one legal bestmove, that no process hangs
// and that resident memory stops growing once the pools have grown.
//
//   quorvane_soak_test [--ranks P] [--searches N] [--seed S] [--engine PATH]
//
// Each search starts from a random legal position (a random playout from the start position,
// sent as "position startpos moves ..." or as FEN), or now and then from a position command the
// engine must refuse, with random go parameters (depth, movetime, the clock with increments and
// movestogo, ponder, infinite, nodes, mate, searchmoves; negative and huge numbers among them),
// random separators (tabs, runs of blanks, carriage returns, CR LF line ends) and a stop (or
// ponderhit) at a random moment. Every go must get exactly one bestmove, within its limits
// (3 s of slack), legal in the position (and one of its searchmoves), "0000" after a refused
// position or without legal moves, promotions in lower case. After every bestmove one to three
// "isready" must come back with as many "readyok" and nothing else, which also shows that every
// worker still answers. Resident memory (VmRSS) of every engine process is
// read after every search. Exit status 0 when everything held, 1 otherwise.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "position/make_move.h"
#include "position/movegen.h"
#include "position/notation.h"
#include "position/setup.h"
#include "support/engine_process.h"

namespace {

using namespace quorvane;
using quorvane::e2e::EngineProcess;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int WARM_UP_SHARE = 4;         // the first quarter of the searches grows the pools
constexpr long RSS_SLACK_KB = 4 * 1024;  // growth allowed after the warm-up
constexpr milliseconds READY_TIMEOUT{20000};
constexpr int LATE_MARGIN_MS = 3000;  // how much later than its limit a bestmove may come

struct Options {
  int ranks = 1;
  int searches = 200;
  unsigned seed = 20240601;
  std::string engine;
};

struct Figures {
  int searches = 0;
  int bestmoves = 0;
  int zeroMoves = 0;
  int ponderMoves = 0;
  int stopsSent = 0;
  int ponderhitsSent = 0;
  int lostStops = 0;    // searches that answered only a second stop
  int lateAnswers = 0;  // bestmoves well after the search's own limit
  int refusals = 0;     // searches after a refused position
  int readyoks = 0;
  int failures = 0;
};

// The process's resident memory in kB (VmRSS), 0 when it cannot be read.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// The MPI rank of an engine process (from the environment mpirun gave it); -1 when unknown.
int RankOf(pid_t pid) {
  std::ifstream environ("/proc/" + std::to_string(pid) + "/environ");
  const std::string key = "OMPI_COMM_WORLD_RANK=";
  for (std::string entry; std::getline(environ, entry, '\0');) {
    if (entry.rfind(key, 0) == 0) return std::atoi(entry.c_str() + key.size());
  }
  return -1;
}

// The engine processes among the processes of the session: those running the engine binary.
std::vector<pid_t> EnginePids(const EngineProcess& process, const std::string& engine) {
  const std::string name = engine.substr(engine.find_last_of('/') + 1);
  std::vector<pid_t> pids;
  for (pid_t pid : process.SessionProcesses()) {
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string first;
    std::getline(cmdline, first, '\0');
    if (first.substr(first.find_last_of('/') + 1) == name) pids.push_back(pid);
  }
  // By rank when mpirun says which is which.
  std::sort(pids.begin(), pids.end(), [](pid_t a, pid_t b) {
    const int ra = RankOf(a), rb = RankOf(b);
    return ra != rb ? ra < rb : a < b;
  });
  return pids;
}

std::vector<Move> LegalMoves(const Position& start) {
  Position pos = start;
  Move quiet[MAX_QUIET_MOVES];
  Move captures[MAX_CAPTURE_MOVES];
  int32_t quietCount = 0;
  int32_t captureCount = 0;
  int32_t unread = 0;  // this look evaluates nothing
  GenerateMoves(pos, quiet, captures, pos.sideToMove, quietCount, captureCount, unread);
  std::vector<Move> legal;
  for (int32_t i = 0; i < captureCount + quietCount; ++i) {
    const Move m = i < captureCount ? captures[i] : quiet[i - captureCount];
    Move parsed;
    if (ParseLegalMove(pos, MoveToText(m), false, &parsed)) legal.push_back(parsed);
  }
  return legal;
}

void Play(Position& pos, Move move) {
  int16_t captured = 0;
  MakeMove(pos, move, captured, pos.castlingRights, pos.enPassantFile, pos.sideToMove);
  pos.sideToMove = uint8_t(1 - pos.sideToMove);
}

std::string Fen(const Position& pos) {
  static const char LETTERS[] = " PNBRQKpnbrqk";
  std::string fen;
  for (int rank = 8; rank >= 1; --rank) {
    int empty = 0;
    for (int file = 0; file < 8; ++file) {
      const uint16_t cell = pos.board()[MakeSquare(file, rank)];
      if (cell == EMPTY) {
        ++empty;
        continue;
      }
      if (empty > 0) fen += char('0' + empty);
      empty = 0;
      fen += LETTERS[pieceIndexOf[cell]];
    }
    if (empty > 0) fen += char('0' + empty);
    if (rank > 1) fen += '/';
  }
  fen += pos.sideToMove == WHITE ? " w " : " b ";
  std::string rights;
  if (pos.castlingRights & WHITE_KING_SIDE) rights += 'K';
  if (pos.castlingRights & WHITE_QUEEN_SIDE) rights += 'Q';
  if (pos.castlingRights & BLACK_KING_SIDE) rights += 'k';
  if (pos.castlingRights & BLACK_QUEEN_SIDE) rights += 'q';
  fen += rights.empty() ? "-" : rights;
  if (pos.enPassantFile != 0) {
    fen += ' ';
    fen += char(pos.enPassantFile);
    fen += pos.sideToMove == WHITE ? '6' : '3';
  } else {
    fen += " -";
  }
  return fen + " 0 1";
}

struct Search {
  std::string position;  // the position command
  Position pos;          // where the bestmove must be legal
  bool refused = false;  // the position command is one the engine must refuse: bestmove 0000
  std::string go;
  std::vector<Move> searchmoves;  // the legal moves of a searchmoves list
  bool ponder = false;
  bool infinite = false;
  int stopAfterMs = -1;       // -1: no stop, the search ends by itself
  int ponderhitAfterMs = -1;  // ponder only
  int limitMs = 0;            // longest the search may take by its own limits
  int readyQueries = 1;       // isready lines sent after the bestmove
};

// Blanks as interfaces send them: runs of spaces, tabs, carriage returns.
std::string Separator(std::mt19937& random) {
  switch (random() % 8) {
    case 0:
      return "\t";
    case 1:
      return "  ";
    case 2:
      return " \t ";
    case 3:
      return "\r";
    default:
      return " ";
  }
}

// A number for a go word: mostly ordinary, sometimes negative or beyond the 32-bit range.
std::string Number(std::mt19937& random, long ordinary) {
  switch (random() % 10) {
    case 0:
      return "-" + std::to_string(random() % 5000);
    case 1:
      return "4294967295";
    case 2:
      return "99999999999999999999";
    default:
      return std::to_string(ordinary);
  }
}

long Clamped(const std::string& number) {
  const long long v = std::strtoll(number.c_str(), nullptr, 10);
  return v < 0 ? 0 : (v > 2147483647 ? 2147483647 : long(v));
}

// A position command the engine refuses: an illegal move after a legal game, or broken FEN text.
std::string RefusedPosition(std::mt19937& random, const std::string& moves) {
  switch (random() % 3) {
    case 0:
      return "position startpos moves" + moves + " e1e5";
    case 1:
      return "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1";
    default:
      return "position fen 8/8/8/8/8/8/8/8 w - - 0 1";
  }
}

Search RandomSearch(std::mt19937& random) {
  static HistoryEntry history[GAME_HISTORY_CAPACITY];
  Search s;
  const char* reason = nullptr;
  SetupStartPosition(s.pos, "", history, GAME_HISTORY_CAPACITY, &reason);
  const int plies = int(random() % 90);
  std::string moves;
  for (int i = 0; i < plies; ++i) {
    const std::vector<Move> legal = LegalMoves(s.pos);
    if (legal.empty()) break;
    const Move move = legal[random() % legal.size()];
    moves += std::string(" ") + MoveToText(move);
    Play(s.pos, move);
  }
  if (random() % 10 == 0) {
    s.refused = true;
    s.position = RefusedPosition(random, moves);
  } else {
    s.position = random() % 2 == 0 ? "position startpos" + (moves.empty() ? "" : " moves" + moves)
                                   : "position fen " + Fen(s.pos);
  }

  std::vector<std::string> words{"go"};
  auto add = [&words](const std::string& a, const std::string& b = "") {
    words.push_back(a);
    if (!b.empty()) words.push_back(b);
  };
  switch (random() % 6) {
    case 0:
      add("depth", std::to_string(int(random() % 12) - 2));  // small, 0 and negative too
      add("movetime", std::to_string(100 + random() % 900));
      s.limitMs = 1000;
      break;
    case 1: {
      const std::string t = Number(random, 10 + long(random() % 400));
      add("movetime", t);
      s.limitMs = int(std::min<long>(Clamped(t), 100000000));
      break;
    }
    case 2: {
      const std::string own = Number(random, 500 + long(random() % 20000));
      const int inc = int(random() % 300);
      add("wtime", own);
      add("btime", own);
      add("winc", std::to_string(inc));
      add("binc", std::to_string(inc));
      if (random() % 2 == 0) add("movestogo", Number(random, long(random() % 30)));
      // A twentieth of the own clock and three quarters of the increment, at most half the clock.
      const long clock = std::min<long>(Clamped(own), 100000000);
      s.limitMs = int(std::min<long>(clock / 20 + inc * 3 / 4, clock / 2) + 1);
      break;
    }
    case 3:
      s.ponder = true;
      add("ponder");
      add("wtime", std::to_string(1000 + random() % 4000));
      add("btime", std::to_string(1000 + random() % 4000));
      s.ponderhitAfterMs = random() % 2 == 0 ? int(random() % 200) : -1;
      s.limitMs = 5000 / 20 + 1;
      break;
    case 4:
      s.infinite = true;
      add("infinite");
      break;
    default:
      add("depth", Number(random, 32));
      add("movetime", std::to_string(50 + random() % 500));
      s.limitMs = 550;
      break;
  }
  // Words that only narrow the search.
  if (random() % 4 == 0) add("nodes", std::to_string(1 + random() % 30000));
  if (random() % 6 == 0) add("mate", Number(random, long(1 + random() % 4)));
  if (!s.refused && random() % 5 == 0) {
    add("searchmoves");
    const std::vector<Move> legal = LegalMoves(s.pos);
    const int listed = 1 + int(random() % 3);
    for (int i = 0; i < listed && !legal.empty(); ++i) {
      const Move m = legal[random() % legal.size()];
      words.push_back(MoveToText(m));
      s.searchmoves.push_back(m);
    }
    if (random() % 2 == 0) words.push_back("a1a1");  // not a legal move: left out
  }
  std::string go;
  for (std::size_t i = 0; i < words.size(); ++i) go += (i == 0 ? "" : Separator(random)) + words[i];
  s.go = go;
  const bool mustStop = s.infinite || (s.ponder && s.ponderhitAfterMs < 0) || s.limitMs > 60000;
  if (mustStop || random() % 2 == 0) s.stopAfterMs = int(random() % 300);
  if (s.refused) s.limitMs = 0;  // answered at once
  s.readyQueries = 1 + int(random() % 3);
  return s;
}

// Reads until the bestmove line (or gives up at the deadline). Lines before it go to `seen`.
std::optional<std::string> WaitForBestmove(EngineProcess& engine, Clock::time_point deadline,
                                           std::vector<std::string>* seen) {
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    std::optional<std::string> line = engine.ReadLine(left);
    if (!line) return std::nullopt;
    if (line->rfind("bestmove", 0) == 0) return line;
    seen->push_back(*line);
  }
}

bool Fail(Figures& figures, int search, const std::string& what, const Search& s) {
  ++figures.failures;
  std::fprintf(stderr, "search %d: %s\n  %s\n  %s\n", search, what.c_str(), s.position.c_str(),
               s.go.c_str());
  return false;
}

// One search; false when the engine no longer answers.
bool RunSearch(EngineProcess& engine, int index, const Search& s, Figures& figures) {
  // Lines end with LF or with CR LF, as interfaces on different systems send them.
  const char* end = index % 3 == 0 ? "\r\n" : "\n";
  engine.Write(s.position + end);
  engine.Write(s.go + end);
  const auto started = Clock::now();
  std::vector<std::string> seen;
  std::optional<std::string> bestmove;
  // The stop and the ponderhit go out at their moments, unless the answer comes first.
  std::vector<std::pair<int, std::string>> events;
  if (s.ponderhitAfterMs >= 0) events.emplace_back(s.ponderhitAfterMs, "ponderhit");
  if (s.stopAfterMs >= 0) events.emplace_back(s.stopAfterMs, "stop");
  std::sort(events.begin(), events.end());
  for (const auto& [at, line] : events) {
    bestmove = WaitForBestmove(engine, started + milliseconds(at), &seen);
    if (bestmove) break;
    engine.WriteLine(line);
    if (line == "stop") ++figures.stopsSent;
    if (line == "ponderhit") ++figures.ponderhitsSent;
  }
  if (!bestmove) {
    const int limit = s.stopAfterMs >= 0 ? s.stopAfterMs : s.limitMs;
    bestmove = WaitForBestmove(engine, started + milliseconds(limit) + milliseconds(30000), &seen);
  }
  if (!bestmove) {
    // A lost stop leaves a ponder or infinite search running: one more stop tells a lost stop
    // from a hang.
    engine.WriteLine("stop");
    ++figures.stopsSent;
    bestmove = WaitForBestmove(engine, Clock::now() + milliseconds(10000), &seen);
    if (!bestmove) return Fail(figures, index, "no bestmove (the engine hangs)", s);
    ++figures.lostStops;
    Fail(figures, index, "no bestmove until a second stop", s);
  }
  ++figures.bestmoves;
  const int tookMs = int(std::chrono::duration_cast<milliseconds>(Clock::now() - started).count());
  // Within its limits: the stop, or the clock counted from go (a ponder search's from its
  // ponderhit at the earliest), whichever comes first.
  const bool onlyStop = s.infinite || (s.ponder && s.ponderhitAfterMs < 0);
  int allowedMs = onlyStop ? s.stopAfterMs : std::max(s.limitMs, s.ponderhitAfterMs);
  if (s.stopAfterMs >= 0) allowedMs = std::min(allowedMs, s.stopAfterMs);
  if (tookMs > allowedMs + LATE_MARGIN_MS) {
    ++figures.lateAnswers;
    Fail(figures, index, "bestmove after " + std::to_string(tookMs) + " ms", s);
  }

  std::istringstream words(*bestmove);
  std::string word, move, ponderWord, ponder;
  words >> word >> move >> ponderWord >> ponder;
  Position pos = s.pos;
  if (s.refused) {
    ++figures.refusals;
    if (move != "0000") Fail(figures, index, "a move after a refused position: " + *bestmove, s);
  } else if (move == "0000") {
    ++figures.zeroMoves;
    if (!LegalMoves(pos).empty()) Fail(figures, index, "bestmove 0000 with legal moves", s);
  } else {
    Move parsed;
    bool listed = s.searchmoves.empty();
    for (const Move& m : s.searchmoves) listed = listed || move == MoveToText(m);
    if (!ParseLegalMove(pos, move.c_str(), false, &parsed)) {
      Fail(figures, index, "illegal bestmove: " + *bestmove, s);
    } else if (!listed) {
      Fail(figures, index, "bestmove outside searchmoves: " + *bestmove, s);
    } else if (move.find_first_of("QRBN") != std::string::npos) {
      Fail(figures, index, "upper-case promotion: " + *bestmove, s);
    } else if (!ponderWord.empty()) {
      ++figures.ponderMoves;
      Play(pos, parsed);
      if (ponderWord != "ponder" || !ParseLegalMove(pos, ponder.c_str(), false, nullptr)) {
        Fail(figures, index, "bad ponder move: " + *bestmove, s);
      }
    }
  }
  // Nothing but readyok may follow: a second bestmove would answer a go nobody sent.
  std::string queries;
  for (int i = 0; i < s.readyQueries; ++i) queries += std::string("isready") + end;
  engine.Write(queries);
  std::vector<std::string> after;
  for (int i = 0; i < s.readyQueries; ++i) {
    if (!engine.WaitForLine("readyok", READY_TIMEOUT, &after)) {
      return Fail(figures, index, "no readyok after the bestmove (a rank hangs)", s);
    }
    ++figures.readyoks;
  }
  for (const std::string& line : after) {
    if (line.rfind("bestmove", 0) == 0) Fail(figures, index, "second bestmove: " + line, s);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ranks" && i + 1 < argc) {
      options.ranks = std::atoi(argv[++i]);
    } else if (arg == "--searches" && i + 1 < argc) {
      options.searches = std::atoi(argv[++i]);
    } else if (arg == "--seed" && i + 1 < argc) {
      options.seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--engine" && i + 1 < argc) {
      options.engine = argv[++i];
    } else {
      std::fprintf(
          stderr,
          "usage: quorvane_soak_test [--ranks P] [--searches N] [--seed S] [--engine PATH]\n");
      return 2;
    }
  }
  if (options.engine.empty()) {
    options.engine =
        std::string(QUORVANE_BIN_DIR) + (options.ranks > 1 ? "/quorvane-mpi" : "/quorvane");
  }

  EngineProcess engine;
  const bool started =
      options.ranks > 1 ? engine.Start(quorvane::e2e::MpirunCommand(options.ranks, options.engine))
                        : engine.Start({options.engine});
  if (!started) {
    std::fprintf(stderr, "cannot start %s\n", options.engine.c_str());
    return 2;
  }
  const auto begin = Clock::now();
  engine.WriteLine("uci");
  engine.WriteLine("isready");
  if (!engine.WaitForLine("readyok", milliseconds(60000))) {
    std::fprintf(stderr, "no readyok at the start\n%s\n", engine.ErrorText().c_str());
    return 1;
  }
  std::vector<pid_t> pids = EnginePids(engine, options.engine);
  if (int(pids.size()) != options.ranks) {
    std::fprintf(stderr, "found %zu engine processes, expected %d\n", pids.size(), options.ranks);
    return 1;
  }

  std::mt19937 random(options.seed);
  Figures figures;
  std::map<pid_t, long> warmRss, maxRss, finalRss;
  const int warmUp = std::max(1, options.searches / WARM_UP_SHARE);
  bool alive = true;
  for (int i = 0; i < options.searches && alive; ++i) {
    const Search s = RandomSearch(random);
    ++figures.searches;
    alive = RunSearch(engine, i + 1, s, figures);
    for (pid_t pid : pids) {
      const long rss = ResidentKb(pid);
      if (i + 1 == warmUp) warmRss[pid] = rss;
      maxRss[pid] = std::max(maxRss[pid], rss);
      finalRss[pid] = rss;
    }
  }
  if (alive) {
    engine.WriteLine("quit");
    const std::optional<int> status = engine.WaitForExit(milliseconds(15000));
    if (!status || *status != 0) {
      ++figures.failures;
      std::fprintf(stderr, "the engine did not end with status 0 after quit\n");
    }
    if (!engine.SessionProcesses().empty()) {
      ++figures.failures;
      std::fprintf(stderr, "processes still running after quit\n");
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();

  std::printf("soak: %d rank%s, seed %u\n", options.ranks, options.ranks > 1 ? "s" : "",
              options.seed);
  std::printf(
      "searches %d, bestmoves %d (0000: %d, after a refused position: %d, with ponder: %d), "
      "readyoks %d, stops sent %d, ponderhits sent %d, answered only a second stop %d, "
      "late answers %d, failures %d, time %.1f s\n",
      figures.searches, figures.bestmoves, figures.zeroMoves, figures.refusals, figures.ponderMoves,
      figures.readyoks, figures.stopsSent, figures.ponderhitsSent, figures.lostStops,
      figures.lateAnswers, figures.failures, seconds);
  std::printf(
      "| rank | RSS after %d searches (MB) | max RSS (MB) | final RSS (MB) |\n"
      "|---|---|---|---|\n",
      warmUp);
  for (std::size_t r = 0; r < pids.size(); ++r) {
    const pid_t pid = pids[r];
    const int rank = options.ranks > 1 ? RankOf(pid) : 0;
    std::printf("| %d | %.1f | %.1f | %.1f |\n", rank < 0 ? int(r) : rank, warmRss[pid] / 1024.0,
                maxRss[pid] / 1024.0, finalRss[pid] / 1024.0);
    if (alive && maxRss[pid] > warmRss[pid] + std::max(RSS_SLACK_KB, warmRss[pid] / 50)) {
      ++figures.failures;
      std::fprintf(stderr, "process %zu: resident memory still grew after the warm-up\n", r);
    }
  }
  std::printf("%s\n", figures.failures == 0 ? "soak passed" : "soak FAILED");
  return figures.failures == 0 ? 0 : 1;
}
