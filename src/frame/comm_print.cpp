/*
 * Formats a rank's log text and hands it to a sink or appends it to the rank's own file, as one
 * process-wide pointer decides. Failures to format, allocate or open end the call quietly with 0.
 */
#include "frame/comm_print.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace quorvane {
namespace {

// Not owned: nothing here deletes the sink, so it must outlive its use.
LogSink* redirected = nullptr;

}  // namespace

void RedirectLogs(LogSink* sink) { redirected = sink; }

int CommPrint::Print(int rank, const char* format, ...) {
  if (redirected != nullptr) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0) return 0;
    // vsnprintf returns the full length without the terminator: 1023 characters fit, 1024 take the
    // heap path.
    if (static_cast<std::size_t>(length) < sizeof text) {
      redirected->Append(rank, text, static_cast<std::size_t>(length));
      return 0;
    }
    // A long text: formatted again into room of its size.
    char* room = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
    if (room == nullptr) return 0;
    // The first pass used up the argument list, so it is started afresh.
    va_start(arguments, format);
    std::vsnprintf(room, static_cast<std::size_t>(length) + 1, format, arguments);
    va_end(arguments);
    redirected->Append(rank, room, static_cast<std::size_t>(length));
    std::free(room);
    return 0;
  }
  char path[64];
  std::snprintf(path, sizeof path, "./Error/SFehler%d", rank);
  std::FILE* file = std::fopen(path, "a");
  if (file == nullptr) return 0;
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(file, format, arguments);
  va_end(arguments);
  std::fflush(file);
  std::fclose(file);
  return 0;
}

}  // namespace quorvane
