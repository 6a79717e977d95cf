// quorvane-signature: the search signature. Every position of a fixed list is searched by the job
// search to a fixed depth, in one process with a fresh table; the total node count identifies
// the search's behaviour, so any change to it shows up.
//
//   quorvane-signature [--depth N] [--positions FILE] [--expect NODES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "position/movegen.h"
#include "position/notation.h"
#include "position/setup.h"
#include "search/chess_job.h"
#include "search/fixed_depth_search.h"
#include "search/transposition_table.h"

using namespace quorvane;

namespace {

const char* const BUILT_IN_POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "8/2k5/3p4/p2P1p2/P2P1P2/8/3K4/8 w - - 0 1",
};

// One job and one history serve all positions in turn, so the loop in main has to prepare them
// before each search.
ChessJob job;
HistoryEntry history[GAME_HISTORY_CAPACITY];

}  // namespace

int main(int argc, char** argv) {
  int depth = 7;
  const char* positionsFile = nullptr;
  // A negative value means that no check was asked for.
  long long expected = -1;
  for (int i = 1; i < argc; ++i) {
    // An option that comes last without its value fails this test and ends in the usage text.
    if (std::strcmp(argv[i], "--depth") == 0 && i + 1 < argc) {
      depth = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--positions") == 0 && i + 1 < argc) {
      positionsFile = argv[++i];
    } else if (std::strcmp(argv[i], "--expect") == 0 && i + 1 < argc) {
      expected = std::atoll(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: quorvane-signature [--depth N] [--positions FILE] [--expect NODES]\n");
      return 2;
    }
  }

  static char lines[64][256];
  int count = 0;
  if (positionsFile != nullptr) {
    std::FILE* f = std::fopen(positionsFile, "r");
    if (f == nullptr) {
      std::fprintf(stderr, "cannot open %s\n", positionsFile);
      return 2;
    }
    // The count is tested first, so no line is read beyond the 64 slots. A slot holds at most 255
    // characters.
    while (count < 64 && std::fgets(lines[count], sizeof lines[count], f) != nullptr) {
      lines[count][std::strcspn(lines[count], "\r\n")] = '\0';
      // Only a kept line moves count on; a blank or comment line is overwritten by the next one
      // read.
      if (lines[count][0] != '\0' && lines[count][0] != '#') ++count;
    }
    std::fclose(f);
  } else {
    for (const char* fen : BUILT_IN_POSITIONS)
      std::snprintf(lines[count++], sizeof lines[0], "%s", fen);
  }

  TranspositionTable table(TABLE_ENTRIES);
  uint64_t total = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    const char* reason = nullptr;
    if (!SetupFen(job.pos, lines[i], "", history, GAME_HISTORY_CAPACITY, &reason)) {
      std::fprintf(stderr, "position %d refused: %s\n", i + 1, reason);
      // One refused position ends the run, since a total without it could not be compared with the
      // expected one.
      return 2;
    }
    // The table and the job are shared by all positions, so these four settings are made again
    // each time; anything left from an earlier search could change the node counts.
    table.Reset(1);
    job.context->positionalTerm = 0;
    job.pvTable.Clear();
    job.seqThreshold = 3;
    const FixedDepthResult r = SearchToDepth(job, depth, &table);
    total += r.nodes;
    // The best move is printed as 0000 when the search returned none, because there is then no
    // move to turn into text.
    std::printf("position %2d  score %6d  best %-5s  nodes %llu\n", i + 1, r.score,
                r.bestMove.from == NO_MOVE ? "0000" : MoveToText(r.bestMove),
                static_cast<unsigned long long>(r.nodes));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("===\nnodes %llu\ntime %.0f ms\nnps %.0f\n", static_cast<unsigned long long>(total),
              seconds * 1000.0, seconds > 0 ? double(total) / seconds : 0.0);
  // A mismatch returns 1, while bad arguments, an unreadable file or a refused position return 2,
  // so a calling script can tell them apart.
  if (expected >= 0 && static_cast<long long>(total) != expected) {
    std::printf("signature mismatch: expected %lld\n", expected);
    return 1;
  }
  return 0;
}
