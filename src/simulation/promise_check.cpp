/*
 * Runs one seeded schedule on a simulated cluster and gathers a line of text for each broken
 * expectation. While the cluster runs, a Watch is called back on sent messages and console lines:
 * it keeps the set of work still open and looks at the ranks at the schedule's quiet points. After
 * the run, the finished transcript is checked for answers that fit their searches, and the logs
 * for fault texts. All findings end in one list, and an empty list means that no check objected.
 * The callbacks must be set before the run, since the Watch knows only what it has been shown.
 */
#include "simulation/promise_check.h"

#include <cinttypes>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <tuple>

#include "distributed/wire/result_message.h"
#include "distributed/wire/work_message.h"
#include "distributed/wire/work_refused_message.h"
#include "frame/byte_codec.h"
#include "frame/message.h"
#include "position/position.h"
#include "position/setup.h"
#include "simulation/search_report.h"

namespace quorvane::simulation {
namespace {

// Log texts that mark a fault: the protocol errors of both roles and of the communicator, and the
// engine's own alarms.
const char* const FAULT_MARKS[] = {
    "protocol error",
    "Protocol error",
    "fatal",
    "Fatal",
    "Error",
    "illegal remote work",
    "strange move",
    "improvement, but no move",
    "problem to stop",
    "not sent",
    "No more Memory",
    "Kein Speicher",
    "Not every process reached the end",
};

// With a start limit of 0, rfind can match only at index 0, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Turns nanoseconds into text for messages: 1,234,567 becomes "1.235 ms".
std::string Ms(int64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", static_cast<double>(ns) / 1e6);
  return text;
}

// Whether `move` (and, when not empty, `ponder` after it) is legal in the position the console
// line `position` sets up; *why says what is not.
bool LegalAnswer(const std::string& position, const std::string& move, const std::string& ponder,
                 std::string* why) {
  auto pos = std::make_unique<Position>();
  auto history = std::make_unique<HistoryEntry[]>(GAME_HISTORY_CAPACITY);
  // The prefix is cut off unchecked, so the caller must pass a line that starts with it.
  // CheckConversation does: it begins with "position startpos" and takes over only lines with that
  // prefix.
  std::string rest = position.substr(std::string("position ").size());
  std::string moves;
  const std::size_t at = rest.find(" moves ");
  if (at != std::string::npos) {
    // 7 is the length of " moves ". "startpos moves e2e4 e7e5" gives the moves "e2e4 e7e5" and
    // leaves "startpos"; without the word, moves stays empty.
    moves = rest.substr(at + 7);
    rest = rest.substr(0, at);
  }
  const char* reason = nullptr;
  bool set = false;
  if (StartsWith(rest, "fen ")) {
    set = SetupFen(*pos, rest.c_str() + 4, moves.c_str(), history.get(), GAME_HISTORY_CAPACITY,
                   &reason);
  } else {
    // Whatever does not begin with "fen " is taken as the start position.
    set = SetupStartPosition(*pos, moves.c_str(), history.get(), GAME_HISTORY_CAPACITY, &reason);
  }
  if (!set) {
    *why = "the checker cannot set up " + position;
    return false;
  }
  Move parsed;
  if (!ParseLegalMove(*pos, move.c_str(), false, &parsed)) {
    *why = "bestmove " + move + " is not legal after " + position;
    return false;
  }
  if (ponder.empty()) return true;
  // The ponder move is the reply to the best move, so the best move is played on pos before the
  // ponder move is tested.
  if (!ApplyMoveList(*pos, move.c_str(), false, GAME_HISTORY_CAPACITY, &reason) ||
      !ParseLegalMove(*pos, ponder.c_str(), false, &parsed)) {
    *why = "ponder move " + ponder + " is not legal after bestmove " + move + " in " + position;
    return false;
  }
  return true;
}

// Watches the run from inside: the pieces of work still open, and the quiet points.
class Watch {
 public:
  // Keeps a reference and a pointer, so the schedule and the trace string must outlive the Watch.
  // A null trace turns the message trace off.
  Watch(const SeededSchedule& schedule, std::string* trace) : schedule(schedule), trace(trace) {}

  // The cluster takes plain functions with an owner pointer; owner must be the Watch that was
  // registered with them.
  static void OnSend(void* owner, int32_t source, int32_t destination, const uint8_t* bytes,
                     int32_t count, int64_t sendNs) {
    static_cast<Watch*>(owner)->Send(source, destination, bytes, count, sendNs);
  }
  static void OnLine(void* owner, const SimulatedCluster& cluster, const ConsoleLine& line) {
    static_cast<Watch*>(owner)->Line(cluster, line);
  }

  // Every piece of work sent and not yet answered or stopped is a failure, named with `when`.
  void ExpectNoOpenWork(const std::string& when) {
    // The open entries are read, not removed, so the same piece of work can be named at several
    // quiet points and once more at the end. The map's order sorts the reports by giver, then
    // holder.
    for (const auto& [key, sentNs] : open) {
      const auto [giver, holder, workId, searchId] = key;
      char text[256];
      std::snprintf(text, sizeof text,
                    "%s: work %d of search id %d, sent by rank %d to rank %d at %s, neither "
                    "answered nor stopped",
                    when.c_str(), workId, searchId, giver, holder, Ms(sentNs).c_str());
      failures.push_back(text);
    }
  }

  std::vector<std::string> failures;
  uint64_t workMessages = 0;

 private:
  using Key = std::tuple<int32_t, int32_t, int32_t, int32_t>;  // giver, holder, work id, search id

  void Send(int32_t source, int32_t destination, const uint8_t* bytes, int32_t count,
            int64_t sendNs) {
    // The tag and ids are read at fixed offsets in the header, so anything shorter is passed over.
    if (count < MESSAGE_HEADER_BYTES) return;
    const int32_t tag = codec::GetI32(bytes + header_layout::TAG);
    const uint8_t* payload = bytes + MESSAGE_HEADER_BYTES;
    const int32_t length = count - MESSAGE_HEADER_BYTES;
    if (trace != nullptr) {
      char text[160];
      // Work and results carry their work id in the payload; for other tags, or a payload too
      // short to hold it, the trace shows the header's id.
      const int32_t workId = tag == WORK_MESSAGE && length >= WORK_FIXED_BYTES
                                 ? codec::GetI32(payload + work_layout::WORK_ID)
                             : tag == RESULT_MESSAGE && length >= RESULT_FIXED_BYTES
                                 ? codec::GetI32(payload + result_layout::WORK_ID)
                                 : codec::GetI32(bytes + header_layout::WORK_ID);
      std::snprintf(text, sizeof text, "%s %d -> %d %s work %d search %d\n", Ms(sendNs).c_str(),
                    source, destination, KindName(tag).c_str(), workId,
                    codec::GetI32(bytes + header_layout::SEARCH_ID));
      *trace += text;
    }
    // Each payload is read only once its length is known to cover the fields. A message of one of
    // these kinds that is too short neither opens nor closes anything.
    if (tag == WORK_MESSAGE && length >= WORK_FIXED_BYTES) {
      ++workMessages;
      open[Key{source, destination, codec::GetI32(payload + work_layout::WORK_ID),
               codec::GetI32(payload + work_layout::SEARCH_ID)}] = sendNs;
    } else if (tag == RESULT_MESSAGE && length >= RESULT_FIXED_BYTES) {
      // A result travels from holder to giver, so the ends are swapped to rebuild the key: work
      // sent 0 -> 3 is closed by a result sent 3 -> 0. A refusal is treated likewise.
      open.erase(Key{destination, source, codec::GetI32(payload + result_layout::WORK_ID),
                     codec::GetI32(payload + result_layout::SEARCH_ID)});
    } else if (tag == WORK_REFUSED_MESSAGE && length >= WORK_REFUSED_BYTES) {
      open.erase(Key{destination, source, codec::GetI32(payload + work_refused_layout::WORK_ID),
                     codec::GetI32(payload + work_refused_layout::SEARCH_ID)});
    } else if (tag == STOP_MESSAGE) {
      // A stop goes the same way as the work, from giver to holder, so the ends are not swapped,
      // and its ids are in the header. If the work was already answered, erase finds nothing and
      // does no harm.
      open.erase(Key{source, destination, codec::GetI32(bytes + header_layout::WORK_ID),
                     codec::GetI32(bytes + header_layout::SEARCH_ID)});
    }
  }

  void Line(const SimulatedCluster& cluster, const ConsoleLine& line) {
    if (line.input) {
      if (line.text == "isready") ++isreadyGiven;
      return;
    }
    if (line.text != "readyok") return;
    ++readyoks;
    // Compared as each line arrives. A readyok written before its isready is caught here, although
    // the totals compared in CheckConversation could still agree at the end.
    if (readyoks > isreadyGiven) {
      failures.push_back("readyok " + std::to_string(readyoks) + " at " + Ms(line.ns) +
                         " with only " + std::to_string(isreadyGiven) + " isready given");
    }
    for (size_t q = 0; q < schedule.quietIsready.size(); ++q) {
      // quietIsready holds the number of a readyok counted from 1, and quietAfterSearch has the
      // matching search at the same index. With quietIsready {2, 5}, the checks run at the second
      // and the fifth readyok.
      if (schedule.quietIsready[q] != readyoks) continue;
      const std::string when = "quiet point after search " +
                               std::to_string(schedule.quietAfterSearch[q]) + " (readyok at " +
                               Ms(line.ns) + ")";
      ExpectNoOpenWork(when);
      // A rank may still be busy with a stopped job or wait for an answer while the stop or the
      // answer is on its way (a rank that searched long without looking at its messages gave
      // work just before it read its own stop); with nothing coming it would stay so for ever.
      for (int32_t rank = 0; rank < cluster.Options().ranks; ++rank) {
        const RankHolding holding = cluster.Holding(rank);
        // A single message on its way excuses the rank from both checks below.
        if (holding.messagesComing > 0) continue;
        if (holding.jobs > 0) {
          failures.push_back(when + ": rank " + std::to_string(rank) + " still holds " +
                             std::to_string(holding.jobs) + " job(s)");
        }
        if (holding.requestPending) {
          failures.push_back(when + ": rank " + std::to_string(rank) +
                             " still waits for the answer to a work request");
        }
      }
    }
  }

  const SeededSchedule& schedule;
  std::string* trace;
  std::map<Key, int64_t> open;  // pieces of work out, with the time they were sent
  int32_t isreadyGiven = 0;
  int32_t readyoks = 0;
};

// The engine answers the searches in the order of their go lines (a go while a search runs
// replaces it, and the replaced one answers first): the k-th bestmove answers the k-th go, in the
// position given before that go.
void CheckConversation(const std::vector<ConsoleLine>& transcript,
                       std::vector<std::string>* failures) {
  // Must match the whole line. A ponder move is optional and one trailing space is accepted, but
  // "bestmove e2e4 ponder" with no move after it is malformed.
  static const std::regex BESTMOVE("bestmove (\\S+)(?: ponder (\\S+)| )?");
  struct Go {
    std::string line;
    std::string position;
  };
  std::vector<Go> gos;
  std::string position = "position startpos";
  size_t answers = 0;
  int32_t isready = 0;
  int32_t readyoks = 0;
  for (const ConsoleLine& line : transcript) {
    if (line.input) {
      if (StartsWith(line.text, "position ")) position = line.text;
      if (line.text == "isready") ++isready;
      // The position is copied with the go, so a later position line does not change what this
      // search is judged by.
      if (line.text == "go" || StartsWith(line.text, "go ")) gos.push_back(Go{line.text, position});
      continue;
    }
    if (line.text == "readyok") ++readyoks;
    if (StartsWith(line.text, "info string fatal")) {
      failures->push_back("the engine said at " + Ms(line.ns) + ": " + line.text);
    }
    if (!StartsWith(line.text, "bestmove")) continue;
    ++answers;
    // Only the go lines before this point of the transcript count, so an answer that comes too
    // early is caught as well. It still raises answers, which moves the pairing of later answers
    // on by one.
    if (answers > gos.size()) {
      failures->push_back(line.text + " at " + Ms(line.ns) + " answers no go (" +
                          std::to_string(gos.size()) + " given)");
      continue;
    }
    const Go& go = gos[answers - 1];
    const std::string search = "search " + std::to_string(answers) + " (" + go.line + ")";
    std::smatch m;
    std::string why;
    // A malformed line has been counted as an answer, so the searches after it keep their own
    // answers.
    if (!std::regex_match(line.text, m, BESTMOVE)) {
      failures->push_back(search + ": malformed " + line.text);
    } else if (!LegalAnswer(go.position, m[1].str(), m[2].matched ? m[2].str() : "", &why)) {
      failures->push_back(search + ": " + why);
    }
  }
  // With three go lines and one bestmove, searches 2 and 3 are reported.
  for (size_t k = answers; k < gos.size(); ++k) {
    failures->push_back("search " + std::to_string(k + 1) + " (" + gos[k].line +
                        ") got no bestmove");
  }
  if (readyoks != isready) {
    failures->push_back(std::to_string(isready) + " isready given, " + std::to_string(readyoks) +
                        " readyok written");
  }
}

// The index in logs is taken as the rank, so the logs must be passed in rank order.
void CheckLogs(const std::vector<std::string>& logs, std::vector<std::string>* failures) {
  static const std::regex CORRUPT("corrupt (\\d+)");
  for (size_t rank = 0; rank < logs.size(); ++rank) {
    std::istringstream lines(logs[rank]);
    std::string line;
    while (std::getline(lines, line)) {
      // The search is case-sensitive and finds a mark anywhere in the line. The first mark found
      // ends the loop, so a line with several marks is reported once.
      for (const char* mark : FAULT_MARKS) {
        if (line.find(mark) == std::string::npos) continue;
        failures->push_back("rank " + std::to_string(rank) + " logged: " + line);
        break;
      }
      std::smatch m;
      // Apart from the marks: "corrupt 0" passes and "corrupt 2" is a failure. Only the first such
      // number in a line is looked at, and a line that also holds a mark is reported twice.
      if (std::regex_search(line, m, CORRUPT) && m[1].str() != "0") {
        failures->push_back("rank " + std::to_string(rank) + " refused corrupt work: " + line);
      }
    }
  }
}

}  // namespace

PromiseOutcome CheckPromises(const SeededSchedule& schedule, bool trace) {
  // The order of these three matters: the Watch may point into outcome.trace and the cluster calls
  // the Watch, so each is destroyed before what it uses.
  PromiseOutcome outcome;
  Watch watch(schedule, trace ? &outcome.trace : nullptr);
  SimulatedCluster cluster(schedule.options);
  cluster.SetSendObserver(&Watch::OnSend, &watch);
  cluster.SetLineProbe(&Watch::OnLine, &watch);
  std::string error;
  // Without a script there is nothing to run, so the outcome holds this one failure and no
  // transcript or logs.
  if (!cluster.LoadScript(schedule.script, &error)) {
    outcome.failures.push_back("the script does not load: " + error);
    return outcome;
  }
  const bool finished = cluster.Run();
  std::ostringstream text;
  for (const ConsoleLine& line : cluster.Transcript()) {
    text << Ms(line.ns) << (line.input ? " < " : " > ") << line.text << "\n";
  }
  outcome.transcript = text.str();
  for (int32_t rank = 0; rank < schedule.options.ranks; ++rank) {
    outcome.logs.push_back(cluster.Log(rank));
  }
  outcome.workMessages = watch.workMessages;

  // A run cut off by the time limit is a failure in itself, but the transcript and logs up to that
  // point are still checked.
  if (!finished) {
    const std::vector<ConsoleLine>& lines = cluster.Transcript();
    outcome.failures.push_back(
        "the run did not end within " + Ms(schedule.options.timeLimitNs) + " of virtual time" +
        (lines.empty() ? std::string() : "; the last line: " + lines.back().text));
  }
  CheckConversation(cluster.Transcript(), &outcome.failures);
  CheckLogs(outcome.logs, &outcome.failures);
  // After a cut-off run, work may still be out merely because time ran out, so open work is
  // reported only for a run that ended.
  if (finished) watch.ExpectNoOpenWork("at the end of the run");
  // What the Watch found during the run comes last in the list, after the findings from the
  // transcript and the logs.
  outcome.failures.insert(outcome.failures.end(), watch.failures.begin(), watch.failures.end());
  return outcome;
}

}  // namespace quorvane::simulation
