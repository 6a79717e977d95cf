#include "master/console_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quorvane {
namespace {

constexpr int CONSOLE = 0;  // standard input

// Standard output through stdio: one write of the whole text, then a flush, so that an interface
// reading in chunks never sees a line without its end.
class StandardOutputStream final : public ConsoleOutput {
 public:
  void Write(const char* text, std::size_t length) override {
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
  }
};

// Standard input, read only when poll() says the read would not block. It keeps no state: the
// reader remembers that the input ended (descriptor 0 may be replaced between readers, as tests
// do).
class StandardInputStream final : public ConsoleSource {
 public:
  int64_t Read(char* buffer, std::size_t capacity) override {
    pollfd console{};
    console.fd = CONSOLE;
    console.events = POLLIN;
    const int ready = poll(&console, 1, 0);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return 0;  // a read would block
    if (ready < 0 || (console.revents & POLLNVAL) != 0) return -1;
    // Readable or hung up: the read returns at once, with what is there or with the end.
    const ssize_t got = read(CONSOLE, buffer, capacity);
    if (got > 0) return got;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    return -1;
  }

  void Wait(int milliseconds) override {
    pollfd console{};
    console.fd = CONSOLE;
    console.events = POLLIN;
    poll(&console, 1, milliseconds);
  }
};

}  // namespace

ConsoleOutput& StandardOutput() {
  static StandardOutputStream output;
  return output;
}

ConsoleSource& StandardInput() {
  static StandardInputStream input;
  return input;
}

}  // namespace quorvane
