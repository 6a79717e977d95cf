// quorvane-simulate-check: runs seeded schedules on the simulator and checks the engine's promises
// on each (src/simulation/promise_check.h), for hours of message orders and faults.
//
//   quorvane-simulate-check --seeds A-B [--max-ranks N] [--min-ranks N] [--quiet]
//   quorvane-simulate-check --seed S [--show [--trace]]
//
// A seed stands for a whole run: ranks, network, faults and the master's script are drawn from
// it, and the same seed gives the same run, byte for byte. Every failing seed is printed with what
// failed and the line that replays it; --show prints the schedule, the conversation and every
// rank's log of one seed, and --trace every message sent. --quiet prints only the failures and a
// count every hundred seeds. The exit status is 1 when any seed failed.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "simulation/promise_check.h"
#include "simulation/seeded_schedule.h"

using namespace quorvane::simulation;

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: quorvane-simulate-check --seeds A-B [--min-ranks N] [--max-ranks N] "
               "[--quiet]\n"
               "       quorvane-simulate-check --seed S [--show [--trace]]\n");
}

bool ReadRange(const char* text, uint64_t* first, uint64_t* last) {
  char* end = nullptr;
  *first = std::strtoull(text, &end, 10);
  if (end == text) return false;
  if (*end == '\0') {
    *last = *first;
    return true;
  }
  if (*end != '-') return false;
  const char* second = end + 1;
  *last = std::strtoull(second, &end, 10);
  return end != second && *end == '\0' && *last >= *first;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t first = 0;
  uint64_t last = 0;
  bool haveSeeds = false;
  bool show = false;
  bool quiet = false;
  bool trace = false;
  ScheduleShape shape;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if ((arg == "--seeds" || arg == "--seed") && hasValue) {
      haveSeeds = ReadRange(argv[++i], &first, &last);
      if (!haveSeeds) {
        Usage();
        return 2;
      }
    } else if (arg == "--max-ranks" && hasValue) {
      shape.maxRanks = std::atoi(argv[++i]);
    } else if (arg == "--min-ranks" && hasValue) {
      shape.minRanks = std::atoi(argv[++i]);
    } else if (arg == "--show") {
      show = true;
    } else if (arg == "--trace") {
      trace = true;
    } else if (arg == "--quiet") {
      quiet = true;
    } else {
      Usage();
      return 2;
    }
  }
  if (!haveSeeds || shape.minRanks < 1 || shape.maxRanks < shape.minRanks) {
    Usage();
    return 2;
  }

  uint64_t failed = 0;
  uint64_t run = 0;
  uint64_t pieces = 0;
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t seed = first; seed <= last; ++seed) {
    const SeededSchedule schedule = MakeSchedule(seed, shape);
    const PromiseOutcome outcome = CheckPromises(schedule, trace);
    ++run;
    pieces += outcome.workMessages;
    if (show) {
      std::printf("%s\nconversation:\n%s", schedule.Describe().c_str(), outcome.transcript.c_str());
      for (size_t rank = 0; rank < outcome.logs.size(); ++rank) {
        std::printf("log of rank %zu:\n%s", rank, outcome.logs[rank].c_str());
      }
      if (trace) std::printf("messages:\n%s", outcome.trace.c_str());
    }
    if (!outcome.Passed()) {
      ++failed;
      std::printf("FAILED seed %" PRIu64 " (%d ranks):\n", seed, schedule.options.ranks);
      for (const std::string& failure : outcome.failures) std::printf("  %s\n", failure.c_str());
      std::printf("  replay: quorvane-simulate-check --seed %" PRIu64 " --show", seed);
      if (shape.minRanks != ScheduleShape{}.minRanks)
        std::printf(" --min-ranks %d", shape.minRanks);
      if (shape.maxRanks != ScheduleShape{}.maxRanks)
        std::printf(" --max-ranks %d", shape.maxRanks);
      std::printf("\n");
    } else if (!quiet && !show) {
      std::printf("seed %" PRIu64 " passed (%d ranks, %" PRIu64 " pieces of work)\n", seed,
                  schedule.options.ranks, outcome.workMessages);
    }
    if (quiet && run % 100 == 0) {
      std::printf("%" PRIu64 " seeds up to %" PRIu64 ", %" PRIu64 " failed\n", run, seed, failed);
    }
    std::fflush(stdout);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%" PRIu64 " seeds (%" PRIu64 "-%" PRIu64 "), %" PRIu64 " failed, %" PRIu64
              " pieces of work, %.0f s\n",
              run, first, last, failed, pieces, seconds);
  return failed == 0 ? 0 : 1;
}
