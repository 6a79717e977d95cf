#pragma once
// Reporter: where the search and the message handlers write the lines meant for whoever watches
// the process (a root score, a fault they noticed). They know no console: the role that owns a
// search gives it a reporter, and a search or handler without one writes nothing. The master's
// reporter writes to its console, a worker's to its log.
#include <cstddef>

namespace quorvane {

constexpr std::size_t REPORT_TEXT_CAPACITY = 512;  // longest text reported: 511 characters

class Reporter {
 public:
  // Writes the text in one piece, exactly as given.
  virtual void Write(const char* text) = 0;

 protected:
  ~Reporter() = default;
};

// Formats printf-style into a buffer on the stack and writes the text to reporter; nothing when
// reporter is null. A text longer than REPORT_TEXT_CAPACITY - 1 characters is cut there.
void Report(Reporter* reporter, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Appends every text to the diagnostic log of one rank (frame/comm_print.h).
class LogReporter final : public Reporter {
 public:
  explicit LogReporter(int logRank) : rank(logRank) {}
  void Write(const char* text) override;

  int rank;
};

}  // namespace quorvane
