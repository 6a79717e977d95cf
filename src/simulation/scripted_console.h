#pragma once
// ScriptedConsole: the master's console in the simulator. Its input is a UCI script given at
// virtual times of the master's clock; its output is every text the master writes, kept line by
// line with the virtual time it was written.
//
// A script is one console line per line, sent to the engine as it stands, and three directives
// that say when the next line is given (without them it follows the previous one at once):
//   %at MS        not before MS milliseconds of virtual time from the start
//   %after MS     MS milliseconds after the previous line was given
//   %wait WORD    once the master has written a line starting with WORD since the previous line
//                 was given (for example "%wait bestmove" after a "go", "%wait readyok")
//   %since-go WORD  once the master has written a line starting with WORD since the last "go"
//                 line was given (a "stop" at a random moment may come after the bestmove)
//   %after-wait MS  MS milliseconds after the last %wait, %since-go or %written was met (a pause
//                 after the answer, not after the line that asked for it)
//   %written N WORD  once the master has written N lines starting with WORD in all (the answer to
//                 the N-th isready, when earlier ones may still be unanswered: "%written 5
//                 readyok")
// Blank lines and lines starting with '#' are skipped. When the script is used up the input ends,
// which the master reads as the end of its console.
#include <cstdint>
#include <string>
#include <vector>

#include "master/console_io.h"
#include "simulation/rank_scheduler.h"

namespace quorvane::simulation {

// One line of the conversation: given to the master or written by it.
struct ConsoleLine {
  int64_t ns = 0;  // the master's virtual time
  bool input = false;
  std::string text;  // without the newline
};

class ScriptedConsole final : public ConsoleSource, public ConsoleOutput {
 public:
  // Notified of every line as it is given or written (to take figures at that moment).
  using Observer = void (*)(void* owner, const ConsoleLine& line);

  ScriptedConsole() = default;
  // Reads the script's text; false (and *error says which line and why) when a directive is
  // malformed.
  bool Load(const std::string& script, std::string* error);
  // The master's clock: the times of the script and of the output are read from it, and each
  // look for input costs it `readNs`.
  void Attach(VirtualClock& masterClock, int64_t readNs = 0) {
    clock = &masterClock;
    readCostNs = readNs;
  }
  void SetObserver(Observer call, void* owner) {
    observer = call;
    observerOwner = owner;
  }

  int64_t Read(char* buffer, std::size_t capacity) override;
  void Wait(int milliseconds) override;
  void Write(const char* text, std::size_t length) override;

  // Everything given and written so far, in order.
  const std::vector<ConsoleLine>& Transcript() const { return transcript; }
  // Script lines not yet given.
  bool UsedUp() const { return next >= steps.size(); }
  // How often the master looked for input.
  uint64_t Reads() const { return reads; }

 private:
  enum class StepKind { LINE, AT, AFTER, AFTER_WAIT, WAIT, WAIT_SINCE_GO, WRITTEN };
  struct Step {
    StepKind kind = StepKind::LINE;
    int64_t ns = 0;  // for WRITTEN: the count of lines
    std::string text;
  };

  // Gives every line whose time has come by `nowNs`.
  void Advance(int64_t nowNs);
  // When the next step can be taken without any output; NEVER when it waits for output.
  int64_t NextTime() const;
  void Record(const ConsoleLine& line);

  std::vector<Step> steps;
  std::size_t next = 0;
  std::string pending;  // given and not yet read by the master
  int64_t lastGivenNs = 0;
  int64_t lastMetNs = 0;             // when the last wait was met
  std::size_t linesAtLastGiven = 0;  // written lines (of `written`) when the last line was given
  std::size_t linesAtLastGo = 0;     // ... and when the last go line was given
  std::vector<std::string> written;  // every whole line the master has written
  std::string partial;               // a line the master has begun to write
  std::vector<ConsoleLine> transcript;
  VirtualClock* clock = nullptr;
  int64_t readCostNs = 0;
  uint64_t reads = 0;
  Observer observer = nullptr;
  void* observerOwner = nullptr;
};

}  // namespace quorvane::simulation
