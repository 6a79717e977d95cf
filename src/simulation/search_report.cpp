/*
 * Prints the figures of a simulated run as plain text: its settings, each search, the shares of
 * time, the timeline, the jobs held and the conversation. The Write functions keep no state and do
 * not depend on each other, so a caller can use them in whatever order it likes; the stream stays
 * the caller's to close. Shares of time worked out here are taken of the span times the number of
 * ranks. KindName and StateName put words to numeric codes, with a fallback for values they do not
 * know.
 */
#include "simulation/search_report.h"

#include <algorithm>
#include <cinttypes>

#include "frame/message.h"
#include "search/search_node.h"

namespace quorvane::simulation {
namespace {

double Milliseconds(int64_t ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

// Returns a string, not a pointer, because an unknown tag is formatted in a local buffer: 300
// gives "0x12C". The longest name, TABLE_STORE_SECOND, has 18 characters, just the width of the
// kind column in WriteSearch; a longer one would push the figures out of line.
std::string KindName(int32_t tag) {
  switch (tag) {
    case NODE_COUNT_MESSAGE:
      return "NODE_COUNT";
    case TEST_ANSWER_MESSAGE:
      return "TEST_ANSWER";
    case TEST_MESSAGE:
      return "TEST";
    case END_MESSAGE:
      return "END";
    case NEW_JOB_MESSAGE:
      return "NEW_JOB";
    case PRINT_MESSAGE:
      return "PRINT";
    case WORK_MESSAGE:
      return "WORK";
    case NO_WORK_MESSAGE:
      return "NO_WORK";
    case WORK_REQUEST_MESSAGE:
      return "WORK_REQUEST";
    case READY_MESSAGE:
      return "READY";
    case NEW_SEARCH_MESSAGE:
      return "NEW_SEARCH";
    case RESULT_MESSAGE:
      return "RESULT";
    case STOP_MESSAGE:
      return "STOP";
    case TABLE_STORE_MESSAGE:
      return "TABLE_STORE";
    case TABLE_STORE_SECOND_MESSAGE:
      return "TABLE_STORE_SECOND";
    case TABLE_PROBE_MESSAGE:
      return "TABLE_PROBE";
    case TABLE_ANSWER_MESSAGE:
      return "TABLE_ANSWER";
    case WORK_REFUSED_MESSAGE:
      return "WORK_REFUSED";
    case BOUND_MESSAGE:
      return "BOUND";
    case TABLE_STORES_MESSAGE:
      return "TABLE_STORES";
    case TABLE_SIZE_MESSAGE:
      return "TABLE_SIZE";
    case SEARCH_END_MESSAGE:
      return "SEARCH_END";
    default:
      break;
  }
  char text[16];
  // Eight hex digits, the prefix and the terminator take 11 of the 16 bytes; the cast shows a
  // negative tag as its 32-bit pattern.
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(tag));
  return text;
}

void WriteRunValues(std::FILE* out, const ClusterOptions& o) {
  const NetworkModel& n = o.network;
  const CostModel& c = o.costs;
  // A negative quantumNs stands for the one-way latency, so -1 with a latency of 2000 prints 2000;
  // 0 is a value of its own.
  const int64_t quantum = o.quantumNs >= 0 ? o.quantumNs : n.latencyNs;
  std::fprintf(out, "ranks %d, work policy %s\n", o.ranks,
               o.policy == WorkPolicy::CLASSIC ? "classic" : "adaptive");
  // A progressCallsToNotice of 2 or more prints as "second", anything lower as "first".
  std::fprintf(out,
               "network: one-way latency %" PRId64 " ns, jitter 0..%" PRId64 " ns (seed %" PRIu64
               "), wire %.3f ns/byte, sends over %d bytes complete when received, a message "
               "seen at the %s call into the library after its arrival\n",
               n.latencyNs, n.jitterNs, n.seed, n.wireNsPerByte, n.eagerBytes,
               n.progressCallsToNotice >= 2 ? "second" : "first");
  // Integer and floating-point arguments alternate here, so their order must follow the
  // placeholders exactly; a swapped pair would be read as the wrong type.
  std::fprintf(out,
               "costs: node %.1f ns, probe %" PRId64 " ns, send %" PRId64
               " ns + %.3f ns/byte, "
               "receive %" PRId64
               " ns + %.3f ns/byte, shared table entry %.1f ns, console look "
               "%" PRId64 " ns\n",
               c.nodeNs, c.probeNs, c.sendNs, c.sendNsPerByte, c.receiveNs, c.receiveNsPerByte,
               c.tableStoreNs, c.consoleReadNs);
  std::fprintf(out, "scheduler: a rank runs at most %" PRId64 " ns ahead of the earliest other\n",
               quantum);
}

// The depths carry running totals since the go, so each iteration is the difference from the depth
// before, the first one from zero; they must therefore be in the order they were finished.
void WriteSearch(std::FILE* out, int number, const SearchFigures& s, int ranks, double nodeNs) {
  std::fprintf(out, "search %d: %s | %s\n", number, s.position.c_str(), s.go.c_str());
  int64_t lastNs = 0;
  uint64_t lastNodes = 0;
  // A total below the previous one counts as 0 nodes, as the unsigned difference would otherwise
  // wrap to a huge number.
  for (const SearchFigures::Depth& d : s.depths) {
    // The iteration's nodes, and the share of all ranks' time they took at the node cost.
    const uint64_t nodes = d.nodesSoFar >= lastNodes ? d.nodesSoFar - lastNodes : 0;
    const double span = static_cast<double>(d.sinceGoNs - lastNs) * ranks;
    // With 4 ranks, an iteration of 2 ms and 6000 nodes at 1000 ns, this is 6 ms of work in 8 ms
    // of rank time, 0.75. An iteration that took no time gives 0 instead of a division by zero.
    const double busy = span > 0 ? static_cast<double>(nodes) * nodeNs / span : 0;
    std::fprintf(out,
                 "  depth %2d at %10.3f ms (engine %" PRId64 " ms) score %s; iteration %" PRIu64
                 " nodes, searching %.3f\n",
                 d.depth, Milliseconds(d.sinceGoNs), d.engineMs, d.score.c_str(), nodes, busy);
    lastNs = d.sinceGoNs;
    lastNodes = d.nodesSoFar;
  }
  // endNs is used only when there is a bestmove; the text is printed as it stands, without a
  // label.
  if (s.bestmove.empty()) {
    std::fprintf(out, "  no bestmove\n");
  } else {
    std::fprintf(out, "  %s at %.3f ms\n", s.bestmove.c_str(), Milliseconds(s.endNs - s.startNs));
  }
  uint64_t total = 0;
  for (uint64_t n : s.nodes) total += n;
  std::fprintf(out, "  nodes %" PRIu64 " over %d ranks\n", total, ranks);
  std::fprintf(out, "  rank       nodes  holding\n");
  // Only the length of `nodes` is checked, so `heldShare` must have at least as many entries as
  // are printed.
  for (int r = 0; r < ranks && r < static_cast<int>(s.nodes.size()); ++r) {
    std::fprintf(out, "  %4d %11" PRIu64 "  %7.3f\n", r, s.nodes[static_cast<size_t>(r)],
                 s.heldShare[static_cast<size_t>(r)]);
  }
  std::fprintf(out, "  kind                 messages          bytes\n");
  uint64_t messages = 0;
  uint64_t bytes = 0;
  for (const KindFigures& k : s.kinds) {
    std::fprintf(out, "  %-18s %10" PRIu64 " %14" PRIu64 "\n", KindName(k.tag).c_str(), k.messages,
                 k.bytes);
    messages += k.messages;
    bytes += k.bytes;
  }
  std::fprintf(out, "  %-18s %10" PRIu64 " %14" PRIu64 "\n", "all", messages, bytes);
  // Without requests there is no ratio to give; 30 refusals of 120 requests print 0.250.
  if (s.workRequests > 0) {
    std::fprintf(out, "  work requests answered with NO_WORK: %" PRIu64 " of %" PRIu64 " (%.3f)\n",
                 s.noWorkAnswers, s.workRequests,
                 static_cast<double>(s.noWorkAnswers) / static_cast<double>(s.workRequests));
  } else {
    std::fprintf(out, "  work requests answered with NO_WORK: none asked\n");
  }
  // answerWaitUs is a sum, so 450 us over 3 answers print 150.0; with none timed the line is left
  // out.
  if (s.answersTimed > 0) {
    std::fprintf(out, "  mean wait for an answer: %.1f us over %" PRIu64 " answers\n",
                 s.answerWaitUs / static_cast<double>(s.answersTimed), s.answersTimed);
  }
}

// The base is the run's length times the ranks: 2 s on 8 ranks make 16 rank-seconds. A run that
// took no time prints nothing, which also keeps the divisions below from a zero base.
void WriteCosts(std::FILE* out, const SimulatedCluster& cluster) {
  const double all = static_cast<double>(cluster.EndNs()) * cluster.Options().ranks;
  if (all <= 0) return;
  std::fprintf(out, "all ranks' time over the run (%.3f rank-seconds):", all / 1e9);
  double accounted = 0;
  // COUNT ends the loop, so a kind added before it is printed here without a change, as "?" until
  // CostKindName knows it.
  for (int k = 0; k < static_cast<int>(CostKind::COUNT); ++k) {
    const double ns = static_cast<double>(cluster.Spent(static_cast<CostKind>(k)));
    accounted += ns;
    std::fprintf(out, " %s %.3f,", CostKindName(static_cast<CostKind>(k)), ns / all);
  }
  // Waiting is what no kind accounts for: 12 of 16 rank-seconds booked leave 0.250. Time a rank
  // passes without a Spend or a node charge, such as a stall, is not booked by the scheduler and
  // ends up here.
  std::fprintf(out, " waiting %.3f\n", 1 - accounted / all);
}

// Row k covers the time from k times bucketNs. The last row is measured against a full bucket even
// if the run ended inside it, so its share can read low.
void WriteTimeline(std::FILE* out, const std::vector<uint64_t>& nodes, int64_t bucketNs, int ranks,
                   double nodeNs) {
  std::fprintf(out, "timeline: from (ms), nodes, share of all ranks' time searching\n");
  for (size_t k = 0; k < nodes.size(); ++k) {
    const double span = static_cast<double>(bucketNs) * ranks;
    // The scheduler books all nodes of one charge in a single bucket, even when their cost reaches
    // into the next, so a share can exceed 1.
    std::fprintf(out, "  %10.3f %12" PRIu64 " %6.3f\n",
                 Milliseconds(static_cast<int64_t>(k) * bucketNs), nodes[k],
                 span > 0 ? static_cast<double>(nodes[k]) * nodeNs / span : 0.0);
  }
}

const char* StateName(int32_t state) {
  switch (state) {
    case NODE_NEW:
      return "new";
    case NODE_AWAIT_CHILD:
      return "child";
    case NODE_AWAIT_RESEARCH:
      return "research";
    case NODE_AWAIT_NULL:
      return "null";
    case NODE_AWAIT_TABLE:
      return "table";
    case NODE_AWAIT_REMOTE:
      return "remote";
    default:
      return "?";
  }
}

// A node at ply 6, depth 4, type 1 that awaits a child, at move 3 of 20 with 2 given, prints as
// "6/4/1 child 3/20+2"; the last part is dropped when nothing was given. A look that found no jobs
// still prints its heading, with 0.
void WriteHoldings(std::FILE* out, const std::vector<Holdings>& holdings) {
  for (const Holdings& look : holdings) {
    std::fprintf(out, "jobs at %.3f ms: %zu (nodes as ply/depth/type state current/moves+given)\n",
                 Milliseconds(look.ns), look.jobs.size());
    for (const Holdings::HeldJob& job : look.jobs) {
      std::fprintf(out, "  rank %4d:", job.rank);
      for (const NodeView& n : job.nodes) {
        std::fprintf(out, " %d/%d/%d %s %d/%d", n.ply, n.depth, n.nodeType, StateName(n.state),
                     n.current, n.moves);
        if (n.given > 0) std::fprintf(out, "+%d", n.given);
      }
      std::fprintf(out, "\n");
    }
  }
}

// '<' marks a line given to the master and '>' one it wrote. The lines keep the order they were
// recorded in.
void WriteTranscript(std::FILE* out, const std::vector<ConsoleLine>& transcript) {
  for (const ConsoleLine& line : transcript) {
    std::fprintf(out, "%12.3f ms %c %s\n", Milliseconds(line.ns), line.input ? '<' : '>',
                 line.text.c_str());
  }
}

}  // namespace quorvane::simulation
