/*
 * Formats a report on the stack, then hands the finished text to the given reporter.
 */
#include "frame/reporter.h"

#include <cstdarg>
#include <cstdio>

#include "frame/comm_print.h"

namespace quorvane {

void Report(Reporter* reporter, const char* format, ...) {
  if (reporter == nullptr) return;
  char text[REPORT_TEXT_CAPACITY];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  reporter->Write(text);
}

// Passing the text through "%s" keeps a percent sign in it from being read as a conversion.
void LogReporter::Write(const char* text) { CommPrint{}.Print(rank, "%s", text); }

}  // namespace quorvane
