// Drives the engine as an interface does and measures what users of the distributed search wait
// for: the time until the iteration of a given depth is reported ("go depth N+1"; the search
// stops once the iteration of depth N is in), and what every process did meanwhile.
//
// Every search runs in an engine of its own, started in a fresh directory that has the Error
// directory, so that each process writes the "search stats:" line of its search to its log; the
// logs are read once the engine has ended. For each position, each run searches it with every
// configuration back to back (the single-process binary, quorvane-mpi on one process, then every
// rank count with every work policy over shared memory, then over TCP), so that a ratio between
// configurations compares searches made minutes apart at most. Every figure is the median of the
// runs, with the smallest and largest value.
//
//   bench-depth [--depth N] [--positions FILE] [--runs R] [--ranks LIST] [--policies LIST]
//               [--classic-ranks LIST] [--tcp-ranks LIST] [--bin-dir DIR]
//               [--search-timeout S] [--keep-failed DIR] [--report FILE] [--plot-data FILE]
//               [--raw FILE]
//
// LIST is a list of numbers or names separated by blanks or commas. --policies names the work
// policies, each passed to quorvane-mpi as --work-policy=NAME ("default": no option); the last one
// is the default policy, which alone runs over TCP. --ranks are the rank counts (above 1) of the
// default policy, --classic-ranks those of every other policy (default: --ranks), --tcp-ranks
// those over TCP (default: none). The report (Markdown) goes to --report or standard output; the
// plot data (series, ranks, median, min, max speedup) to --plot-data; one line per search to
// --raw. A search without bestmove after --search-timeout seconds (default 240) counts as failed;
// the logs of failed searches are kept in --keep-failed DIR/<position>-<run>-<configuration>.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/engine_process.h"

using quorvane::e2e::EngineProcess;
using quorvane::e2e::Milliseconds;
using quorvane::e2e::TemporaryDirectory;
using Clock = std::chrono::steady_clock;

namespace {

constexpr Milliseconds START_WAIT{60000};
constexpr Milliseconds EXIT_WAIT{30000};

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  for (char c : text + " ") {
    if (c == ' ' || c == ',' || c == '\t') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  return items;
}

std::vector<int> SplitNumbers(const std::string& text) {
  std::vector<int> numbers;
  for (const std::string& item : SplitList(text)) numbers.push_back(std::atoi(item.c_str()));
  return numbers;
}

// One way to run the engine.
struct Config {
  std::string policy;  // empty for the single-process binary and quorvane-mpi on one process
  bool mpi = false;
  bool tcp = false;
  int ranks = 1;

  std::string Name() const {
    if (!mpi) return "quorvane";
    if (ranks == 1) return "mpi 1";
    return policy + (tcp ? " tcp " : " ") + std::to_string(ranks);
  }
  std::string Series() const { return policy + (tcp ? " tcp" : ""); }
};

// The "search stats:" line of one process: key value pairs.
using StatsLine = std::map<std::string, double>;

std::optional<StatsLine> LastStatsLine(const std::string& log) {
  const std::string marker = "search stats:";
  const size_t at = log.rfind(marker);
  if (at == std::string::npos) return std::nullopt;
  const size_t end = log.find('\n', at);
  std::istringstream in(log.substr(at + marker.size(), end - at - marker.size()));
  StatsLine line;
  std::string key;
  double value = 0;
  while (in >> key >> value) line[key] = value;
  return line;
}

// What one search showed.
struct Sample {
  bool ok = false;             // the iteration of the depth was reported
  bool statsComplete = false;  // every process wrote its figures
  double timeMs = 0;           // the engine's time in its score line of the depth
  double startMs = 0;          // engine start to the first readyok
  int score = 0;
  double nodes = 0;               // every node of every process
  double masterWallUs = 0;        // the master's search, from go to bestmove
  std::vector<double> heldShare;  // per worker: time holding a job over the master's search
  // per worker: time holding a job whose search was not waiting for other processes' results,
  // or that searched a piece taken from a holder of the waiting job's moves meanwhile
  std::vector<double> searchingShare;
  double masterWaitingUs = 0;  // the master's search waiting for results of workers
  double masterHelpingUs = 0;  // part of it searching a piece taken from a holder
  StatsLine workers;           // the workers' figures, summed (maxima: the largest)
  double givenByMaster = 0;
};

bool IsMaximum(const std::string& key) { return key.find("max") != std::string::npos; }

class Bench {
 public:
  int depth = 9;
  Milliseconds searchWait{240000};
  std::string binDir = QUORVANE_BIN_DIR;
  std::string keepFailed;  // where the logs of failed searches go; empty: nowhere
  std::vector<Config> configs;

  Sample Run(const Config& config, const std::string& fen, const std::string& name);

 private:
  std::vector<std::string> Command(const Config& config) const;
};

std::vector<std::string> Bench::Command(const Config& config) const {
  if (!config.mpi) return {binDir + "/quorvane"};
  std::vector<std::string> command{"mpirun"};
  if (geteuid() == 0) command.push_back("--allow-run-as-root");
  // No binding: Open MPI pins small runs to cores 0 and 1, which on a shared machine measures the
  // neighbours on those cores rather than the search.
  command.insert(command.end(),
                 {"--oversubscribe", "--bind-to", "none", "-np", std::to_string(config.ranks)});
  // Loopback only: the processes are on this one machine.
  if (config.tcp) {
    command.insert(command.end(), {"--mca", "btl", "self,tcp", "--mca", "btl_tcp_if_include", "lo",
                                   "--mca", "oob_tcp_if_include", "lo"});
  }
  command.push_back(binDir + "/quorvane-mpi");
  if (!config.policy.empty() && config.policy != "default") {
    command.push_back("--work-policy=" + config.policy);
  }
  return command;
}

Sample Bench::Run(const Config& config, const std::string& fen, const std::string& name) {
  Sample sample;
  TemporaryDirectory dir;
  std::filesystem::create_directory(std::filesystem::path(dir.Path()) / "Error");
  EngineProcess engine;
  const auto started = Clock::now();
  if (!engine.Start(Command(config), dir.Path())) {
    std::fprintf(stderr, "cannot start %s\n", config.Name().c_str());
    return sample;
  }
  engine.WriteLine("uci");
  engine.WriteLine("isready");
  if (!engine.WaitForLine("readyok", START_WAIT)) {
    std::fprintf(stderr, "%s: no readyok\n%s\n", config.Name().c_str(), engine.ErrorText().c_str());
    return sample;
  }
  sample.startMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  engine.WriteLine("position fen " + fen);
  engine.WriteLine("go depth " + std::to_string(depth + 1));
  std::vector<std::string> lines;
  const bool answered = engine.WaitForLine("bestmove", searchWait, &lines).has_value();
  engine.WriteLine("quit");
  const bool ended = engine.WaitForExit(EXIT_WAIT).has_value();
  if (!ended) engine.Kill();

  static const std::regex SCORE_LINE("info score cp (-?\\d+) depth (\\d+) time (\\d+) pv .*");
  for (const std::string& line : lines) {
    // The engine echoes each command as "info string Userkommando: ..."; any other info string
    // (a refused position, for one) is worth seeing.
    if (line.rfind("info string", 0) == 0) {
      if (line.rfind("info string Userkommando", 0) == 0) continue;
      std::fprintf(stderr, "%s: %s\n", config.Name().c_str(), line.c_str());
      continue;
    }
    std::smatch m;
    if (std::regex_match(line, m, SCORE_LINE) && std::stoi(m[2]) == depth) {
      sample.ok = true;
      sample.score = std::stoi(m[1]);
      sample.timeMs = std::stod(m[3]);
    }
  }
  if (!answered || !sample.ok) {
    std::fprintf(stderr, "%s: %s\n", config.Name().c_str(),
                 answered ? "the depth was not reported" : "no bestmove");
    for (const std::string& line : lines) std::fprintf(stderr, "  %s\n", line.c_str());
    sample.ok = false;
    if (!keepFailed.empty()) {
      // The processes' logs, with what the engine printed, for finding out what went wrong.
      namespace fs = std::filesystem;
      const fs::path kept = fs::path(keepFailed) / name;
      std::error_code error;
      fs::create_directories(kept, error);
      fs::copy(fs::path(dir.Path()) / "Error", kept, fs::copy_options::recursive, error);
      std::ofstream output(kept / "output.txt");
      for (const std::string& line : lines) output << line << "\n";
      output << engine.ErrorText();
      std::fprintf(stderr, "logs kept in %s\n", kept.c_str());
    }
  }

  sample.statsComplete = true;
  for (int rank = 0; rank < config.ranks; ++rank) {
    const std::string path = dir.Path() + "/Error/SFehler" + std::to_string(rank);
    const std::optional<StatsLine> line = LastStatsLine(quorvane::e2e::ReadFile(path).value_or(""));
    if (!line) {
      sample.statsComplete = false;
      continue;
    }
    const StatsLine& s = *line;
    sample.nodes += s.count("nodes") != 0 ? s.at("nodes") : 0;
    if (rank == 0) {
      sample.masterWallUs = s.count("wall-us") != 0 ? s.at("wall-us") : 0;
      sample.givenByMaster = s.count("given") != 0 ? s.at("given") : 0;
      sample.masterWaitingUs = s.count("waiting-us") != 0 ? s.at("waiting-us") : 0;
      sample.masterHelpingUs = s.count("helping-us") != 0 ? s.at("helping-us") : 0;
      continue;
    }
    for (const auto& [key, value] : s) {
      double& sum = sample.workers[key];
      sum = IsMaximum(key) ? std::max(sum, value) : sum + value;
    }
    const double held = s.count("held-us") != 0 ? s.at("held-us") : 0;
    sample.heldShare.push_back(held);
    const double waiting = s.count("waiting-us") != 0 ? s.at("waiting-us") : 0;
    const double helping = s.count("helping-us") != 0 ? s.at("helping-us") : 0;
    sample.searchingShare.push_back(held - waiting + helping);
  }
  for (std::vector<double>* shares : {&sample.heldShare, &sample.searchingShare}) {
    for (double& share : *shares) share = sample.masterWallUs > 0 ? share / sample.masterWallUs : 0;
  }
  return sample;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A figure over the runs: median, smallest, largest.
struct Spread {
  double median = 0, low = 0, high = 0;
  bool present = false;
};

Spread SpreadOf(const std::vector<double>& values) {
  Spread s;
  if (values.empty()) return s;
  s.present = true;
  s.median = Median(values);
  s.low = *std::min_element(values.begin(), values.end());
  s.high = *std::max_element(values.begin(), values.end());
  return s;
}

std::string Format(const Spread& s, const char* format) {
  if (!s.present) return "–";
  char median[32], low[32], high[32];
  std::snprintf(median, sizeof median, format, s.median);
  std::snprintf(low, sizeof low, format, s.low);
  std::snprintf(high, sizeof high, format, s.high);
  if (std::string(low) == high) return median;
  return std::string(median) + " (" + low + "–" + high + ")";
}

// samples[position][run][config]
using Samples = std::vector<std::vector<std::vector<Sample>>>;

// A figure of one configuration in one run, over the positions; nothing when no position counts.
using RunFigure = std::optional<double> (*)(const std::vector<const Sample*>& config,
                                            const std::vector<const Sample*>& single,
                                            const std::vector<const Sample*>& mpiOne);

double WorkerSum(const std::vector<const Sample*>& samples, const char* key) {
  double sum = 0;
  for (const Sample* s : samples) {
    auto it = s->workers.find(key);
    if (it != s->workers.end()) sum += it->second;
  }
  return sum;
}

double WorkerSeconds(const std::vector<const Sample*>& samples) {
  double seconds = 0;
  for (const Sample* s : samples) seconds += double(s->heldShare.size()) * s->masterWallUs / 1e6;
  return seconds;
}

std::optional<double> Ratio(double a, double b) {
  if (b <= 0) return std::nullopt;
  return a / b;
}

double SumOf(const std::vector<const Sample*>& samples, double Sample::*field) {
  double sum = 0;
  for (const Sample* s : samples) sum += s->*field;
  return sum;
}

// Per search the median worker's share, then the median over the searches.
double MedianWorker(const std::vector<const Sample*>& samples,
                    std::vector<double> Sample::*shares) {
  std::vector<double> perSearch;
  for (const Sample* s : samples) perSearch.push_back(Median(s->*shares));
  return Median(perSearch);
}

struct Figure {
  const char* title;
  const char* format;
  RunFigure compute;
  bool workersOnly;  // meaningless without workers
};

const Figure FIGURES[] = {
    {"time to depth (s)", "%.2f",
     [](const auto& c, const auto&, const auto&) -> std::optional<double> {
       return SumOf(c, &Sample::timeMs) / 1000;
     },
     false},
    {"speedup against quorvane", "%.2f",
     [](const auto& c, const auto& single, const auto&) {
       return Ratio(SumOf(single, &Sample::timeMs), SumOf(c, &Sample::timeMs));
     },
     false},
    {"speedup against mpi 1", "%.2f",
     [](const auto& c, const auto&, const auto& one) {
       return Ratio(SumOf(one, &Sample::timeMs), SumOf(c, &Sample::timeMs));
     },
     false},
    {"nodes against quorvane", "%.2f",
     [](const auto& c, const auto& single, const auto&) {
       return Ratio(SumOf(c, &Sample::nodes), SumOf(single, &Sample::nodes));
     },
     false},
};

const Figure RANK_FIGURES[] = {
    {"job-holding share (median worker)", "%.2f",
     [](const auto& c, const auto&, const auto&) -> std::optional<double> {
       return MedianWorker(c, &Sample::heldShare);
     },
     true},
    {"searching share (median worker)", "%.2f",
     [](const auto& c, const auto&, const auto&) -> std::optional<double> {
       return MedianWorker(c, &Sample::searchingShare);
     },
     true},
    {"master waiting share", "%.2f",
     [](const auto& c, const auto&, const auto&) {
       return Ratio(SumOf(c, &Sample::masterWaitingUs), SumOf(c, &Sample::masterWallUs));
     },
     true},
    {"master helping share", "%.2f",
     [](const auto& c, const auto&, const auto&) {
       return Ratio(SumOf(c, &Sample::masterHelpingUs), SumOf(c, &Sample::masterWallUs));
     },
     true},
    {"requests per worker-second", "%.0f",
     [](const auto& c, const auto&, const auto&) {
       return Ratio(WorkerSum(c, "requests"), WorkerSeconds(c));
     },
     true},
    {"no-work share", "%.2f",
     [](const auto& c, const auto&, const auto&) {
       return Ratio(WorkerSum(c, "no-work"), WorkerSum(c, "wait-count"));
     },
     true},
    {"mean wait for an answer (ms)", "%.3f",
     [](const auto& c, const auto&, const auto&) {
       return Ratio(WorkerSum(c, "wait-sum-us") / 1000, WorkerSum(c, "wait-count"));
     },
     true},
    {"longest wait (ms)", "%.1f",
     [](const auto& c, const auto&, const auto&) -> std::optional<double> {
       double high = 0;
       for (const Sample* s : c) {
         auto it = s->workers.find("wait-max-us");
         if (it != s->workers.end()) high = std::max(high, it->second / 1000);
       }
       return high;
     },
     true},
    {"pieces taken per search", "%.0f",
     [](const auto& c, const auto&, const auto&) {
       return Ratio(WorkerSum(c, "taken"), double(c.size()));
     },
     true},
    {"mean piece (nodes)", "%.0f",
     [](const auto& c, const auto&, const auto&) {
       return Ratio(WorkerSum(c, "taken-nodes"), WorkerSum(c, "results"));
     },
     true},
    {"largest piece (nodes)", "%.0f",
     [](const auto& c, const auto&, const auto&) -> std::optional<double> {
       double high = 0;
       for (const Sample* s : c) {
         auto it = s->workers.find("taken-max-nodes");
         if (it != s->workers.end()) high = std::max(high, it->second);
       }
       return high;
     },
     true},
    {"share given by the master", "%.2f",
     [](const auto& c, const auto&, const auto&) {
       const double master = SumOf(c, &Sample::givenByMaster);
       return Ratio(master, master + WorkerSum(c, "given"));
     },
     true},
    {"results merged by workers per search", "%.0f",
     [](const auto& c, const auto&, const auto&) {
       return Ratio(WorkerSum(c, "merged"), double(c.size()));
     },
     true},
    {"cut-offs by workers per search", "%.1f",
     [](const auto& c, const auto&, const auto&) {
       return Ratio(WorkerSum(c, "cut-offs"), double(c.size()));
     },
     true},
    {"stops per search", "%.1f",
     [](const auto& c, const auto&, const auto&) {
       return Ratio(WorkerSum(c, "stops"), double(c.size()));
     },
     true},
    {"refused per search", "%.2f",
     [](const auto& c, const auto&, const auto&) {
       return Ratio(WorkerSum(c, "refused"), double(c.size()));
     },
     true},
};

// The figure of configuration `k` over the runs, each run over the positions where `k` and both
// baselines reached the depth (and, for the per-rank figures, every process wrote its line).
Spread FigureOverRuns(const Samples& samples, size_t k, size_t single, size_t mpiOne, int runs,
                      const Figure& figure, const std::vector<size_t>& positions) {
  std::vector<double> values;
  for (int run = 0; run < runs; ++run) {
    std::vector<const Sample*> c, s, o;
    for (size_t p : positions) {
      const Sample& x = samples[p][run][k];
      const Sample& y = samples[p][run][single];
      const Sample& z = samples[p][run][mpiOne];
      if (!x.ok || !y.ok || !z.ok) continue;
      if (figure.workersOnly && (!x.statsComplete || x.heldShare.empty())) continue;
      c.push_back(&x);
      s.push_back(&y);
      o.push_back(&z);
    }
    if (c.empty()) continue;
    const std::optional<double> v = figure.compute(c, s, o);
    if (v) values.push_back(*v);
  }
  return SpreadOf(values);
}

// One Markdown table: a row for every configuration from `first` on, a column for every figure,
// each over all positions.
template <size_t N>
void WriteFigureTable(std::FILE* out, const Figure (&figures)[N],
                      const std::vector<Config>& configs, size_t first, const Samples& samples,
                      size_t single, size_t mpiOne, int runs,
                      const std::vector<size_t>& positions) {
  std::fprintf(out, "| configuration |");
  for (const Figure& f : figures) std::fprintf(out, " %s |", f.title);
  std::fprintf(out, "\n|---|");
  for (size_t i = 0; i < N; ++i) std::fprintf(out, "---|");
  std::fprintf(out, "\n");
  for (size_t k = first; k < configs.size(); ++k) {
    std::fprintf(out, "| %s |", configs[k].Name().c_str());
    for (const Figure& f : figures) {
      std::fprintf(
          out, " %s |",
          Format(FigureOverRuns(samples, k, single, mpiOne, runs, f, positions), f.format).c_str());
    }
    std::fprintf(out, "\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Bench bench;
  std::string positionsFile = QUORVANE_SOURCE_DIR "/bench/positions.fen";
  int runs = 3;
  std::vector<int> ranks{2, 4, 8};
  std::vector<std::string> policies{"classic", "adaptive"};
  std::optional<std::vector<int>> classicRanks;
  std::vector<int> tcpRanks;
  std::string reportFile, plotFile, rawFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--depth" && hasValue) {
      bench.depth = std::atoi(argv[++i]);
    } else if (arg == "--positions" && hasValue) {
      positionsFile = argv[++i];
    } else if (arg == "--runs" && hasValue) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--ranks" && hasValue) {
      ranks = SplitNumbers(argv[++i]);
    } else if (arg == "--policies" && hasValue) {
      policies = SplitList(argv[++i]);
    } else if (arg == "--classic-ranks" && hasValue) {
      classicRanks = SplitNumbers(argv[++i]);
    } else if (arg == "--tcp-ranks" && hasValue) {
      tcpRanks = SplitNumbers(argv[++i]);
    } else if (arg == "--search-timeout" && hasValue) {
      bench.searchWait = Milliseconds(1000 * std::max(1, std::atoi(argv[++i])));
    } else if (arg == "--keep-failed" && hasValue) {
      bench.keepFailed = argv[++i];
    } else if (arg == "--bin-dir" && hasValue) {
      bench.binDir = argv[++i];
    } else if (arg == "--report" && hasValue) {
      reportFile = argv[++i];
    } else if (arg == "--plot-data" && hasValue) {
      plotFile = argv[++i];
    } else if (arg == "--raw" && hasValue) {
      rawFile = argv[++i];
    } else {
      std::fprintf(
          stderr,
          "usage: bench-depth [--depth N] [--positions FILE] [--runs R] [--ranks LIST]\n"
          "                   [--policies LIST] [--classic-ranks LIST] [--tcp-ranks LIST]\n"
          "                   [--bin-dir DIR] [--search-timeout S] [--keep-failed DIR]\n"
          "                   [--report FILE] [--plot-data FILE] [--raw FILE]\n");
      return 2;
    }
  }
  if (policies.empty()) policies.push_back("default");
  bench.binDir = std::filesystem::absolute(bench.binDir).string();
  const bool haveMpi = std::filesystem::exists(bench.binDir + "/quorvane-mpi");

  std::vector<std::string> fens;
  std::ifstream in(positionsFile);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') fens.push_back(line);
  }
  if (fens.empty()) {
    std::fprintf(stderr, "no positions in %s\n", positionsFile.c_str());
    return 2;
  }

  // The configurations in the order one run searches a position with them.
  const std::string defaultPolicy = policies.back();
  std::vector<Config>& configs = bench.configs;
  configs.push_back(Config{});
  const size_t single = 0;
  size_t mpiOne = 0;
  if (haveMpi) {
    configs.push_back(Config{defaultPolicy, true, false, 1});
    mpiOne = 1;
    std::set<int> all;
    for (int p : ranks) all.insert(p);
    for (int p : classicRanks.value_or(ranks)) all.insert(p);
    for (int p : all) {
      if (p < 2) continue;
      for (const std::string& policy : policies) {
        const std::vector<int>& own =
            policy == defaultPolicy ? ranks : classicRanks.value_or(ranks);
        if (std::find(own.begin(), own.end(), p) != own.end()) {
          configs.push_back(Config{policy, true, false, p});
        }
      }
    }
    for (int p : tcpRanks) {
      if (p >= 2) configs.push_back(Config{defaultPolicy, true, true, p});
    }
  } else {
    std::fprintf(stderr, "no %s/quorvane-mpi: measuring the single-process binary only\n",
                 bench.binDir.c_str());
  }

  std::FILE* raw = rawFile.empty() ? nullptr : std::fopen(rawFile.c_str(), "w");
  if (raw != nullptr) {
    std::fprintf(raw,
                 "position\trun\tconfig\tok\ttime_ms\tscore\tnodes\tmaster_wall_us\tstart_ms\t"
                 "stats_complete\tworker_figures\n");
  }
  const auto benchStarted = Clock::now();
  Samples samples(fens.size(), std::vector<std::vector<Sample>>(
                                   size_t(runs), std::vector<Sample>(configs.size())));
  for (size_t p = 0; p < fens.size(); ++p) {
    for (int run = 0; run < runs; ++run) {
      for (size_t k = 0; k < configs.size(); ++k) {
        Sample& s = samples[p][size_t(run)][k];
        std::string name =
            std::to_string(p + 1) + "-" + std::to_string(run + 1) + "-" + configs[k].Name();
        std::replace(name.begin(), name.end(), ' ', '-');
        s = bench.Run(configs[k], fens[p], name);
        std::fprintf(stderr, "position %zu run %d %-14s %s %8.0f ms  nodes %12.0f  held %.2f\n",
                     p + 1, run + 1, configs[k].Name().c_str(), s.ok ? "  " : "!!", s.timeMs,
                     s.nodes, Median(s.heldShare));
        if (raw != nullptr) {
          std::fprintf(raw, "%zu\t%d\t%s\t%d\t%.0f\t%d\t%.0f\t%.0f\t%.0f\t%d\t", p + 1, run + 1,
                       configs[k].Name().c_str(), s.ok ? 1 : 0, s.timeMs, s.score, s.nodes,
                       s.masterWallUs, s.startMs, s.statsComplete ? 1 : 0);
          for (const auto& [key, value] : s.workers)
            std::fprintf(raw, "%s=%.0f ", key.c_str(), value);
          std::fprintf(raw, "\n");
          std::fflush(raw);
        }
      }
    }
  }
  if (raw != nullptr) std::fclose(raw);
  const double benchMinutes =
      std::chrono::duration<double>(Clock::now() - benchStarted).count() / 60;

  // ---- the report ----
  std::FILE* out = reportFile.empty() ? stdout : std::fopen(reportFile.c_str(), "w");
  if (out == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", reportFile.c_str());
    return 2;
  }
  std::vector<size_t> every(fens.size());
  for (size_t p = 0; p < fens.size(); ++p) every[p] = p;

  int failed = 0;
  for (const auto& position : samples)
    for (const auto& run : position)
      for (const Sample& s : run) failed += s.ok ? 0 : 1;

  std::fprintf(
      out,
      "%zu positions (`%s`), depth %d (`go depth %d`), %d run(s) of every configuration, "
      "%zu searches in %.0f minutes; %d search(es) failed (no bestmove within the timeout, "
      "or the depth not reported), left out of every figure.\n\n",
      fens.size(), std::filesystem::path(positionsFile).filename().c_str(), bench.depth,
      bench.depth + 1, runs, fens.size() * size_t(runs) * configs.size(), benchMinutes, failed);

  std::fprintf(out, "### Over all positions\n\n");
  WriteFigureTable(out, FIGURES, configs, 0, samples, single, mpiOne, runs, every);
  if (configs.size() > 2) {
    std::fprintf(out, "\n### What the processes did\n\n");
    WriteFigureTable(out, RANK_FIGURES, configs, 2, samples, single, mpiOne, runs, every);
  }

  // Per position: the single-process time, then each configuration's speedup and nodes.
  for (int table = 0; table < 2; ++table) {
    const Figure& f = FIGURES[table == 0 ? 1 : 3];
    std::fprintf(out, "\n### %s, per position\n\n| # | quorvane (ms) |",
                 table == 0 ? "Speedup against quorvane" : "Nodes against quorvane");
    for (size_t k = 1; k < configs.size(); ++k)
      std::fprintf(out, " %s |", configs[k].Name().c_str());
    std::fprintf(out, "\n|---|---|");
    for (size_t k = 1; k < configs.size(); ++k) std::fprintf(out, "---|");
    std::fprintf(out, "\n");
    for (size_t p = 0; p < fens.size(); ++p) {
      const std::vector<size_t> one{p};
      Spread time = FigureOverRuns(samples, single, single, mpiOne, runs, FIGURES[0], one);
      time.median *= 1000;
      time.low *= 1000;
      time.high *= 1000;
      std::fprintf(out, "| %zu | %s |", p + 1, Format(time, "%.0f").c_str());
      for (size_t k = 1; k < configs.size(); ++k) {
        std::fprintf(
            out, " %s |",
            Format(FigureOverRuns(samples, k, single, mpiOne, runs, f, one), f.format).c_str());
      }
      std::fprintf(out, "\n");
    }
  }
  if (out != stdout) std::fclose(out);

  // The plot: speedup against the single-process binary per series, mpi 1 as every series' start.
  if (!plotFile.empty()) {
    std::FILE* plot = std::fopen(plotFile.c_str(), "w");
    if (plot == nullptr) return 2;
    std::vector<std::string> series;
    for (size_t k = 2; k < configs.size(); ++k) {
      if (std::find(series.begin(), series.end(), configs[k].Series()) == series.end()) {
        series.push_back(configs[k].Series());
      }
    }
    for (const std::string& name : series) {
      for (size_t k = 1; k < configs.size(); ++k) {
        if (k != mpiOne && configs[k].Series() != name) continue;
        const Spread s = FigureOverRuns(samples, k, single, mpiOne, runs, FIGURES[1], every);
        if (s.present) {
          std::fprintf(plot, "%s\t%d\t%.3f\t%.3f\t%.3f\n", name.c_str(), configs[k].ranks, s.median,
                       s.low, s.high);
        }
      }
    }
    std::fclose(plot);
  }
  return failed == 0 ? 0 : 1;
}
