/*
 * Plays a script to its reader in virtual time and collects what is written back. Load turns the
 * text into steps; Read and Wait call Advance, which moves `next` past the steps that are due and
 * puts their lines into `pending`, from where Read hands out bytes. Write fills `written`, where
 * the waiting steps look for their words. Attach must come before Read, Wait and Write, which use
 * the clock.
 */
#include "simulation/scripted_console.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace quorvane::simulation {
namespace {

constexpr int64_t NANOSECONDS_PER_MILLISECOND = 1000000;

// The whole text must be a number; fractions count, so "0.5" gives 500000 ns. The cap of 1e12 ms
// keeps the product at 1e18 or less, which int64_t can hold. On failure *ns is left alone.
bool ReadMilliseconds(const std::string& text, int64_t* ns) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || value < 0 || value > 1e12) return false;
  *ns = static_cast<int64_t>(value * NANOSECONDS_PER_MILLISECOND);
  return true;
}

}  // namespace

bool ScriptedConsole::Load(const std::string& script, std::string* error) {
  steps.clear();
  next = 0;
  std::istringstream lines(script);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // getline leaves the '\r' of a CRLF line, which would otherwise become part of the command or
    // of the word waited for.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    Step step;
    if (line[0] != '%') {
      step.text = line;
      steps.push_back(step);
      continue;
    }
    const std::size_t blank = line.find(' ');
    // For "%at 50" the blank is at 3 and the word is the 2 characters from 1; without a blank,
    // npos as the length takes the rest of the line.
    const std::string word = line.substr(1, blank == std::string::npos ? blank : blank - 1);
    const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
    bool good = true;
    if (word == "at") {
      step.kind = StepKind::AT;
      good = ReadMilliseconds(rest, &step.ns);
    } else if (word == "after" || word == "after-wait") {
      step.kind = word == "after" ? StepKind::AFTER : StepKind::AFTER_WAIT;
      good = ReadMilliseconds(rest, &step.ns);
    } else if (word == "written") {
      step.kind = StepKind::WRITTEN;
      const std::size_t gap = rest.find(' ');
      // A gap at 0 would mean an empty count. "5 readyok" has its gap at 1 and gives the count 5
      // and the text "readyok".
      good = gap != std::string::npos && gap > 0;
      if (good) {
        char* end = nullptr;
        const std::string number = rest.substr(0, gap);
        step.ns = std::strtoll(number.c_str(), &end, 10);
        step.text = rest.substr(gap + 1);
        good = *end == '\0' && step.ns > 0 && !step.text.empty();
      }
    } else if (word == "wait" || word == "since-go") {
      step.kind = word == "wait" ? StepKind::WAIT : StepKind::WAIT_SINCE_GO;
      step.text = rest;
      good = !rest.empty();
    } else {
      good = false;
    }
    if (!good) {
      *error =
          "script line " + std::to_string(number) + ": " + line +
          " (expected %at MS, %after MS, %after-wait MS, %wait WORD, %since-go WORD or %written N "
          "WORD)";
      return false;
    }
    steps.push_back(step);
  }
  return true;
}

void ScriptedConsole::Record(const ConsoleLine& line) {
  transcript.push_back(line);
  if (observer != nullptr) observer(observerOwner, line);
}

// Stops at the first step that is not due and leaves `next` on it, so the next look tests it
// again. A wait counts as met at the time of the look that notices it, not when the line was
// written, and %after-wait runs from there.
void ScriptedConsole::Advance(int64_t nowNs) {
  while (next < steps.size()) {
    const Step& step = steps[next];
    if (step.kind == StepKind::AT) {
      if (nowNs < step.ns) return;
    } else if (step.kind == StepKind::AFTER) {
      if (nowNs < lastGivenNs + step.ns) return;
    } else if (step.kind == StepKind::AFTER_WAIT) {
      if (nowNs < lastMetNs + step.ns) return;
    } else if (step.kind == StepKind::WAIT || step.kind == StepKind::WAIT_SINCE_GO) {
      const auto begins = [&step](const std::string& text) {
        return text.compare(0, step.text.size(), step.text) == 0;
      };
      const std::size_t from = step.kind == StepKind::WAIT ? linesAtLastGiven : linesAtLastGo;
      if (std::none_of(written.begin() + static_cast<std::ptrdiff_t>(from), written.end(),
                       begins)) {
        return;
      }
      lastMetNs = nowNs;
    } else if (step.kind == StepKind::WRITTEN) {
      const auto count =
          std::count_if(written.begin(), written.end(), [&step](const std::string& text) {
            return text.compare(0, step.text.size(), step.text) == 0;
          });
      // For this kind `ns` holds a count; more lines than asked for also meet it.
      if (count < step.ns) return;
      lastMetNs = nowNs;
    } else {
      pending += step.text;
      pending += '\n';
      lastGivenNs = nowNs;
      linesAtLastGiven = written.size();
      // The blank keeps other words that begin with "go" from moving the mark.
      if (step.text == "go" || step.text.rfind("go ", 0) == 0) linesAtLastGo = written.size();
      Record(ConsoleLine{nowNs, true, step.text});
    }
    ++next;
  }
}

// Gives Wait a moment to sleep until. Steps that wait for output have none, since only Write can
// bring them about; a plain line is due at once.
int64_t ScriptedConsole::NextTime() const {
  if (next >= steps.size()) return NEVER;
  const Step& step = steps[next];
  if (step.kind == StepKind::AT) return step.ns;
  if (step.kind == StepKind::AFTER) return lastGivenNs + step.ns;
  if (step.kind == StepKind::AFTER_WAIT) return lastMetNs + step.ns;
  if (step.kind == StepKind::WAIT || step.kind == StepKind::WAIT_SINCE_GO ||
      step.kind == StepKind::WRITTEN) {
    return NEVER;
  }
  return 0;
}

int64_t ScriptedConsole::Read(char* buffer, std::size_t capacity) {
  ++reads;
  // The cost is paid before Advance, so a line that falls due during the look is still found by
  // it.
  if (readCostNs > 0) clock->Spend(readCostNs, CostKind::CONSOLE);
  Advance(clock->Now());
  // 0 means nothing yet, -1 the end of input, which is reported only once the last given line has
  // been read in full.
  if (pending.empty()) return UsedUp() ? -1 : 0;
  // What does not fit stays for the next Read: "isready" and its newline with a capacity of 5 give
  // "isrea" first, then the rest.
  const std::size_t count = std::min(capacity, pending.size());
  std::memcpy(buffer, pending.data(), count);
  pending.erase(0, count);
  return static_cast<int64_t>(count);
}

void ScriptedConsole::Wait(int milliseconds) {
  const int64_t now = clock->Now();
  Advance(now);
  if (!pending.empty() || UsedUp()) return;
  int64_t pause = int64_t{milliseconds} * NANOSECONDS_PER_MILLISECOND;
  const int64_t due = NextTime();
  // Wakes early for a timed step: at 2 ms, a wait of 10 ms with "%at 5" next pauses for 3 ms. The
  // floor of 1 ns keeps the clock moving.
  if (due != NEVER && due - now < pause) pause = std::max<int64_t>(due - now, 1);
  clock->Pause(pause);
}

// Text may come in pieces: "best" and then "move e2e4" with a newline make one line, stamped with
// the time of the call that ended it. An unfinished tail stays in `partial`, unseen by the waiting
// steps.
void ScriptedConsole::Write(const char* text, std::size_t length) {
  partial.append(text, length);
  std::size_t start = 0;
  for (std::size_t end = partial.find('\n'); end != std::string::npos;
       end = partial.find('\n', start)) {
    written.push_back(partial.substr(start, end - start));
    Record(ConsoleLine{clock->Now(), false, written.back()});
    start = end + 1;
  }
  partial.erase(0, start);
}

}  // namespace quorvane::simulation
