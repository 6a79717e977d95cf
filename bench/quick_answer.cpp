// Drives the single-process engine as an interface does under a nearly spent clock and measures
// the time from "go" to "bestmove": with "go wtime 1 btime 1" (a budget of 0 ms) and "go wtime 100
// btime 100" (5 ms) no iteration finishes, and the answer comes from the quick fallback search.
// Every position of bench/positions-scaling.fen and the position given with --fen is searched
// --runs times (default 3) at each clock, in one engine; the report gives, per clock, the median
// and the largest time and how many searches took longer than budget + 5 ms.
//
//   bench-quick-answer [--runs R] [--fen FEN] [--binary PATH]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/engine_process.h"

namespace {

using quorvane::e2e::EngineProcess;
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds ANSWER_WAIT{30000};
constexpr double LATE_MARGIN_MS = 5.0;

std::vector<std::string> LoadPositions(const std::string& path) {
  std::vector<std::string> fens;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') fens.push_back(line);
  }
  return fens;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::string binary = QUORVANE_BIN_DIR "/quorvane";
  std::vector<std::string> fens = {"1n2kbnB/5p2/1qp1b1pp/3p4/Q1p5/P5PP/R4PB1/4K1NR b K - 0 17"};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--fen") == 0) fens[0] = argv[i + 1];
    if (std::strcmp(argv[i], "--binary") == 0) binary = argv[i + 1];
  }
  for (const std::string& fen : LoadPositions(QUORVANE_SOURCE_DIR "/bench/positions-scaling.fen"))
    fens.push_back(fen);

  EngineProcess engine;
  if (!engine.Start({binary})) {
    std::fprintf(stderr, "bench-quick-answer: cannot start %s\n", binary.c_str());
    return 1;
  }
  engine.WriteLine("isready");
  if (!engine.WaitForLine("readyok", ANSWER_WAIT)) return 1;
  std::printf("%zu positions, %d runs each, %s\n", fens.size(), runs, binary.c_str());
  std::printf(
      "| clock (ms) | budget (ms) | searches | median (ms) | max (ms) | over budget + %.0f ms | "
      "first position, max (ms) |\n",
      LATE_MARGIN_MS);
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const int clock : {1, 100}) {
    const double budget = clock / 20;
    std::vector<double> times;
    double firstMax = 0;
    int late = 0;
    for (int run = 0; run < runs; ++run) {
      for (std::size_t p = 0; p < fens.size(); ++p) {
        engine.WriteLine("position fen " + fens[p]);
        engine.WriteLine("isready");
        if (!engine.WaitForLine("readyok", ANSWER_WAIT)) return 1;
        const std::string go =
            "go wtime " + std::to_string(clock) + " btime " + std::to_string(clock);
        const Clock::time_point start = Clock::now();
        engine.WriteLine(go);
        if (!engine.WaitForLine("bestmove", ANSWER_WAIT)) return 1;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        times.push_back(ms);
        if (ms > budget + LATE_MARGIN_MS) ++late;
        if (p == 0) firstMax = std::max(firstMax, ms);
      }
    }
    std::sort(times.begin(), times.end());
    std::printf("| %d | %.0f | %zu | %.1f | %.1f | %d | %.1f |\n", clock, budget, times.size(),
                times[times.size() / 2], times.back(), late, firstMax);
  }
  engine.WriteLine("quit");
  engine.WaitForExit(ANSWER_WAIT);
  return 0;
}
