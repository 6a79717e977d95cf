#include "master/console_reporter.h"

#include <cstdio>

namespace quorvane {

void ConsoleReporter::Write(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace quorvane
