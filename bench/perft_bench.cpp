// Perft speed of the chess core: leaf nodes per second over generation, make/unmake and the
// legality test, on the initial position at depth 6 and on the second position of the public
// perft file ("Kiwipete") at depth 5.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "position/perft.h"
#include "position/setup.h"

namespace {

using quorvane::HistoryEntry;
using quorvane::Position;

constexpr const char* INITIAL_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// FEN of line `number` (1-based) of the perft file in the source tree.
std::string PerftFileFen(int number) {
  std::ifstream file(QUORVANE_SOURCE_DIR "/tests/data/perft.epd");
  std::string line;
  for (int i = 0; i < number && std::getline(file, line); ++i) {
  }
  return line.substr(0, line.find(';'));
}

void RunPerft(benchmark::State& state, const std::string& fen, int depth, uint64_t expected) {
  static Position pos;
  HistoryEntry history[1];
  const char* reason = "";
  if (!quorvane::SetupFen(pos, fen.c_str(), "", history, 1, &reason)) {
    state.SkipWithError(reason);
    return;
  }
  uint64_t nodes = 0;
  for (auto _ : state) {
    const uint64_t count = quorvane::Perft(pos, depth);
    benchmark::DoNotOptimize(count);
    if (count != expected) {
      state.SkipWithError("wrong perft count");
      return;
    }
    nodes += count;
  }
  state.counters["nodes"] = benchmark::Counter(double(expected));
  state.counters["nodes_per_second"] =
      benchmark::Counter(double(nodes), benchmark::Counter::kIsRate);
}

void BM_PerftInitialDepth6(benchmark::State& state) { RunPerft(state, INITIAL_FEN, 6, 119060324); }

void BM_PerftKiwipeteDepth5(benchmark::State& state) {
  RunPerft(state, PerftFileFen(2), 5, 193690690);
}

BENCHMARK(BM_PerftInitialDepth6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PerftKiwipeteDepth5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
