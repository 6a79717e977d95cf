#pragma once
// ConsoleReporter: the master's reporter, which writes what the search and the handlers report to
// the console (standard output) as UCI lines.
#include "frame/reporter.h"

namespace quorvane {

class ConsoleReporter final : public Reporter {
 public:
  // One write of the whole text, then a flush: an interface that reads in chunks never sees a
  // line without its end.
  void Write(const char* text) override;
};

}  // namespace quorvane
