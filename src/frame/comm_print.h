#pragma once
// CommPrint: the per-rank diagnostic log, a mix-in base without data or virtual operations.
//
// Rank r appends to "./Error/SFehler<r>" relative to the working directory. The directory is never
// created: without it nothing is logged, which is how a normal run stays free of log files. The
// file is opened and closed on every call, so the log is complete up to the last call even when
// the process ends abruptly; it is meant for rare events, not for tracing.

namespace quorvane {

class CommPrint {
 public:
  // Appends the printf-style formatted text, exactly as formatted, to the log of `rank`.
  // Always answers 0; a text that cannot be written is lost silently.
  int Print(int rank, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

}  // namespace quorvane
