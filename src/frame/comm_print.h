#pragma once
// CommPrint: the per-rank diagnostic log, a mix-in base without data or virtual operations.
//
// Rank r appends to "./Error/SFehler<r>" relative to the working directory. The directory is never
// created: without it nothing is logged, which is how a normal run stays free of log files. The
// file is opened and closed on every call, so the log is complete up to the last call even when
// the process ends abruptly; it is meant for rare events, not for tracing.
//
// A process that runs many ranks (the simulator) sends the logs to a sink instead, which keeps
// each rank's text apart by its rank number.
#include <cstddef>

namespace quorvane {

class CommPrint {
 public:
  // Appends the printf-style formatted text, exactly as formatted, to the log of `rank`.
  // Always answers 0; a text that cannot be written is lost silently.
  int Print(int rank, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

// Takes the logs of every rank of the process in place of the files.
class LogSink {
 public:
  virtual void Append(int rank, const char* text, std::size_t length) = 0;

 protected:
  ~LogSink() = default;
};

// From now on every log text of this process goes to `sink`; null sends them to the files again.
void RedirectLogs(LogSink* sink);

}  // namespace quorvane
