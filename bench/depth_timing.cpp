// Drives the engine as an interface does and measures what users wait for: the answer to "uci"
// and the first "isready" (which creates the table), and the time to finish the iteration of a
// given depth on every position of the bench list ("go depth N+1", the iteration of depth N is the
// last reported).
//
//   bench-depth [--ranks P] [--depth N] [--positions FILE] [--engine PATH]
//
// With --ranks P > 1 the engine is started under mpirun with P processes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/engine_process.h"

using quorvane::e2e::EngineProcess;
using Clock = std::chrono::steady_clock;

namespace {

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int ranks = 1;
  int depth = 9;
  std::string positions = QUORVANE_SOURCE_DIR "/bench/positions.fen";
  std::string engine;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ranks" && i + 1 < argc) {
      ranks = std::atoi(argv[++i]);
    } else if (arg == "--depth" && i + 1 < argc) {
      depth = std::atoi(argv[++i]);
    } else if (arg == "--positions" && i + 1 < argc) {
      positions = argv[++i];
    } else if (arg == "--engine" && i + 1 < argc) {
      engine = argv[++i];
    } else {
      std::fprintf(
          stderr,
          "usage: bench-depth [--ranks P] [--depth N] [--positions FILE] [--engine PATH]\n");
      return 2;
    }
  }
  if (engine.empty())
    engine = std::string(QUORVANE_BIN_DIR) + (ranks > 1 ? "/quorvane-mpi" : "/quorvane");

  std::vector<std::string> fens;
  std::ifstream in(positions);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') fens.push_back(line);
  }

  EngineProcess process;
  const auto started = Clock::now();
  const bool ok = ranks > 1 ? process.Start(quorvane::e2e::MpirunCommand(ranks, engine))
                            : process.Start({engine});
  if (!ok) {
    std::fprintf(stderr, "cannot start %s\n", engine.c_str());
    return 2;
  }
  const auto timeout = std::chrono::milliseconds(600000);
  // Under mpirun the clock starts once every rank runs: uci is timed from the first answer on.
  const auto uciSent = Clock::now();
  process.WriteLine("uci");
  if (!process.WaitForLine("uciok", timeout)) return 3;
  process.WriteLine("isready");
  if (!process.WaitForLine("readyok", timeout)) return 3;
  const double uciAndReady = MillisecondsSince(uciSent);
  std::printf("start to first answer: %.0f ms (ranks %d)\n", MillisecondsSince(started), ranks);
  std::printf("uci + first isready: %.1f ms\n\n", uciAndReady);

  const std::regex scoreLine("info score cp (-?\\d+) depth (\\d+) time (\\d+) pv .*");
  const std::regex nodesLine("info nodes (\\d+) nps \\d+");
  std::printf("| # | time to depth %d (ms) | nodes | score |\n|---|---|---|---|\n", depth);
  double total = 0;
  unsigned long long totalNodes = 0;
  for (size_t i = 0; i < fens.size(); ++i) {
    process.WriteLine("position fen " + fens[i]);
    process.WriteLine("go depth " + std::to_string(depth + 1));
    std::vector<std::string> lines;
    if (!process.WaitForLine("bestmove", timeout, &lines)) return 3;
    long timeMs = -1;
    int score = 0;
    unsigned long long nodes = 0;
    unsigned long long lastNodes = 0;
    for (const std::string& line : lines) {
      std::smatch m;
      if (std::regex_match(line, m, nodesLine)) lastNodes = std::stoull(m[1]);
      if (std::regex_match(line, m, scoreLine) && std::stoi(m[2]) == depth) {
        timeMs = std::stol(m[3]);
        score = std::stoi(m[1]);
        nodes = lastNodes;
      }
    }
    if (timeMs < 0) {
      for (const std::string& line : lines) std::fprintf(stderr, "  %s\n", line.c_str());
    }
    total += double(timeMs);
    totalNodes += nodes;
    std::printf("| %zu | %ld | %llu | %d |\n", i + 1, timeMs, nodes, score);
    std::fflush(stdout);
  }
  std::printf("\ntotal: %.0f ms, %llu nodes (job-search nodes of all ranks)\n", total, totalNodes);
  process.WriteLine("quit");
  process.WaitForExit(std::chrono::milliseconds(10000));
  return 0;
}
