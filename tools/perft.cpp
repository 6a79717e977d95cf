// quorvane-perft: leaf counts of the move generator.
//
//   quorvane-perft [--divide] DEPTH [FEN]        count (per root move with --divide) from FEN or
//                                                the initial position
//   quorvane-perft --epd FILE [--max-depth N] [--max-nodes N]
//                                                check every "FEN ;D1 n ;D2 n ..." line of FILE,
//                                                skipping depths beyond N or with more than N
//                                                expected leaves
#include "position/perft.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "position/notation.h"
#include "position/position.h"
#include "position/setup.h"

namespace {

using quorvane::HistoryEntry;
using quorvane::Move;
using quorvane::Position;

constexpr int MAX_DEPTH = 20;
// Bounds an EPD line as well as the joined FEN of the command line. An EPD line must fit with its
// newline and terminator, because fgets hands over a longer one in pieces.
constexpr std::size_t LINE_LIMIT = 1024;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool ParseCount(const char* text, unsigned long long* count) {
  char* end = nullptr;
  // strtoull would skip leading blanks and accept a sign, turning "-1" into a huge count, so the
  // first character must be a digit.
  if (*text < '0' || *text > '9') return false;
  *count = std::strtoull(text, &end, 10);
  return *end == '\0';
}

bool ParseDepth(const char* text, int* depth) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // The range is checked while the value is still a long, before it is narrowed to int. "0" and
  // "20" pass; "", "7x", "-1" and "21" fail and leave *depth as it was.
  if (end == text || *end != '\0' || value < 0 || value > MAX_DEPTH) return false;
  *depth = int(value);
  return true;
}

// Sets pos from FEN text (empty: the initial position); prints the reason on failure.
bool SetPosition(Position& pos, const char* fen, HistoryEntry* history) {
  const char* reason = "";
  // Room for one history entry is passed because the move list is empty.
  const bool ok = fen[0] == '\0' ? quorvane::SetupStartPosition(pos, "", history, 1, &reason)
                                 : quorvane::SetupFen(pos, fen, "", history, 1, &reason);
  if (!ok) std::fprintf(stderr, "quorvane-perft: bad position: %s\n", reason);
  return ok;
}

// Returns 2, as for a bad position or an unreadable file, so that 1 is left to mean a wrong count
// in an EPD run.
int Usage() {
  std::fprintf(stderr,
               "usage: quorvane-perft [--divide] DEPTH [FEN]\n"
               "       quorvane-perft --epd FILE [--max-depth N] [--max-nodes N]\n");
  return 2;
}

int RunSingle(bool divide, int depth, const char* fen) {
  static Position pos;
  HistoryEntry history[1];
  if (!SetPosition(pos, fen, history)) return 2;
  const auto start = std::chrono::steady_clock::now();
  uint64_t total = 0;
  // Depth 0 has no root moves to list, so it takes the plain count even with --divide.
  if (divide && depth >= 1) {
    Move moves[quorvane::MAX_MOVES];
    uint64_t counts[quorvane::MAX_MOVES];
    const int n = quorvane::PerftDivide(pos, depth, moves, counts);
    for (int i = 0; i < n; ++i) {
      std::printf("%s: %" PRIu64 "\n", quorvane::MoveToText(moves[i]), counts[i]);
      // With --divide the total is the sum of the root counts, so the tree is walked only once.
      total += counts[i];
    }
    std::printf("\nmoves %d\n", n);
  } else {
    total = quorvane::Perft(pos, depth);
  }
  const double seconds = SecondsSince(start);
  std::printf("nodes %" PRIu64 "\n", total);
  // Timing goes to the error stream, so standard output is the same from run to run.
  std::fprintf(stderr, "time %.3f s, %.1f Mnodes/s\n", seconds,
               seconds > 0 ? double(total) / seconds / 1e6 : 0.0);
  return 0;
}

// Checks one EPD line; adds to the pass and fail counts. Lines without a FEN are skipped.
struct EpdLimits {
  int maxDepth = MAX_DEPTH;
  // The largest value, so no expected count is skipped unless --max-nodes is given.
  unsigned long long maxNodes = ~0ull;
};

// Cuts the line up in place by writing terminators over the separators, so the caller's buffer is
// changed. A line with a valid FEN but no depth fields adds to neither count.
void RunEpdLine(char* line, int lineNumber, const EpdLimits& limits, int& passed, int& failed,
                uint64_t& nodes) {
  // strcspn stops at the terminator when there is no line end, so a last line without a newline
  // works too.
  line[std::strcspn(line, "\r\n")] = '\0';
  char* fields = std::strchr(line, ';');
  if (fields != nullptr) *fields++ = '\0';
  const char* fen = line;
  while (*fen == ' ' || *fen == '\t') ++fen;
  if (*fen == '\0' || *fen == '#') return;

  static Position pos;
  HistoryEntry history[1];
  // A refused position counts as one failure, however many depths its line lists.
  if (!SetPosition(pos, fen, history)) {
    std::printf("line %d: FAIL bad position\n", lineNumber);
    ++failed;
    return;
  }
  while (fields != nullptr) {
    // The next field is found before this one is read, because the terminator written there keeps
    // sscanf inside the current field.
    char* next = std::strchr(fields, ';');
    if (next != nullptr) *next++ = '\0';
    int depth = 0;
    unsigned long long expected = 0;
    // Fields that do not have this form are passed over. The limits are applied before any
    // counting: with --max-nodes 1000, "D2 400" is checked and "D3 8902" is skipped.
    if (std::sscanf(fields, " D%d %llu", &depth, &expected) == 2 && depth >= 1 &&
        depth <= limits.maxDepth && expected <= limits.maxNodes) {
      const auto start = std::chrono::steady_clock::now();
      const uint64_t count = quorvane::Perft(pos, depth);
      const double seconds = SecondsSince(start);
      nodes += count;
      const bool ok = count == expected;
      std::printf("line %d depth %d: %" PRIu64 " %s", lineNumber, depth, count, ok ? "ok" : "FAIL");
      if (!ok) std::printf(" (expected %llu)", expected);
      std::printf(" %.3f s\n", seconds);
      // Shows each result at once during long runs, even when the output goes to a pipe.
      std::fflush(stdout);
      ++(ok ? passed : failed);
    }
    fields = next;
  }
}

int RunEpd(const char* path, const EpdLimits& limits) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    std::fprintf(stderr, "quorvane-perft: cannot open %s\n", path);
    return 2;
  }
  int passed = 0;
  int failed = 0;
  uint64_t nodes = 0;
  char line[LINE_LIMIT];
  int lineNumber = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::fgets(line, sizeof line, file) != nullptr) {
    // Counts blank and comment lines too, so the numbers printed match the file.
    ++lineNumber;
    RunEpdLine(line, lineNumber, limits, passed, failed, nodes);
  }
  std::fclose(file);
  const double seconds = SecondsSince(start);
  std::printf("%d passed, %d failed\n", passed, failed);
  std::fprintf(stderr, "%" PRIu64 " nodes in %.3f s, %.1f Mnodes/s\n", nodes, seconds,
               seconds > 0 ? double(nodes) / seconds / 1e6 : 0.0);
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Recognised only as the first argument and with a file after it; otherwise the arguments are
  // read as a single count.
  if (argc >= 3 && std::strcmp(argv[1], "--epd") == 0) {
    EpdLimits limits;
    // Options come in pairs of name and value; a name without a value ends in the usage text.
    for (int arg = 3; arg < argc; arg += 2) {
      if (arg + 1 >= argc) return Usage();
      if (std::strcmp(argv[arg], "--max-depth") == 0) {
        if (!ParseDepth(argv[arg + 1], &limits.maxDepth)) return Usage();
      } else if (std::strcmp(argv[arg], "--max-nodes") == 0) {
        if (!ParseCount(argv[arg + 1], &limits.maxNodes)) return Usage();
      } else {
        return Usage();
      }
    }
    return RunEpd(argv[2], limits);
  }

  int arg = 1;
  bool divide = false;
  if (arg < argc && std::strcmp(argv[arg], "--divide") == 0) {
    divide = true;
    ++arg;
  }
  int depth = 0;
  if (arg >= argc || !ParseDepth(argv[arg], &depth)) return Usage();
  ++arg;
  // The FEN may come as one argument or as several (its fields unquoted).
  char fen[LINE_LIMIT] = "";
  for (std::size_t length = 0; arg < argc; ++arg) {
    const std::size_t n = std::strlen(argv[arg]);
    // The 2 covers a joining space and the terminator: with 1000 characters stored, an argument of
    // 22 just fits into 1024.
    if (length + n + 2 > sizeof fen) return Usage();
    if (length > 0) fen[length++] = ' ';
    // Copies the terminator too, so fen is a complete string after each argument. With no
    // arguments left it stays empty, which selects the initial position.
    std::memcpy(fen + length, argv[arg], n + 1);
    length += n;
  }
  return RunSingle(divide, depth, fen);
}
