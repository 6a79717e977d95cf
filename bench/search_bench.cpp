// Search speed: alpha-beta nodes per second over the bench positions at a fixed depth, the job
// search (threshold 3) on the same positions, and the perft leaf rate of the same machine in the
// same run for comparison.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "position/movegen.h"
#include "position/perft.h"
#include "position/setup.h"
#include "search/chess_job.h"
#include "search/fixed_depth_search.h"
#include "search/search_stats.h"
#include "search/transposition_table.h"

namespace quorvane {
namespace {

// Measures search and move generation throughput on one shared job, history buffer and
// transposition table. The two search benchmarks read the positions before timing starts, then for
// each one pause the clock, load the job, reset the table and time only the search itself. The
// perft benchmarks load the start position into the same job and never touch the table. Each Load
// overwrites the previous position, so the benchmarks cannot run concurrently.
std::vector<std::string> LoadPositions() {
  std::vector<std::string> fens;
  // A file that cannot be opened gives an empty list, so the search loops do nothing and report
  // zero nodes rather than fail.
  std::FILE* f = std::fopen(QUORVANE_SOURCE_DIR "/bench/positions.fen", "r");
  if (f == nullptr) return fens;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    // Cutting at the first CR or LF handles both line-ending styles, and a last line without one
    // stays whole.
    line[std::strcspn(line, "\r\n")] = '\0';
    if (line[0] != '\0') fens.emplace_back(line);
  }
  std::fclose(f);
  return fens;
}

ChessJob job;
HistoryEntry history[GAME_HISTORY_CAPACITY];
// Built on first use, which falls in a paused stretch of whichever search benchmark runs first, so
// its allocation is not timed.
TranspositionTable& Table() {
  static TranspositionTable table(TABLE_ENTRIES);
  return table;
}

void Load(const std::string& fen) {
  const char* reason = nullptr;
  SetupFen(job.pos, fen.c_str(), "", history, GAME_HISTORY_CAPACITY, &reason);
  job.nodeStack = &job.stack;
  job.pvTable.Clear();
  job.context->positionalTerm = 0;
}

void BM_AlphaBeta(benchmark::State& state) {
  const auto fens = LoadPositions();
  const int depth = int(state.range(0));
  uint64_t nodes = 0;
  for (auto _ : state) {
    for (const std::string& fen : fens) {
      state.PauseTiming();
      Load(fen);
      Table().Reset(1);
      state.ResumeTiming();
      // The counter is not reset between positions, so the difference gives the nodes of this
      // search alone.
      const uint32_t before = job.context->nodeSerial;
      benchmark::DoNotOptimize(
          job.AlphaBeta(-15000, 15000, int16_t(depth), 0, job.pos.sideToMove, &Table()));
      nodes += job.context->nodeSerial - before;
    }
  }
  state.counters["nodes/s"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AlphaBeta)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_JobSearch(benchmark::State& state) {
  const auto fens = LoadPositions();
  const int depth = int(state.range(0));
  uint64_t nodes = 0;
  uint64_t jobNodes = 0;
  for (auto _ : state) {
    for (const std::string& fen : fens) {
      state.PauseTiming();
      Load(fen);
      Table().Reset(1);
      // Set after Load, which leaves the threshold alone; the value stays in the shared job
      // afterwards.
      job.seqThreshold = 3;
      // Cleared for each position because TotalNodes is added to the sum after each search;
      // otherwise earlier positions would be counted again.
      job.context->stats.Reset();
      state.ResumeTiming();
      nodes += SearchToDepth(job, depth, &Table()).nodes;
      jobNodes += job.context->stats.TotalNodes();
    }
  }
  // kIsRate divides by the measured time, paused stretches excluded: 3,000,000 nodes in 1.5
  // seconds show as 2,000,000 per second.
  state.counters["nodes/s"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsRate);
  state.counters["job nodes/s"] = benchmark::Counter(double(jobNodes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JobSearch)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PerftLeaves(benchmark::State& state) {
  uint64_t leaves = 0;
  for (auto _ : state) {
    // Setup is timed here, but happens once against the 119,060,324 leaves of depth 6.
    Load("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    leaves += Perft(job.pos, 6);
  }
  state.counters["leaves/s"] = benchmark::Counter(double(leaves), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PerftLeaves)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PerftMadeLeaves(benchmark::State& state) {
  uint64_t leaves = 0;
  for (auto _ : state) {
    Load("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    // One ply less than above, 4,865,609 leaves; the per-second rates remain comparable.
    leaves += PerftByMakeMove(job.pos, 5);
  }
  state.counters["leaves/s"] = benchmark::Counter(double(leaves), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PerftMadeLeaves)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quorvane

BENCHMARK_MAIN();
